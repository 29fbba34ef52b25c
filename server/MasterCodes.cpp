/*
 * Checks that the commercial codes of LANCLOTE rows and the branch and cost centre pairs of
 * RATECCUS rows exist in the database, refusing a row that names something absent. lookUp() goes
 * over many rows first and fills the object's maps with block queries; require() then judges one
 * row from those maps. A row not looked up ahead is still judged, through a query of its own whose
 * answer is kept too. Answers last as long as the object, so a later change in the tables goes
 * unseen.
 */
#include "server/MasterCodes.h"

#include <QSqlQuery>
#include <QStringList>

#include "server/Database.h"
#include "server/Errors.h"

namespace ctb::server {
namespace {

// Codes go into a look-up this many at a time; a shorter block repeats its first code, so that
// every look-up of a table is one prepared statement.
constexpr int kCodesPerQuery = 500;

// table and column are pasted into the SQL text, where no parameter can stand, so they must remain
// constants of the program.
struct CommercialTable {
    const char* kind;
    const char* table;
    const char* column;
    const char* name;  // in a refusal
};
constexpr CommercialTable kCommercial[] = {{"F", "FORNECEDOR", "CDFORNECED", "fornecedor"},
                                           {"C", "CLIENTE", "CDCLIENTE", "cliente"},
                                           {"B", "CONTCORR", "CDREDUCONT", "banco"}};

const CommercialTable* commercialTable(const QString& kind) {
    for (const auto& k : kCommercial)
        if (kind == QLatin1String(k.kind)) return &k;
    return nullptr;
}

// An absent field reads as empty text. The reference points into the row or at the static, so it
// may be held as long as the row lives.
const QString& text(const Row& r, const char* name) {
    static const QString none;
    auto it = r.find(QLatin1StringView(name));
    return it == r.end() ? none : it->second.text;
}

QString lineWhere(const Row& r) {
    return QStringLiteral("Lançamento %1, partida %2: ").arg(text(r, "NRLANCLOTE"), text(r, "NRSEQLANLOTE"));
}

QString inList() {
    QStringList marks;
    for (int i = 0; i < kCodesPerQuery; ++i) marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// Runs `sql` (ending in "IN (" + inList() + ")") over `values` a block at a time, handing each
// row of the answers to `row`.
template <class RowFn>
void inBlocks(Connection& c, const QString& sql, const std::set<QString>& values, RowFn row) {
    std::vector<QString> block;
    const auto run = [&] {
        if (block.empty()) return;
        QSqlQuery& q = c.prepare(sql);
        // With 3 values in the block, marks 0 to 2 get them and marks 3 to 499 get the first
        // again; a repeat inside IN adds no row to the answer.
        for (int i = 0; i < kCodesPerQuery; ++i) q.bindValue(i, block[size_t(i) < block.size() ? size_t(i) : 0]);
        c.exec(q);
        while (q.next()) row(q);
        q.finish();
        block.clear();
    };
    for (const QString& v : values) {
        block.push_back(v);
        if (block.size() == size_t(kCodesPerQuery)) run();
    }
    // Runs the last, partly filled block: 1,200 values make runs of 500, 500 and 200. An empty set
    // runs nothing.
    run();
}

}  // namespace

bool MasterCodes::keepsCommercialCodes(const QString& company) {
    auto it = keeps_.find(company);
    if (it != keeps_.end()) return it->second;
    QSqlQuery& q = c_.prepare(QStringLiteral("SELECT IDCONTCOME FROM CONTOPECTBL WHERE CDEMPRESA = :e"));
    q.bindValue(QStringLiteral(":e"), company);
    c_.exec(q);
    // A company without a row in CONTOPECTBL counts as not keeping codes, and that answer is
    // remembered as well.
    const bool keeps = q.next() && q.value(0).toString() == QLatin1String("S");
    q.finish();
    return keeps_.emplace(company, keeps).first->second;
}

// `kind` must be one of kCommercial, since the pointer is used without a test; both callers see to
// it beforehand.
void MasterCodes::lookUpCommercial(const QString& kind, const std::set<QString>& codes) {
    const CommercialTable& k = *commercialTable(kind);
    // Each code starts as not found, because the query returns only those that exist.
    // commercialExists() relies on the entry being there when it calls at().
    for (const QString& code : codes) commercial_[{kind, code}] = false;
    inBlocks(c_,
             QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (%3)")
                 .arg(QLatin1String(k.column), QLatin1String(k.table), inList()),
             codes, [&](QSqlQuery& q) {
                 commercial_[{kind, q.value(0).toString()}] = true;
             });
}

void MasterCodes::lookUpBranches(const std::set<QString>& branches) {
    inBlocks(c_, QStringLiteral("SELECT CDFILIAL, CDCENTCUST FROM CENTCUSTFIL WHERE CDFILIAL IN (%1)").arg(inList()),
             branches, [&](QSqlQuery& q) { links_.emplace(q.value(0).toString(), q.value(1).toString()); });
    // Marked only once all blocks are read, so a query that throws leaves no branch half known. A
    // branch without links is marked too: from then on a missing pair means not linked.
    branchesRead_.insert(branches.begin(), branches.end());
}

void MasterCodes::lookUp(const Table& t, const std::vector<const Row*>& rows) {
    if (t.name == QLatin1String("LANCLOTE")) {
        std::map<QString, std::set<QString>> wanted;  // by kind
        for (const Row* r : rows) {
            const QString &kind = text(*r, "IDLLOTCOME"), &code = text(*r, "CDLLOTCOME");
            // Rows that require() passes or refuses without a look-up are left out here, as are
            // codes already answered.
            if (!commercialTable(kind) || code.trimmed().isEmpty() || commercial_.count({kind, code})) continue;
            if (keepsCommercialCodes(text(*r, "CDEMPRESA"))) wanted[kind].insert(code);
        }
        for (const auto& [kind, codes] : wanted) lookUpCommercial(kind, codes);
    } else if (t.name == QLatin1String("RATECCUS")) {
        std::set<QString> branches;
        for (const Row* r : rows)
            if (const QString& b = text(*r, "CDFILIAL"); !b.isEmpty() && !branchesRead_.count(b)) branches.insert(b);
        lookUpBranches(branches);
    }
}

bool MasterCodes::commercialExists(const QString& kind, const QString& code) {
    if (!commercial_.count({kind, code})) lookUpCommercial(kind, {code});
    return commercial_.at({kind, code});
}

bool MasterCodes::linked(const QString& branch, const QString& centre) {
    // A branch read whole is answered from links_ alone; otherwise the single pair is asked for
    // once and its answer, yes or no, kept in linkAsked_.
    if (branchesRead_.count(branch)) return links_.count({branch, centre}) > 0;
    auto it = linkAsked_.find({branch, centre});
    if (it != linkAsked_.end()) return it->second;
    QSqlQuery& q = c_.prepare(QStringLiteral("SELECT 1 FROM CENTCUSTFIL WHERE CDFILIAL = :f AND CDCENTCUST = :c"));
    q.bindValue(QStringLiteral(":f"), branch);
    q.bindValue(QStringLiteral(":c"), centre);
    c_.exec(q);
    const bool found = q.next();
    q.finish();
    return linkAsked_.emplace(std::make_pair(branch, centre), found).first->second;
}

void MasterCodes::require(const Table& t, const Row& r) {
    if (t.name == QLatin1String("LANCLOTE")) {
        const QString &kind = text(r, "IDLLOTCOME"), &code = text(r, "CDLLOTCOME");
        const CommercialTable* k = commercialTable(kind);
        // An unknown or empty kind passes, and the company is not even asked about; so does any
        // code of a company that keeps none.
        if (!k || !keepsCommercialCodes(text(r, "CDEMPRESA"))) return;
        if (code.trimmed().isEmpty())
            throw Refusal(lineWhere(r) + QStringLiteral("código comercial deve ser informado."));
        if (!commercialExists(kind, code))
            throw Refusal(lineWhere(r) + QStringLiteral("%1 %2 não cadastrado.").arg(QLatin1String(k->name), code));
    } else if (t.name == QLatin1String("RATECCUS")) {
        const QString &branch = text(r, "CDFILIAL"), &centre = text(r, "CDCENTCUST");
        // A row lacking the branch or the centre names no pair to check and passes.
        if (branch.isEmpty() || centre.isEmpty() || linked(branch, centre)) return;
        throw Refusal(lineWhere(r) +
                      QStringLiteral("centro de custo %1 não cadastrado para a filial %2.").arg(centre, branch));
    }
}

}  // namespace ctb::server
