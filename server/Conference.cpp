#include "server/Conference.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <exception>
#include <thread>
#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Money.h"
#include "server/RawQuery.h"

namespace ctb::server::conference {

const std::array<const char*, kChecks> kMethods = {
    "GetConfRatcCus", "GetConfValorRateio", "getFilialNaoRelac", "getConfCentCustFil",
    "GetConfIdent",   "GetConfCodComer",    "GetConfLancIdent",  "GetConfForn",
    "GetConfClie",    "GetConfBanco",       "GetConfDtLanc",     "GetConfLancLote",
    "GetConfTodosLanc"};

namespace {

// Where a result column's value comes from.
enum class Src : uint8_t { Batch, Nr, Seq, Account, AccountName, Branch, BranchName, CostCentre, Kind, Code,
                           Sum, Credit, Debit, Total };

struct Col {
    const char* name;
    const char* type;
    int size;
    Src src;
    const char* sql;  // the reference query's select expression ("$" marks an amount)
};

struct CheckDef {
    std::vector<Col> cols;
    const char* tail;  // FROM ... WHERE ... ORDER BY of the reference query
};

// Reference queries. {B:x} is x compared character by character; {NOCODE} and {CODE} say the
// line has no / has a commercial code (blanks alone are no code).
const std::array<CheckDef, kChecks>& checks() {
    static const std::array<CheckDef, kChecks> defs = {{
        {{{"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"},
          {"CDLOTE", "text", 20, Src::Batch, "L.CDLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"NRSEQLANLOTE", "text", 6, Src::Seq, "L.NRSEQLANLOTE"}},
         "FROM LANCLOTE L JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND C.IDCONTCCUS IN ('G', 'R') AND NOT EXISTS "
         "(SELECT 1 FROM RATECCUS R WHERE R.CDEMPRESA = L.CDEMPRESA AND R.CDLOTE = L.CDLOTE "
         "AND R.NRLANCLOTE = L.NRLANCLOTE AND R.NRSEQLANLOTE = L.NRSEQLANLOTE) "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{{"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"},
          {"CDLOTE", "text", 20, Src::Batch, "L.CDLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"NRSEQLANLOTE", "text", 6, Src::Seq, "L.NRSEQLANLOTE"}},
         "FROM LANCLOTE L JOIN (SELECT CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, SUM(VRRATECCUS) AS S "
         "FROM RATECCUS WHERE CDEMPRESA = ?1 AND CDLOTE = ?2 "
         "GROUP BY CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE) R ON R.CDEMPRESA = L.CDEMPRESA "
         "AND R.CDLOTE = L.CDLOTE AND R.NRLANCLOTE = L.NRLANCLOTE AND R.NRSEQLANLOTE = L.NRSEQLANLOTE "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND R.S <> L.VRLANCLOTE "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{{"CDLOTE", "text", 20, Src::Batch, "R.CDLOTE"},
          {"NRLANCLOTE", "text", 6, Src::Nr, "R.NRLANCLOTE"},
          {"NRSEQLANLOTE", "text", 5, Src::Seq, "R.NRSEQLANLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"NMCONTCTBL", "text", 40, Src::AccountName, "C.NMCONTCTBL"},
          {"CDFILIAL", "text", 4, Src::Branch, "R.CDFILIAL"},
          {"NMFILIAL", "text", 30, Src::BranchName, "F.NMFILIAL"}},
         "FROM RATECCUS R JOIN LANCLOTE L ON L.CDEMPRESA = R.CDEMPRESA AND L.CDLOTE = R.CDLOTE "
         "AND L.NRLANCLOTE = R.NRLANCLOTE AND L.NRSEQLANLOTE = R.NRSEQLANLOTE "
         "LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL LEFT JOIN FILIAL F ON F.CDFILIAL = R.CDFILIAL "
         "WHERE R.CDEMPRESA = ?1 AND R.CDLOTE = ?2 AND (F.CDEMPRESA IS NULL OR F.CDEMPRESA <> R.CDEMPRESA) "
         "ORDER BY {B:R.NRLANCLOTE}, {B:R.NRSEQLANLOTE}, {B:R.CDFILIAL}, {B:R.CDCENTCUST}"},
        {{{"NRLANCLOTE", "text", 6, Src::Nr, "R.NRLANCLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"CDFILIAL", "text", 4, Src::Branch, "R.CDFILIAL"},
          {"CDCENTCUST", "text", 4, Src::CostCentre, "R.CDCENTCUST"}},
         "FROM RATECCUS R JOIN LANCLOTE L ON L.CDEMPRESA = R.CDEMPRESA AND L.CDLOTE = R.CDLOTE "
         "AND L.NRLANCLOTE = R.NRLANCLOTE AND L.NRSEQLANLOTE = R.NRSEQLANLOTE "
         "WHERE R.CDEMPRESA = ?1 AND R.CDLOTE = ?2 AND NOT EXISTS (SELECT 1 FROM CENTCUSTFIL X "
         "WHERE X.CDFILIAL = R.CDFILIAL AND X.CDCENTCUST = R.CDCENTCUST) "
         "ORDER BY {B:R.NRLANCLOTE}, {B:R.NRSEQLANLOTE}, {B:R.CDFILIAL}, {B:R.CDCENTCUST}"},
        {{{"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"NRSEQLANLOTE", "text", 6, Src::Seq, "L.NRSEQLANLOTE"},
          {"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"}},
         "FROM LANCLOTE L JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND C.IDTIPOCOME IN ('F', 'C', 'B') AND {NOCODE} "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{{"CDLOTE", "text", 20, Src::Batch, "L.CDLOTE"},
          {"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"IDLLOTCOME", "text", 1, Src::Kind, "L.IDLLOTCOME"},
          {"CDLLOTCOME", "text", 21, Src::Code, "L.CDLLOTCOME"},
          {"NRSEQLANLOTE", "text", 6, Src::Seq, "L.NRSEQLANLOTE"}},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND {CODE} "
         "AND COALESCE(L.IDLLOTCOME, '') NOT IN ('F', 'C', 'B') "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{{"CDLOTE", "text", 20, Src::Batch, "L.CDLOTE"},
          {"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"IDLLOTCOME", "text", 1, Src::Kind, "L.IDLLOTCOME"},
          {"CDLLOTCOME", "text", 21, Src::Code, "L.CDLLOTCOME"},
          {"NRSEQLANLOTE", "text", 6, Src::Seq, "L.NRSEQLANLOTE"}},
         "FROM LANCLOTE L LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND {CODE} "
         "AND COALESCE(C.IDTIPOCOME, '') NOT IN ('F', 'C', 'B') "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{{"CDLOTE", "text", 20, Src::Batch, "L.CDLOTE"},
          {"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"CDLLOTCOME", "text", 21, Src::Code, "L.CDLLOTCOME"},
          {"NRSEQLANLOTE", "text", 6, Src::Seq, "L.NRSEQLANLOTE"}},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND L.IDLLOTCOME = 'F' AND {CODE} "
         "AND NOT EXISTS (SELECT 1 FROM FORNECEDOR X WHERE X.CDFORNECED = L.CDLLOTCOME) "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{{"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"},
          {"CDLOTE", "text", 20, Src::Batch, "L.CDLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"CDLLOTCOME", "text", 21, Src::Code, "L.CDLLOTCOME"}},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND L.IDLLOTCOME = 'C' AND {CODE} "
         "AND NOT EXISTS (SELECT 1 FROM CLIENTE X WHERE X.CDCLIENTE = L.CDLLOTCOME) "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{{"CDLOTE", "text", 20, Src::Batch, "L.CDLOTE"},
          {"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"},
          {"CDCONTCTBL", "text", 20, Src::Account, "L.CDCONTCTBL"},
          {"CDLLOTCOME", "text", 21, Src::Code, "L.CDLLOTCOME"}},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND L.IDLLOTCOME = 'B' AND {CODE} "
         "AND NOT EXISTS (SELECT 1 FROM CONTCORR X WHERE X.CDREDUCONT = L.CDLLOTCOME) "
         "ORDER BY {B:L.NRLANCLOTE}, {B:L.NRSEQLANLOTE}"},
        {{{"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"}},
         "FROM LANCLOTE L JOIN CAPALOTE H ON H.CDEMPRESA = L.CDEMPRESA AND H.CDLOTE = L.CDLOTE "
         "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND (L.DTLANCLOTE IS NULL "
         "OR L.DTLANCLOTE < H.DTINICLOTE OR L.DTLANCLOTE > H.DTFINALOTE) "
         "GROUP BY L.NRLANCLOTE ORDER BY {B:L.NRLANCLOTE}"},
        {{{"NRLANCLOTE", "text", 6, Src::Nr, "L.NRLANCLOTE"},
          {"VRLANCLOTE", "number", 0, Src::Sum, "$SUM(L.VRLANCLOTE)"}},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 "
         "GROUP BY L.NRLANCLOTE HAVING SUM(L.VRLANCLOTE) <> 0 ORDER BY {B:L.NRLANCLOTE}"},
        {{{"CREDITO", "number", 0, Src::Credit,
           "$SUM(CASE WHEN L.VRLANCLOTE > 0 THEN L.VRLANCLOTE ELSE 0 END)"},
          {"DEBITO", "number", 0, Src::Debit, "$SUM(CASE WHEN L.VRLANCLOTE < 0 THEN L.VRLANCLOTE ELSE 0 END)"},
          {"TOTALGERAL", "number", 0, Src::Total, "$SUM(L.VRLANCLOTE)"}},
         "FROM LANCLOTE L WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2"},
    }};
    return defs;
}

// One row of a check's answer. Texts are the stored values; `nulls` has bit (1 << Src) set
// where the stored value is null.
struct Finding {
    std::string nr, seq, account, accountName, branch, branchName, costCentre, kind, code;
    uint32_t nulls = 0;
    int64_t sum = 0;
};

constexpr uint32_t bit(Src s) { return 1u << unsigned(s); }

bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch == ' '; });
}
bool commercialKind(std::string_view k) { return k == "F" || k == "C" || k == "B"; }

struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, Hash, std::equal_to<>>;
template <class V>
using TextMap = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

struct Account {
    std::string ccus, kind, name;
    bool nameNull = true;
};
struct Branch {
    std::string company, name;
    bool companyNull = true, nameNull = true;
};
// The apportionment of one line: its rows' sum, and the line's account once the line was read
// (for the findings of checks 3 and 4).
struct Share {
    std::string nr, seq;
    int64_t sum = 0;
    std::string account;
    bool accountNull = true;
    bool wanted = false;
};
struct Entry {
    std::string nr;
    int64_t sum = 0;
    bool outside = false;
};

bool lineBefore(std::string_view nrA, std::string_view seqA, std::string_view nrB, std::string_view seqB) {
    return nrA < nrB || (nrA == nrB && seqA < seqB);
}

// Batches are read in key order as a rule, so each lookup starts where the last one ended;
// a row out of order falls back to a binary search.
class ShareCursor {
public:
    explicit ShareCursor(std::vector<Share>& shares) : s_(shares) {}
    Share* find(std::string_view nr, std::string_view seq) {
        if (s_.empty()) return nullptr;
        if (i_ > 0 && !lineBefore(s_[i_ - 1].nr, s_[i_ - 1].seq, nr, seq)) {
            i_ = size_t(std::lower_bound(s_.begin(), s_.end(), std::pair(nr, seq),
                                         [](const Share& a, const std::pair<std::string_view, std::string_view>& k) {
                                             return lineBefore(a.nr, a.seq, k.first, k.second);
                                         }) -
                        s_.begin());
        }
        while (i_ < s_.size() && lineBefore(s_[i_].nr, s_[i_].seq, nr, seq)) ++i_;
        if (i_ < s_.size() && s_[i_].nr == nr && s_[i_].seq == seq) return &s_[i_];
        return nullptr;
    }

private:
    std::vector<Share>& s_;
    size_t i_ = 0;
};

std::string sqlOf(const Dialect& d, QString s) {
    // Placeholders of the reference texts, expanded per engine.
    for (;;) {
        const qsizetype at = s.indexOf(QLatin1String("{B:"));
        if (at < 0) break;
        const qsizetype end = s.indexOf(QLatin1Char('}'), at);
        s.replace(at, end - at + 1, d.binaryText(s.mid(at + 3, end - at - 3)));
    }
    s.replace(QLatin1String("{NOCODE}"), QLatin1String("TRIM(COALESCE(L.CDLLOTCOME, '')) = ''"));
    s.replace(QLatin1String("{CODE}"), QLatin1String("TRIM(COALESCE(L.CDLLOTCOME, '')) <> ''"));
    return s.toStdString();
}

std::string_view viewOf(const Finding& f, Src s, const std::string& batch) {
    switch (s) {
    case Src::Batch: return batch;
    case Src::Nr: return f.nr;
    case Src::Seq: return f.seq;
    case Src::Account: return f.account;
    case Src::AccountName: return f.accountName;
    case Src::Branch: return f.branch;
    case Src::BranchName: return f.branchName;
    case Src::CostCentre: return f.costCentre;
    case Src::Kind: return f.kind;
    case Src::Code: return f.code;
    default: return {};
    }
}

void writeHeader(std::string& out, const CheckDef& def) {
    out += "{\"fields\":[";
    for (size_t i = 0; i < def.cols.size(); ++i) {
        const Col& c = def.cols[i];
        if (i) out += ',';
        out += "{\"name\":\"";
        out += c.name;
        out += "\",\"type\":\"";
        out += c.type;
        out += '"';
        if (c.size) {
            out += ",\"size\":";
            out += std::to_string(c.size);
        }
        out += '}';
    }
    out += "],\"rows\":[";
}

struct Totals {
    bool any = false;
    int64_t credit = 0, debit = 0;
};

std::string writePacket(const CheckDef& def, const std::vector<Finding>& rows, const std::string& batch,
                        const Totals* totals) {
    std::string out;
    writeHeader(out, def);
    auto amount = [&](bool isNull, int64_t cents) {
        if (isNull) out += "null";
        else money::appendJson(out, cents);
    };
    if (totals) {
        out += '[';
        amount(!totals->any, totals->credit);
        out += ',';
        amount(!totals->any, totals->debit);
        out += ',';
        amount(!totals->any, totals->credit + totals->debit);
        out += ']';
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        const Finding& f = rows[r];
        if (r) out += ',';
        out += '[';
        for (size_t i = 0; i < def.cols.size(); ++i) {
            const Src s = def.cols[i].src;
            if (i) out += ',';
            if (s == Src::Sum) money::appendJson(out, f.sum);
            else if (f.nulls & bit(s)) out += "null";
            else appendJsonString(out, viewOf(f, s, batch));
        }
        out += ']';
    }
    out += "]}";
    return out;
}

bool byLine(const Finding& a, const Finding& b) {
    return std::tie(a.nr, a.seq) < std::tie(b.nr, b.seq);
}
bool byShare(const Finding& a, const Finding& b) {
    return std::tie(a.nr, a.seq, a.branch, a.costCentre) < std::tie(b.nr, b.seq, b.branch, b.costCentre);
}

void setText(std::string& to, uint32_t& nulls, Src s, const RawQuery& q, int column) {
    if (q.isNull(column)) nulls |= bit(s);
    else to.assign(q.text(column));
}

// What every range of the batch is checked against, read once.
struct Master {
    bool sqlite = false;
    std::string company;
    std::string headerStart, headerEnd;
    bool headerStartNull = true, headerEndNull = true, headerFound = false;
    TextMap<Account> accounts;
    TextMap<Branch> branches;
    TextSet links, suppliers, clients, banks;
};

Master readMaster(Connection& c, const QString& company, const QString& batch) {
    Master m;
    m.sqlite = c.dialect().engine() == Engine::Sqlite;
    m.company = company.toStdString();
    {
        RawQuery q(c, QStringLiteral("SELECT DTINICLOTE, DTFINALOTE FROM CAPALOTE WHERE CDEMPRESA = ?1 AND CDLOTE = ?2"),
                   {company, batch});
        if (q.next()) {
            m.headerFound = true;
            m.headerStartNull = q.isNull(0);
            m.headerEndNull = q.isNull(1);
            m.headerStart.assign(q.text(0));
            m.headerEnd.assign(q.text(1));
        }
    }
    {
        RawQuery q(c, QStringLiteral("SELECT CDCONTCTBL, IDCONTCCUS, IDTIPOCOME, NMCONTCTBL FROM CONTCTBL"), {});
        while (q.next()) {
            Account a;
            if (!q.isNull(1)) a.ccus.assign(q.text(1));
            if (!q.isNull(2)) a.kind.assign(q.text(2));
            a.nameNull = q.isNull(3);
            a.name.assign(q.text(3));
            m.accounts.emplace(std::string(q.text(0)), std::move(a));
        }
    }
    {
        RawQuery q(c, QStringLiteral("SELECT CDFILIAL, CDEMPRESA, NMFILIAL FROM FILIAL"), {});
        while (q.next()) {
            Branch b;
            b.companyNull = q.isNull(1);
            b.company.assign(q.text(1));
            b.nameNull = q.isNull(2);
            b.name.assign(q.text(2));
            m.branches.emplace(std::string(q.text(0)), std::move(b));
        }
    }
    {
        RawQuery q(c, QStringLiteral("SELECT CDFILIAL, CDCENTCUST FROM CENTCUSTFIL"), {});
        while (q.next()) {
            std::string k(q.text(0));
            k += '\x1f';
            k += q.text(1);
            m.links.insert(std::move(k));
        }
    }
    auto codes = [&](const char* sql) {
        TextSet s;
        RawQuery q(c, QString::fromLatin1(sql), {});
        while (q.next())
            if (!q.isNull(0)) s.emplace(q.text(0));
        return s;
    };
    m.suppliers = codes("SELECT CDFORNECED FROM FORNECEDOR");
    m.clients = codes("SELECT CDCLIENTE FROM CLIENTE");
    m.banks = codes("SELECT CDREDUCONT FROM CONTCORR");
    return m;
}

// A range of entry numbers: [from, to), either end open when empty. Ranges split the batch
// by whole entries, so an entry's sum and dates never straddle two.
struct Range {
    QString from, to;
};

// What one range gives: its findings unsorted, its entries in entry order.
struct Part {
    std::array<std::vector<Finding>, kChecks> found;
    std::vector<Entry> entries;
    Totals totals;
};

void readShares(Connection& c, const Master& m, const QString& rangeSql, const std::vector<QString>& params,
                Part& out, std::vector<Share>& shares) {
    RawQuery q(c,
               QStringLiteral("SELECT NRLANCLOTE, NRSEQLANLOTE, CDFILIAL, CDCENTCUST, VRRATECCUS FROM RATECCUS "
                              "WHERE CDEMPRESA = ?1 AND CDLOTE = ?2") +
                   rangeSql,
               params, RawQuery::Mode::Streamed);
    // Consecutive rows mostly repeat a branch and cost centre: their answers are kept.
    std::string lastBranch, lastCentre;
    bool lastUnlinked = false, lastForeign = false, haveLast = false;
    const Branch* lastBranchRow = nullptr;
    std::string link;
    bool ordered = true;
    while (q.next()) {
        const std::string_view nr = q.text(0), seq = q.text(1);
        if (shares.empty() || shares.back().nr != nr || shares.back().seq != seq) {
            if (!shares.empty() && lineBefore(nr, seq, shares.back().nr, shares.back().seq)) ordered = false;
            Share fresh;
            fresh.nr.assign(nr);
            fresh.seq.assign(seq);
            shares.push_back(std::move(fresh));
        }
        Share& s = shares.back();
        s.sum += m.sqlite ? q.integer(4) : money::fromText(q.text(4)).value_or(0);
        const std::string_view branch = q.text(2), centre = q.text(3);
        if (!haveLast || branch != lastBranch || centre != lastCentre) {
            haveLast = true;
            lastBranch.assign(branch);
            lastCentre.assign(centre);
            link.assign(branch);
            link += '\x1f';
            link += centre;
            lastUnlinked = !m.links.contains(link);
            const auto b = m.branches.find(branch);
            lastBranchRow = b == m.branches.end() ? nullptr : &b->second;
            lastForeign = !lastBranchRow || lastBranchRow->companyNull || lastBranchRow->company != m.company;
        }
        const bool unlinked = lastUnlinked, foreign = lastForeign;
        if (!foreign && !unlinked) continue;
        Finding f;
        f.nr.assign(nr);
        f.seq.assign(seq);
        f.branch.assign(branch);
        f.costCentre.assign(centre);
        s.wanted = true;
        if (unlinked) out.found[3].push_back(f);
        if (foreign) {
            if (!lastBranchRow || lastBranchRow->nameNull) f.nulls |= bit(Src::BranchName);
            else f.branchName = lastBranchRow->name;
            out.found[2].push_back(std::move(f));
        }
    }
    if (ordered) return;
    // The rows of one line may have come apart: sort, then add up each line's rows.
    std::stable_sort(shares.begin(), shares.end(),
                     [](const Share& a, const Share& b) { return lineBefore(a.nr, a.seq, b.nr, b.seq); });
    std::vector<Share> merged;
    for (Share& s : shares) {
        if (!merged.empty() && merged.back().nr == s.nr && merged.back().seq == s.seq) {
            merged.back().sum += s.sum;
            merged.back().wanted = merged.back().wanted || s.wanted;
        } else {
            merged.push_back(std::move(s));
        }
    }
    shares = std::move(merged);
}

// Entries out of order or split apart wait apart, sorted, then merge with the ordered ones, the
// parts of one entry added up.
std::vector<Entry> mergeEntries(std::vector<Entry> entries, std::vector<Entry> strays) {
    if (strays.empty()) return entries;
    std::stable_sort(strays.begin(), strays.end(), [](const Entry& a, const Entry& b) { return a.nr < b.nr; });
    std::vector<Entry> merged;
    merged.reserve(entries.size() + strays.size());
    auto take = [&](Entry& e) {
        if (!merged.empty() && merged.back().nr == e.nr) {
            merged.back().sum += e.sum;
            merged.back().outside = merged.back().outside || e.outside;
        } else {
            merged.push_back(std::move(e));
        }
    };
    size_t a = 0, b = 0;
    while (a < entries.size() || b < strays.size()) {
        if (b == strays.size() || (a < entries.size() && !(strays[b].nr < entries[a].nr))) take(entries[a++]);
        else take(strays[b++]);
    }
    return merged;
}

void readLines(Connection& c, const Master& m, const QString& rangeSql, const std::vector<QString>& params,
               Part& out, std::vector<Share>& shares) {
    RawQuery q(c,
               QStringLiteral("SELECT NRLANCLOTE, NRSEQLANLOTE, CDCONTCTBL, DTLANCLOTE, VRLANCLOTE, IDLLOTCOME, "
                              "CDLLOTCOME FROM LANCLOTE WHERE CDEMPRESA = ?1 AND CDLOTE = ?2") +
                   rangeSql,
               params, RawQuery::Mode::Streamed);
    std::vector<Entry>& entries = out.entries;
    std::vector<Entry> strays;
    Entry* current = nullptr;
    ShareCursor shareAt(shares);
    // Lines alternate between a few accounts: the last two looked up are kept.
    std::string cachedKey[2];
    const Account* cachedAccount[2] = {nullptr, nullptr};
    bool cachedValid[2] = {false, false};
    int nextSlot = 0;
    auto accountOf = [&](std::string_view code) -> const Account* {
        for (int i = 0; i < 2; ++i)
            if (cachedValid[i] && cachedKey[i] == code) return cachedAccount[i];
        const auto a = m.accounts.find(code);
        const Account* found = a == m.accounts.end() ? nullptr : &a->second;
        cachedKey[nextSlot].assign(code);
        cachedAccount[nextSlot] = found;
        cachedValid[nextSlot] = true;
        nextSlot ^= 1;
        return found;
    };
    while (q.next()) {
        out.totals.any = true;
        const std::string_view nr = q.text(0), seq = q.text(1), account = q.text(2), date = q.text(3);
        const std::string_view kind = q.text(5), code = q.text(6);
        const bool accountNull = q.isNull(2), kindNull = q.isNull(5);
        const int64_t value = m.sqlite ? q.integer(4) : money::fromText(q.text(4)).value_or(0);
        if (value > 0) out.totals.credit += value;
        else out.totals.debit += value;

        if (!current || current->nr != nr) {
            std::vector<Entry>& into = entries.empty() || std::string_view(entries.back().nr) < nr ? entries : strays;
            Entry fresh;
            fresh.nr.assign(nr);
            into.push_back(std::move(fresh));
            current = &into.back();
        }
        Entry& entry = *current;
        entry.sum += value;
        if (!entry.outside && m.headerFound) {
            entry.outside = q.isNull(3) || (!m.headerStartNull && date < std::string_view(m.headerStart)) ||
                            (!m.headerEndNull && date > std::string_view(m.headerEnd));
        }

        const Account* acc = accountNull ? nullptr : accountOf(account);
        Share* share = shareAt.find(nr, seq);
        if (share && share->wanted) {
            share->accountNull = accountNull;
            share->account.assign(account);
        }
        const bool hasCode = !q.isNull(6) && !blank(code);
        const bool managerial = acc && (acc->ccus == "G" || acc->ccus == "R");
        const bool accountKind = acc && commercialKind(acc->kind);
        if (!managerial && !share && !hasCode && !accountKind) continue;  // nothing to find
        bool hit[kChecks] = {};
        hit[0] = managerial && !share;
        hit[1] = share && share->sum != value;
        hit[4] = accountKind && !hasCode;
        hit[5] = hasCode && (kindNull || !commercialKind(kind));
        hit[6] = hasCode && !accountKind;
        hit[7] = hasCode && !kindNull && kind == "F" && !m.suppliers.contains(code);
        hit[8] = hasCode && !kindNull && kind == "C" && !m.clients.contains(code);
        hit[9] = hasCode && !kindNull && kind == "B" && !m.banks.contains(code);
        for (int i : {0, 1, 4, 5, 6, 7, 8, 9}) {
            if (!hit[i]) continue;
            Finding f;
            f.nr.assign(nr);
            f.seq.assign(seq);
            setText(f.account, f.nulls, Src::Account, q, 2);
            setText(f.kind, f.nulls, Src::Kind, q, 5);
            setText(f.code, f.nulls, Src::Code, q, 6);
            out.found[size_t(i)].push_back(std::move(f));
        }
    }
    entries = mergeEntries(std::move(entries), std::move(strays));
}

// The batch's apportionment rows (checks 3 and 4 row by row, sums per line), then its lines
// (every other check, entry sums and dates, totals), within one range.
Part readPart(Connection& c, const Master& m, const QString& company, const QString& batch, const Range& r) {
    std::vector<QString> params{company, batch};
    QString rangeSql;
    if (!r.from.isEmpty()) {
        params.push_back(r.from);
        rangeSql += QStringLiteral(" AND NRLANCLOTE >= ?%1").arg(params.size());
    }
    if (!r.to.isEmpty()) {
        params.push_back(r.to);
        rangeSql += QStringLiteral(" AND NRLANCLOTE < ?%1").arg(params.size());
    }
    Part out;
    std::vector<Share> shares;
    readShares(c, m, rangeSql, params, out, shares);
    readLines(c, m, rangeSql, params, out, shares);
    for (int i : {2, 3}) {
        ShareCursor shareOf(shares);
        for (Finding& f : out.found[size_t(i)]) {
            const Share& s = *shareOf.find(f.nr, f.seq);
            if (s.accountNull) f.nulls |= bit(Src::Account);
            f.account = s.account;
            const auto a = s.accountNull ? m.accounts.end() : m.accounts.find(s.account);
            if (a == m.accounts.end() || a->second.nameNull) f.nulls |= bit(Src::AccountName);
            else f.accountName = a->second.name;
        }
    }
    return out;
}

// A PostgreSQL server sends one statement's rows from one process, at about a million short
// rows a second: a big batch is read in ranges of entry numbers on several connections at once,
// all inside the caller's snapshot. Entry numbers are counters of equal width, so the ranges
// are cut by value; any number outside that form still falls in exactly one range.
std::atomic<int64_t> entriesPerRange{20000};
constexpr int kMaxRanges = 8;
std::atomic<uint64_t> rangedReads{0};

std::vector<Range> rangesOf(Connection& c, const QString& company, const QString& batch) {
    if (c.dialect().engine() != Engine::Postgres) return {Range{}};
    const unsigned cores = std::thread::hardware_concurrency();
    // Two streams a core keep the cores busy while each stream waits on its socket.
    const int most = std::min<int>(kMaxRanges, std::max(4, 2 * int(cores)));
    RawQuery q(c,
               QStringLiteral("SELECT MIN(NRLANCLOTE), MAX(NRLANCLOTE) FROM LANCLOTE WHERE CDEMPRESA = ?1 AND CDLOTE = ?2"),
               {company, batch});
    if (!q.next() || q.isNull(0) || q.isNull(1)) return {Range{}};
    const std::string_view low = q.text(0), high = q.text(1);
    auto number = [](std::string_view t) -> std::optional<int64_t> {
        if (t.empty() || t.size() > 12) return std::nullopt;
        int64_t v = 0;
        for (const char ch : t) {
            if (ch < '0' || ch > '9') return std::nullopt;
            v = v * 10 + (ch - '0');
        }
        return v;
    };
    const auto a = number(low), b = number(high);
    if (!a || !b || low.size() != high.size() || *b <= *a) return {Range{}};
    const int64_t span = *b - *a + 1;
    const int count = int(std::min<int64_t>(most, span / std::max<int64_t>(1, entriesPerRange.load())));
    if (count < 2) return {Range{}};
    const int width = int(low.size());
    std::vector<Range> out(static_cast<size_t>(count));
    for (int i = 1; i < count; ++i) {
        const QString cut = QStringLiteral("%1").arg(*a + span * i / count, width, 10, QLatin1Char('0'));
        out[size_t(i - 1)].to = cut;
        out[size_t(i)].from = cut;
    }
    return out;
}

// Reads the ranges on connections of their own, each in the snapshot of `c`'s transaction.
// Throws DatabaseError(Connection) when a connection cannot be had.
std::vector<Part> readInParallel(Connection& c, const Master& m, const QString& company, const QString& batch,
                                 const std::vector<Range>& ranges) {
    QString snapshot;
    {
        RawQuery q(c, QStringLiteral("SELECT pg_export_snapshot()"), {});
        if (q.next()) snapshot = QString::fromUtf8(q.text(0).data(), qsizetype(q.text(0).size()));
    }
    // The name comes from the server; it is still checked before it goes into a statement
    // that takes no parameters.
    static const QRegularExpression name(QStringLiteral("^[0-9A-Fa-f-]+$"));
    if (!name.match(snapshot).hasMatch()) throw DatabaseError(DbErrorClass::Other, QStringLiteral("snapshot"));
    std::vector<Part> parts(ranges.size());
    std::vector<std::exception_ptr> errors(ranges.size());
    std::vector<std::thread> threads;
    threads.reserve(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        threads.emplace_back([&, i] {
            try {
                std::unique_ptr<Connection> peer = c.sibling();
                Transaction tx(*peer, Transaction::Kind::Read);
                peer->exec(QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(snapshot));
                parts[i] = readPart(*peer, m, company, batch, ranges[i]);
                tx.commit();
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return parts;
}

}  // namespace

std::shared_ptr<const Answers> evaluate(Connection& c, const QString& company, const QString& batch) {
    const Master m = readMaster(c, company, batch);
    const std::vector<Range> ranges = rangesOf(c, company, batch);
    std::vector<Part> parts;
    if (ranges.size() > 1) {
        try {
            parts = readInParallel(c, m, company, batch, ranges);
            ++rangedReads;
        } catch (const DatabaseError& e) {
            // No spare connections on the server: one read on the caller's connection will do.
            if (e.errorClass() != DbErrorClass::Connection) throw;
            parts.clear();
        }
    }
    if (parts.empty()) parts.push_back(readPart(c, m, company, batch, Range{}));

    std::array<std::vector<Finding>, kChecks> found;
    std::vector<Entry> entries;
    Totals totals;
    for (Part& p : parts) {
        for (int i = 0; i < kChecks; ++i) {
            auto& to = found[size_t(i)];
            to.insert(to.end(), std::make_move_iterator(p.found[size_t(i)].begin()),
                      std::make_move_iterator(p.found[size_t(i)].end()));
        }
        entries.insert(entries.end(), std::make_move_iterator(p.entries.begin()),
                       std::make_move_iterator(p.entries.end()));
        totals.any = totals.any || p.totals.any;
        totals.credit += p.totals.credit;
        totals.debit += p.totals.debit;
    }
    // The engine's collation cut the ranges; the answers are in byte order.
    if (!std::is_sorted(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.nr < b.nr; }))
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.nr < b.nr; });
    for (int i : {2, 3}) std::sort(found[size_t(i)].begin(), found[size_t(i)].end(), byShare);
    for (int i : {0, 1, 4, 5, 6, 7, 8, 9}) std::sort(found[size_t(i)].begin(), found[size_t(i)].end(), byLine);
    for (const Entry& e : entries) {
        if (!e.outside && e.sum == 0) continue;
        Finding f;
        f.nr = e.nr;
        f.sum = e.sum;
        if (e.outside) found[10].push_back(f);
        if (e.sum != 0) found[11].push_back(std::move(f));
    }

    auto out = std::make_shared<Answers>();
    const std::string batchUtf8 = batch.toStdString();
    for (int i = 0; i < kChecks; ++i)
        out->packets[size_t(i)] =
            writePacket(checks()[size_t(i)], found[size_t(i)], batchUtf8, i == kChecks - 1 ? &totals : nullptr);
    return out;
}

QString referenceSql(int index, const Dialect& d) {
    const CheckDef& def = checks().at(size_t(index));
    QStringList select;
    for (const Col& c : def.cols) {
        const QString e = QString::fromLatin1(c.sql);
        select << (e.startsWith(QLatin1Char('$')) ? d.cents(e.mid(1)) : e);
    }
    return QString::fromStdString(
        sqlOf(d, QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QLatin1Char(' ') +
                     QString::fromLatin1(def.tail)));
}

std::string referencePacket(Connection& c, int index, const QString& company, const QString& batch) {
    QString sql = referenceSql(index, c.dialect());
    sql.replace(QLatin1String("?1"), QLatin1String(":e"));
    sql.replace(QLatin1String("?2"), QLatin1String(":l"));
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) c.fail(q.lastError(), sql);
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":l"), batch);
    c.exec(q);
    const CheckDef& def = checks().at(size_t(index));
    std::string out;
    writeHeader(out, def);
    bool first = true;
    while (q.next()) {
        if (!first) out += ',';
        first = false;
        out += '[';
        for (int i = 0; i < int(def.cols.size()); ++i) {
            if (i) out += ',';
            const QVariant v = q.value(i);
            if (v.isNull()) out += "null";
            else if (def.cols[size_t(i)].sql[0] == '$') money::appendJson(out, v.toLongLong());
            else appendJsonString(out, v.toString().toStdString());
        }
        out += ']';
    }
    out += "]}";
    return out;
}

namespace {

struct Key {
    std::string database, company, batch;
    bool operator==(const Key&) const = default;
};

struct Stamp {
    int64_t batchVersion = 0, masterVersion = 0;
    std::string start, end;
    bool operator==(const Stamp&) const = default;
};

struct CacheEntry {
    Key key;
    Stamp stamp;
    std::shared_ptr<const Answers> answers;
};

// A few batches at a time: the answers of a checked batch are small next to its lines.
constexpr size_t kCacheSize = 16;

std::mutex cacheMutex;
std::list<CacheEntry> cache;  // most recent first
CacheStats stats;

}  // namespace

std::string answer(Connection& c, int index, const QString& company, const QString& batch) {
    if (index < 0 || index >= kChecks) throw BadParams(QStringLiteral("Verificação desconhecida."));
    Transaction tx(c, Transaction::Kind::Read);
    std::optional<Stamp> stamp;
    {
        RawQuery q(c,
                   QStringLiteral("SELECT V.NRVERSAO, (SELECT NRVERSAO FROM CTB_VERSAOCADASTRO WHERE CDVERSAO = 1), "
                                  "H.DTINICLOTE, H.DTFINALOTE FROM CAPALOTE H JOIN CTB_VERSAOLOTE V "
                                  "ON V.CDEMPRESA = H.CDEMPRESA AND V.CDLOTE = H.CDLOTE "
                                  "WHERE H.CDEMPRESA = ?1 AND H.CDLOTE = ?2"),
                   {company, batch});
        // Without both versions nothing tells a later change apart: answer without keeping it.
        if (q.next() && !q.isNull(0) && !q.isNull(1)) {
            Stamp s{q.integer(0), q.integer(1), std::string(q.text(2)), std::string(q.text(3))};
            if (q.isNull(2)) s.start = "\x01";
            if (q.isNull(3)) s.end = "\x01";
            stamp = std::move(s);
        }
    }
    const QSqlDatabase& db = c.db();
    Key key{(db.driverName() + QLatin1Char('|') + db.hostName() + QLatin1Char('|') + QString::number(db.port()) +
             QLatin1Char('|') + db.databaseName())
                .toStdString(),
            company.toStdString(), batch.toStdString()};
    if (stamp) {
        std::lock_guard lock(cacheMutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->key != key) continue;
            if (it->stamp == *stamp) {
                ++stats.hits;
                cache.splice(cache.begin(), cache, it);
                return it->answers->packets[size_t(index)];
            }
            cache.erase(it);
            break;
        }
    }
    auto answers = evaluate(c, company, batch);
    tx.commit();
    std::lock_guard lock(cacheMutex);
    ++stats.evaluations;
    if (stamp) {
        cache.push_front(CacheEntry{std::move(key), *stamp, answers});
        if (cache.size() > kCacheSize) cache.pop_back();
    }
    return answers->packets[size_t(index)];
}

CacheStats cacheStats() {
    std::lock_guard lock(cacheMutex);
    CacheStats out = stats;
    out.rangedReads = rangedReads.load();
    return out;
}

void setEntriesPerRange(int64_t entries) { entriesPerRange = entries; }

void clearCache() {
    std::lock_guard lock(cacheMutex);
    cache.clear();
}

}  // namespace ctb::server::conference
