/*
 * Turns a JSON change packet into typed rows and writes them to the database under the rules of
 * the batch they belong to. parseChanges checks the whole packet against the table catalogue
 * first; applyChanges then walks the changes in order, and the functions in namespace rows build
 * their SQL from the catalogue's columns. WriteRules locks the batches concerned, refuses released
 * or held ones and remembers those it admitted, so an instance must not outlive the transaction
 * holding those locks. New rows gather in PacketInserts and are flushed before a stored row is
 * touched. Refusals leave as exceptions, and nothing here begins, commits or rolls back a
 * transaction: that is left to the caller.
 */
#include "server/Rows.h"

#include <QStringList>
#include <string_view>
#include <unordered_map>

#include "server/Database.h"
#include "server/MasterCodes.h"
#include "server/PacketInserts.h"
#include "server/Errors.h"
#include "server/Money.h"
#include "server/Release.h"
#include "server/Rpc.h"
#include "server/Sessions.h"
#include "server/ValueRules.h"

namespace ctb::server {

const QString kReleased = QStringLiteral("Lançamentos com status liberado não podem ser alterados.");
// Thrown both when the row is gone and when one of its cells no longer equals the packet's old
// value.
const QString kStale = QStringLiteral("Registro alterado ou excluído por outro usuário.");
const QString kBatchMissing = QStringLiteral("Lote não cadastrado.");

namespace {

// Amounts are read as cents and dates as text, the forms in which packet cells are held too, so
// that a fetched row can be compared with them cell by cell. The names spliced into the SQL come
// from the catalogue, not from the packet.
QString selectExpr(const Dialect& d, const Column& c) {
    switch (c.kind) {
    case ColumnKind::Money:
        return d.cents(c.name);
    case ColumnKind::Date:
        return d.dateText(c.name);
    default:
        return c.name;
    }
}

// The way back for writing: an amount is bound as integer cents, and the dialect's expression
// around the parameter turns it into what the column stores.
QString valueExpr(const Dialect& d, const Column& c, const QString& param) {
    return c.kind == ColumnKind::Money ? d.fromCents(param) : param;
}

// Numbers the key columns in catalogue order: a key of CDEMPRESA and CDLOTE gives "CDEMPRESA = :k0
// AND CDLOTE = :k1", with both names appended to params for bindKey. A table needs at least one
// key column, or the WHERE clause would be left empty.
QString keyWhere(const Table& t, QStringList& params) {
    QStringList parts;
    int n = 0;
    for (const auto& c : t.columns) {
        if (!c.key) continue;
        const QString p = QStringLiteral(":k%1").arg(n++);
        parts << c.name + QStringLiteral(" = ") + p;
        params << p;
    }
    return parts.join(QStringLiteral(" AND "));
}

// Must skip the same columns in the same order as keyWhere, since params[n] is matched by position
// alone. A key cell missing from the row is bound as null, and "= NULL" is true for no row, so an
// incomplete key finds, changes and deletes nothing.
void bindKey(QSqlQuery& q, const Table& t, const Row& key, const QStringList& params) {
    int n = 0;
    for (const auto& c : t.columns) {
        if (!c.key) continue;
        auto it = key.find(c.name);
        q.bindValue(params[n++], it == key.end() ? Cell::null().bindValue(c.kind) : it->second.bindValue(c.kind));
    }
}

}  // namespace

namespace rows {

// The result has a cell for every key column, null where r has none, so that at() on it cannot
// fail for a key column and requireKey can report the gap.
Row keyOf(const Table& t, const Row& r) {
    Row k;
    for (const auto& c : t.columns) {
        if (!c.key) continue;
        auto it = r.find(c.name);
        k[c.name] = it == r.end() ? Cell::null() : it->second;
    }
    return k;
}

// The cells come out in the row's own order, by column name, not in the order of the table's
// columns.
QString detailText(const Row& r) {
    QStringList parts;
    for (const auto& [k, v] : r) parts << k + QLatin1Char('=') + v.display();
    return parts.join(QLatin1Char(';'));
}

// A missing key cell leaves an empty part, so the number of parts is the same for each row of a
// table. WriteRules::check compares two of these texts to tell whether a row's key changes.
QString keyText(const Table& t, const Row& r) {
    QStringList parts;
    for (const auto& c : t.columns) {
        if (!c.key) continue;
        auto it = r.find(c.name);
        parts << (it == r.end() ? QString() : it->second.display());
    }
    return parts.join(QLatin1Char('/'));
}

// The row returned holds every column of the catalogue, nulls included, so later lookups by a
// catalogue name succeed. The query belongs to the connection, hence finish() on both ways out: an
// open cursor would otherwise stay behind on it.
std::optional<Row> fetch(Connection& c, const Table& t, const Row& key) {
    QStringList cols, params;
    for (const auto& col : t.columns) cols << selectExpr(c.dialect(), col);
    const QString where = keyWhere(t, params);
    QSqlQuery& q =
        c.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(cols.join(QStringLiteral(", ")), t.name, where));
    bindKey(q, t, key, params);
    c.exec(q);
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    Row r;
    // Result column i is t.columns[i] because the select list was built by the same walk over the
    // table.
    for (size_t i = 0; i < t.columns.size(); ++i) r[t.columns[i].name] = readCell(q.value(int(i)), t.columns[i].kind);
    q.finish();
    return r;
}

// Placeholders are numbered by the columns kept: if the second of three is null, :v0 and :v1 stand
// for the first and third. The values wait in binds because the statement can be prepared only
// once all its columns are known. At least one cell must be non-null, or the column list would be
// empty.
void insert(Connection& c, const Table& t, const Row& values) {
    QStringList cols, exprs;
    std::vector<std::pair<QString, QVariant>> binds;
    int n = 0;
    for (const auto& col : t.columns) {
        auto it = values.find(col.name);
        if (it == values.end()) continue;
        const Cell v = withDefault(col, it->second);
        if (v.isNull()) continue;  // the column's default
        const QString p = QStringLiteral(":v%1").arg(n++);
        cols << col.name;
        exprs << valueExpr(c.dialect(), col, p);
        binds.emplace_back(p, v.bindValue(col.kind));
    }
    QSqlQuery& q = c.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(t.name, cols.join(QStringLiteral(", ")), exprs.join(QStringLiteral(", "))));
    for (const auto& [p, v] : binds) q.bindValue(p, v);
    c.exec(q);
}

// Unlike insert, this writes a null that is given, which is how a cell is cleared. New values use
// :v and the key :k, so a key column may stand on both sides: SET CDLOTE = :v0 WHERE CDLOTE = :k1.
// Returns the number of rows the engine reports as changed.
int update(Connection& c, const Table& t, const Row& key, const Row& values) {
    QStringList sets, params;
    std::vector<std::pair<QString, QVariant>> binds;
    int n = 0;
    for (const auto& col : t.columns) {
        auto it = values.find(col.name);
        if (it == values.end()) continue;
        const QString p = QStringLiteral(":v%1").arg(n++);
        sets << col.name + QStringLiteral(" = ") + valueExpr(c.dialect(), col, p);
        binds.emplace_back(p, withDefault(col, it->second).bindValue(col.kind));
    }
    // A change whose values all equal the stored ones arrives here as an empty row, and a SET
    // without columns is no valid SQL.
    if (sets.isEmpty()) return 0;
    const QString where = keyWhere(t, params);
    QSqlQuery& q =
        c.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(t.name, sets.join(QStringLiteral(", ")), where));
    for (const auto& [p, v] : binds) q.bindValue(p, v);
    bindKey(q, t, key, params);
    c.exec(q);
    return q.numRowsAffected();
}

// A key that matches no row is no error here; the caller sees 0.
int remove(Connection& c, const Table& t, const Row& key) {
    QStringList params;
    const QString where = keyWhere(t, params);
    QSqlQuery& q = c.prepare(QStringLiteral("DELETE FROM %1 WHERE %2").arg(t.name, where));
    bindKey(q, t, key, params);
    c.exec(q);
    return q.numRowsAffected();
}

}  // namespace rows

// None means there is no such batch, while a batch whose status is null gives an empty text.
// Nothing is locked, so another transaction may change the status right after; use lockBatch where
// a write depends on it.
std::optional<QString> batchStatus(Connection& c, const QString& company, const QString& batch) {
    QSqlQuery& q = c.prepare(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = :e AND CDLOTE = :l"));
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":l"), batch);
    c.exec(q);
    std::optional<QString> out;
    if (q.next()) out = q.value(0).toString();
    q.finish();
    return out;
}

// The same read as batchStatus, with the dialect's locking clause, so that the status stays as
// read until the transaction ends. A batch that does not exist gives none, and there is then no
// row to lock.
std::optional<QString> lockBatch(Connection& c, const QString& company, const QString& batch) {
    QSqlQuery& q = c.prepare(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = :e AND CDLOTE = :l") +
                             c.dialect().forUpdate());
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":l"), batch);
    c.exec(q);
    std::optional<QString> out;
    if (q.next()) out = q.value(0).toString();
    q.finish();
    return out;
}

// Passes when nobody holds the batch or the given session does. With a null session any holder
// refuses, as there is no session the lock could belong to.
void requireNotHeldByOther(Connection& c, const Session* session, const QString& company, const QString& batch) {
    const auto h = locks::holder(c, company, batch);
    if (h && (!session || h->session != session->id)) locks::refuseHeld(*h, kHeldByOther);
}

void refuseHeldByOther(Connection& c, const QString& company, const QString& batch) {
    // A lock taken by a session this transaction cannot see yet names nobody.
    if (const auto h = locks::holder(c, company, batch)) locks::refuseHeld(*h, kHeldByOther);
    // Reached when no holder can be named; control does not return to the caller in either case.
    throw Refusal(kHeldByOther);
}

// The order matters: the row is locked first, so that the status tested next cannot be turned to
// released by another transaction between the test and the caller's write.
void requireWritableBatch(Connection& c, const Session* session, const QString& company, const QString& batch) {
    const auto status = lockBatch(c, company, batch);
    if (!status) throw Refusal(kBatchMissing);
    if (*status == QLatin1String("L")) throw Refusal(kReleased);
    requireNotHeldByOther(c, session, company, batch);
}

// For an event that belongs to no batch: the empty reference leaves the company and batch columns
// null.
void audit(Connection& c, const QString& user, const char* method, const QString& table, const QString& operation,
           const QString& key, const QString& detail) {
    auditBatch(c, user, method, {}, table, operation, key, detail);
}

// Written through the caller's connection, so inside an open transaction the history entry is kept
// or rolled back together with the change it describes.
void auditBatch(Connection& c, const QString& user, const char* method, const BatchRef& batch, const QString& table,
                const QString& operation, const QString& key, const QString& detail) {
    QSqlQuery& q = c.prepare(
        QStringLiteral("INSERT INTO CTB_AUDITORIA (DTEVENTO, NMUSUARIO, NMMETODO, CDEMPRESA, CDLOTE, NMTABELA, "
                       "DSOPERACAO, DSCHAVE, DSDETALHE) VALUES (:t, :u, :m, :e, :l, :tb, :o, :k, :d)"));
    const auto orNull = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    q.bindValue(QStringLiteral(":e"), orNull(batch.company));
    q.bindValue(QStringLiteral(":l"), orNull(batch.batch));
    q.bindValue(QStringLiteral(":t"), qlonglong(nowSeconds()));
    q.bindValue(QStringLiteral(":u"), user);
    q.bindValue(QStringLiteral(":m"), QString::fromLatin1(method));
    q.bindValue(QStringLiteral(":tb"), table);
    q.bindValue(QStringLiteral(":o"), operation);
    // Only the first 200 characters of the key text are stored; the detail is passed on whole.
    q.bindValue(QStringLiteral(":k"), key.left(200));
    q.bindValue(QStringLiteral(":d"), detail);
    c.exec(q);
}

// Refuses a value of the wrong JSON type instead of converting it: the string "12" is no integer.
// Null passes for every kind, since whether a field may be empty is decided later, by requireKey
// for keys. The unchecked value_unsafe() reads hold because the type was tested just before and
// refuse() throws.
Cell jsonToCell(const Column& c, simdjson::dom::element v) {
    using simdjson::dom::element_type;
    auto refuse = [&] { throw Refusal(QStringLiteral("Valor inválido para o campo %1.").arg(c.name)); };
    if (v.is_null()) return Cell::null();
    switch (c.kind) {
    case ColumnKind::Text:
    case ColumnKind::Date: {
        if (!v.is_string()) refuse();
        const std::string_view s = v.get_string().value_unsafe();
        return textToCell(c, QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    case ColumnKind::Money: {
        if (!v.is_number()) refuse();
        const money::Parsed p = money::parseDouble(v.get_double().value_unsafe());
        if (p.fault) {
            throw Refusal(QStringLiteral("Valor inválido para o campo %1: %2.")
                              .arg(c.name, QString::fromUtf8(money::faultText(*p.fault))));
        }
        // The cell carries cents, so 12.34 in the packet is held as 1234.
        return Cell::ofInteger(p.cents);
    }
    case ColumnKind::Integer: {
        if (!v.is_number()) refuse();
        const double d = v.get_double().value_unsafe();
        // A whole number may be written as a decimal: 12.0 is taken as 12, while 12.5 truncates to
        // 12, differs from it and is refused. 1000000000 is the largest value accepted, and its
        // negative the smallest.
        if (d != double(int64_t(d)) || std::abs(d) > 1e9) refuse();
        return Cell::ofInteger(int64_t(d));
    }
    }
    return Cell::null();
}

namespace {

// The texts of a column repeat from row to row of a packet (company, batch, date, account,
// history code): each is checked and made a QString once, and the rows share it.
class TextCells {
public:
    explicit TextCells(const Table& t) : t_(t), seen_(t.columns.size()) {}
    // Strings in text and date columns go through the store of known texts. Other kinds, and a
    // null or a number in a text column, go straight to jsonToCell, which accepts or refuses them.
    Cell of(const Column& c, simdjson::dom::element v) {
        std::string_view s;
        if ((c.kind != ColumnKind::Text && c.kind != ColumnKind::Date) || v.get_string().get(s))
            return jsonToCell(c, v);
        // The index is worked out from the address, so c must be the element of the table's own
        // column vector; a copy of the Column would give a meaningless index.
        Seen& seen = seen_[size_t(&c - t_.columns.data())];
        // A column of values that do not repeat (entry numbers, documents) is no longer looked up.
        if (seen.cells.size() >= kMostKept && seen.hits < seen.cells.size()) return jsonToCell(c, v);
        if (auto it = seen.cells.find(s); it != seen.cells.end()) {
            ++seen.hits;
            return it->second;
        }
        Cell cell = jsonToCell(c, v);
        // A refused text has thrown by now, so only accepted values are kept. The map's keys point
        // into the parsed packet, which must therefore stay alive as long as this object.
        if (seen.cells.size() < kMostKept) seen.cells.emplace(s, cell);
        return cell;
    }

private:
    static constexpr size_t kMostKept = 4096;
    struct Seen {
        std::unordered_map<std::string_view, Cell> cells;  // views into the packet
        size_t hits = 0;
    };
    const Table& t_;
    std::vector<Seen> seen_;  // by column
};

// A field the table does not have is refused by name, unless it is one of its derived fields,
// which a client may send back along with the rest.
Row parseValues(simdjson::dom::element obj, const Table& t, const char* what, TextCells& cells) {
    simdjson::dom::object o;
    if (obj.get_object().get(o))
        throw BadParams(
            QStringLiteral("Pacote de alterações inválido: \"%1\" deve ser um objeto.").arg(QLatin1String(what)));
    Row r;
    r.reserve(o.size());
    for (auto field : o) {
        const Column* c = t.columnUtf8(field.key);
        if (!c) {
            const QString name = QString::fromUtf8(field.key.data(), qsizetype(field.key.size()));
            if (t.isDerived(name)) continue;  // read from other tables, never written
            throw Refusal(QStringLiteral("Campo desconhecido na tabela %1: %2.").arg(t.name, name));
        }
        // Stored under the catalogue's spelling of the name. A field repeated in the object
        // overwrites the earlier value, so the last one counts.
        r.insert_or_assign(c->name, cells.of(*c, field.value));
    }
    return r;
}

}  // namespace

// A malformed packet raises BadParams, an unacceptable value or field a Refusal. All changes are
// parsed before any is returned, so a fault in the last one shows before the first is applied.
std::vector<RowChange> parseChanges(simdjson::dom::element packet, const Table& t) {
    auto bad = [](const char* why) {
        throw BadParams(QStringLiteral("Pacote de alterações inválido: %1.").arg(QString::fromUtf8(why)));
    };
    std::string_view table;
    if (packet["table"].get_string().get(table)) bad("falta \"table\"");
    if (QString::fromUtf8(table.data(), qsizetype(table.size())).compare(t.name, Qt::CaseInsensitive) != 0)
        throw BadParams(QStringLiteral("Pacote de alterações da tabela errada: esperada %1.").arg(t.name));
    simdjson::dom::array changes;
    if (packet["changes"].get_array().get(changes)) bad("falta \"changes\"");
    std::vector<RowChange> out;
    out.reserve(changes.size());
    // One store for the whole packet, shared by old and new rows, so a company code in thousands
    // of rows is converted once.
    TextCells cells(t);
    for (auto ch : changes) {
        std::string_view op;
        if (ch["op"].get_string().get(op)) bad("falta \"op\"");
        auto member = [&](const char* name) {
            simdjson::dom::element e;
            if (ch[name].get(e))
                throw BadParams(
                    QStringLiteral("Pacote de alterações inválido: falta \"%1\".").arg(QLatin1String(name)));
            return e;
        };
        // An insert leaves oldValues empty and a deletion leaves newValues empty; later steps
        // choose the row to read by op.
        RowChange rc{};
        if (op == "insert") {
            rc.op = RowChange::Op::Insert;
            rc.newValues = parseValues(member("new"), t, "new", cells);
        } else if (op == "update") {
            rc.op = RowChange::Op::Update;
            rc.oldValues = parseValues(member("old"), t, "old", cells);
            rc.newValues = parseValues(member("new"), t, "new", cells);
        } else if (op == "delete") {
            rc.op = RowChange::Op::Delete;
            rc.oldValues = parseValues(member("old"), t, "old", cells);
        } else {
            // bad() throws, so no change without a recognised op reaches the list.
            bad("operação desconhecida");
        }
        out.push_back(std::move(rc));
    }
    return out;
}

namespace {

// A text key of blanks counts as missing. A number key is refused only when absent or null, so 0
// passes.
void requireKey(const Table& t, const Row& r) {
    for (const auto& c : t.columns) {
        if (!c.key) continue;
        auto it = r.find(c.name);
        if (it == r.end() || it->second.isNull() ||
            (it->second.kind == Cell::Kind::Text && it->second.text.trimmed().isEmpty()))
            throw Refusal(QStringLiteral("O campo %1 deve ser informado.").arg(c.name));
    }
}

// A key with a blank at either end would be another key that reads the same ("0001 " beside
// "0001"): keys are stored trimmed.
void requireTrimmedKey(const Table& t, const Row& r) {
    for (const auto& c : t.columns) {
        if (!c.key || c.kind != ColumnKind::Text) continue;
        auto it = r.find(c.name);
        if (it != r.end() && it->second.kind == Cell::Kind::Text && it->second.text != it->second.text.trimmed())
            throw Refusal(QStringLiteral("O campo %1 não pode começar nem terminar com espaço.").arg(c.name));
    }
}

// The reference points into r, or to a shared empty text when the column is missing, so it holds
// only while r stays unchanged. A missing column and an empty text look the same to the caller.
const QString& cellText(const Row& r, const char* name) {
    static const QString none;
    auto it = r.find(QLatin1StringView(name));
    return it == r.end() ? none : it->second.text;
}

// keyOf picks from the apportionment row the columns that make up a line's key, which works
// because both tables name them alike. LANCLOTE must be in the catalogue, as the pointer is used
// unchecked.
void requireParentLine(Connection& c, const Row& r) {
    const Table* lines = findTable(QStringLiteral("LANCLOTE"));
    if (!rows::fetch(c, *lines, rows::keyOf(*lines, r)))
        throw Refusal(QStringLiteral("Partida %1/%2 não cadastrada no lote.")
                          .arg(cellText(r, "NRLANCLOTE"), cellText(r, "NRSEQLANLOTE")));
}

}  // namespace

// The connection and session are kept by reference and pointer, so both must outlive the rules. A
// null session is treated as owning no lock.
WriteRules::WriteRules(Connection& c, const Session* session, Parents parents)
    : c_(c), session_(session), parents_(parents), chart_(c) {}

// The batch a row belongs to must be writable; each batch is taken and checked once.
void WriteRules::requireOpenBatchOf(const Row& r) {
    auto key = std::make_pair(cellText(r, "CDEMPRESA"), cellText(r, "CDLOTE"));
    if (writable_.count(key)) return;
    requireWritableBatch(c_, session_, key.first, key.second);
    // Noted after the check has passed, so a refused batch is not remembered as writable. A packet
    // of a thousand lines of one batch thus locks and checks it once.
    writable_.insert(std::move(key));
}

// A header is merely locked here: its status is judged by check() from the stored row, and a
// header that is gone is for the caller to report. For lines and apportionment rows the batch must
// also be writable at this point.
void WriteRules::takeBatchOf(const Table& t, const Row& row) {
    if (t.name == QLatin1String("CAPALOTE")) lockBatch(c_, cellText(row, "CDEMPRESA"), cellText(row, "CDLOTE"));
    else if (t.name == QLatin1String("LANCLOTE") || t.name == QLatin1String("RATECCUS")) requireOpenBatchOf(row);
}

void WriteRules::requireParentOf(const Table& t, const Row& r) {
    if (t.name == QLatin1String("RATECCUS")) requireParentLine(c_, r);
}

void WriteRules::check(const Table& t, const Row* stored, const Row* incoming) { check(t, stored, incoming, parents_); }

// A null stored row means an insert, a null incoming row a deletion, and both given an update; one
// of them must be there. The parents argument applies to this call in place of the mode given to
// the constructor.
void WriteRules::check(const Table& t, const Row* stored, const Row* incoming, Parents parents) {
    if (incoming) requireKey(t, *incoming);
    if (incoming) value_rules::check(t, *incoming);
    // A row stored before keeps its key as it is; a new key must be trimmed.
    if (incoming && (!stored || rows::keyText(t, *stored) != rows::keyText(t, *incoming)))
        requireTrimmedKey(t, *incoming);
    if (t.name == QLatin1String("CAPALOTE")) {
        if (stored && cellText(*stored, "IDLOTE") == QLatin1String("L")) throw Refusal(kReleased);
        // Only the release puts a batch into "L".
        if (incoming && cellText(*incoming, "IDLOTE") == QLatin1String("L"))
            throw Refusal(QStringLiteral("O status liberado é dado somente pela liberação do lote."));
        const QString company = cellText(incoming ? *incoming : *stored, "CDEMPRESA");
        const QString batch = cellText(incoming ? *incoming : *stored, "CDLOTE");
        // Both ends of a rename are tested: turning batch 7 into 8 is refused if another session
        // holds 7, and equally if one holds 8.
        if (stored) requireNotHeldByOther(c_, session_, cellText(*stored, "CDEMPRESA"), cellText(*stored, "CDLOTE"));
        if (incoming && (!stored || company != cellText(*stored, "CDEMPRESA") || batch != cellText(*stored, "CDLOTE")))
            requireNotHeldByOther(c_, session_, company, batch);
        return;
    }
    // Other tables belong to no batch, so the key and value checks above are all they get.
    if (t.name != QLatin1String("LANCLOTE") && t.name != QLatin1String("RATECCUS")) return;
    // A row moved from one batch to another changes both, so both must be writable.
    if (stored) requireOpenBatchOf(*stored);
    if (incoming) requireOpenBatchOf(*incoming);
    // A line written stands on a postable account, whichever of its fields changed.
    if (incoming && t.name == QLatin1String("LANCLOTE"))
        chart_.requirePostable(cellText(*incoming, "NRLANCLOTE"), cellText(*incoming, "NRSEQLANLOTE"),
                               cellText(*incoming, "CDCONTCTBL"));
    // With ByConstraints the missing line is left to the engine's foreign key, which saves one
    // query per row.
    if (incoming && t.name == QLatin1String("RATECCUS") && parents == Parents::Checked)
        requireParentLine(c_, *incoming);
}

// Rows of tables without these columns give an empty reference, which auditBatch stores as nulls.
BatchRef batchOf(const Row& r) { return {cellText(r, "CDEMPRESA"), cellText(r, "CDLOTE")}; }

namespace {

// A change or deletion of a stored row, which the packet's old row must still match.
void changeStored(CallContext& ctx, const Table& t, WriteRules& rules, MasterCodes& codes, const RowChange& ch) {
    const bool header = t.name == QLatin1String("CAPALOTE");
    // The comparison below covers just the columns the old row names; one left out could have been
    // changed by somebody else unnoticed.
    value_rules::requireWholeOldRow(t, ch.oldValues);
    const Row key = rows::keyOf(t, ch.oldValues);
    requireKey(t, key);
    // Must come before the fetch: once the batch is locked, the row compared below cannot be
    // changed by another writer that takes the same lock before this one writes.
    rules.takeBatchOf(t, key);
    const auto stored = rows::fetch(ctx.db, t, key);
    if (!stored) throw Refusal(kStale);
    // at() finds every name, as parsing admits catalogue columns alone and fetch fills them all.
    for (const auto& [name, value] : ch.oldValues)
        if (!stored->at(name).sameAs(value)) throw Refusal(kStale);
    if (ch.op == RowChange::Op::Delete) {
        rules.check(t, &*stored, nullptr);
        rows::remove(ctx.db, t, key);
        // Without this, a later batch given the same code would meet the lock of the deleted one.
        if (header) locks::forget(ctx.db, cellText(key, "CDEMPRESA"), cellText(key, "CDLOTE"));
        auditBatch(ctx.db, ctx.session.user, ctx.method, batchOf(key), t.name, QStringLiteral("delete"),
                   rows::keyText(t, key), rows::detailText(*stored));
        return;
    }
    // The rules judge the row as it will stand, not the fields sent: a packet changing just the
    // account of a line is still checked with its full key and its other values.
    Row merged = *stored;
    for (const auto& [name, value] : ch.newValues) merged[name] = value;
    rules.check(t, &*stored, &merged);
    codes.require(t, merged);
    const Row newKey = rows::keyOf(t, merged);
    bool keyChanged = false;
    for (const auto& [name, value] : newKey)
        if (!value.sameAs(key.at(name))) keyChanged = true;
    // Looked up only for a changed key, since under its old key the row would find itself. Asking
    // first gives the user a refusal that names the key instead of an engine error.
    if (keyChanged && rows::fetch(ctx.db, t, newKey))
        throw Refusal(QStringLiteral("Registro já cadastrado: %1 %2.").arg(t.name, rows::keyText(t, newKey)));
    // Only what changes is written: a key written back unchanged would still make SQLite
    // run the cascade over every line and apportionment row of the batch.
    Row changed;
    for (const auto& [name, value] : ch.newValues)
        if (const auto s = stored->find(name); s == stored->end() || !s->second.sameAs(value)) changed[name] = value;
    // The row still stands under its old key, so that is what the WHERE clause uses. If nothing
    // differs, no SQL runs, but the update is still entered in the history.
    rows::update(ctx.db, t, key, changed);
    // A renamed batch keeps its lock.
    if (header && keyChanged)
        locks::follow(ctx.db, cellText(key, "CDEMPRESA"), cellText(key, "CDLOTE"), cellText(newKey, "CDEMPRESA"),
                      cellText(newKey, "CDLOTE"));
    // A row moved to another batch (or a renamed batch) is in the history of both.
    const BatchRef from = batchOf(key), to = batchOf(merged);
    // Both history entries name the row by its old key; a new key shows in the detail, which lists
    // the values as sent, including those that did not change.
    auditBatch(ctx.db, ctx.session.user, ctx.method, from, t.name, QStringLiteral("update"), rows::keyText(t, key),
               rows::detailText(ch.newValues));
    if (to.company != from.company || to.batch != from.batch)
        auditBatch(ctx.db, ctx.session.user, ctx.method, to, t.name, QStringLiteral("update"), rows::keyText(t, key),
                   rows::detailText(ch.newValues));
}

}  // namespace

// One WriteRules and one MasterCodes serve the whole packet, so what they learn from one row holds
// for the next. If a change is refused, the writes made before it are still in the transaction,
// which the caller must then roll back.
void applyChanges(CallContext& ctx, const Table& t, const std::vector<RowChange>& changes) {
    WriteRules rules(ctx.db, &ctx.session);
    MasterCodes codes(ctx.db);
    {
        // The codes of all new rows are looked up together before the first row is judged.
        // Deletions are left out because they bring no new values. The pointers refer into
        // changes, which is not modified meanwhile.
        std::vector<const Row*> named;
        for (const auto& ch : changes)
            if (ch.op != RowChange::Op::Delete) named.push_back(&ch.newValues);
        codes.lookUp(t, named);
    }
    PacketInserts inserts(ctx, t, rules);
    for (const auto& ch : changes) {
        if (ch.op != RowChange::Op::Insert) {
            inserts.flush();  // the row changed may be one this packet inserted
            changeStored(ctx, t, rules, codes, ch);
            continue;
        }
        // A duplicate key and a missing line are left to the engine, which finds them for a whole
        // block at once; `inserts` then names the row at fault.
        try {
            rules.check(t, nullptr, &ch.newValues, WriteRules::Parents::ByConstraints);
            codes.require(t, ch.newValues);
        } catch (const Refusal&) {
            // If this flush throws, its error about the earlier row goes out instead; if it
            // succeeds, the refusal caught here is passed on.
            inserts.flush();  // a row before this one may be the first at fault
            throw;
        }
        inserts.add(ch.newValues);
    }
    // Rows gathered since the last flush are still unwritten here; without this call they would be
    // lost, and their duplicate keys or missing lines would go unreported.
    inserts.flush();
}

}  // namespace ctb::server
