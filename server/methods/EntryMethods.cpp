// Entries and their lines: entry numbers, loading and re-dating an entry, line writes,
// deletions and the batch overview.
#include <QStringList>

#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/EntryNumbers.h"
#include "server/Errors.h"
#include "server/Packet.h"
#include "server/RawQuery.h"
#include "server/ResultShapes.h"
#include "server/Rows.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// Placeholder names shared by several statements below; they must match the :e, :l and :n written
// in the SQL texts.
const QString kE = QStringLiteral(":e");
const QString kL = QStringLiteral(":l");
const QString kN = QStringLiteral(":n");

// Locks the batch's header, takes the number after the last one, and records it in CTB_RESERVALANC
// for this user and session. No LANCLOTE row is written here; the caller gets only the number.
void prxLancLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    const Dialect& d = ctx.db.dialect();
    const QString company = a.text(0), batch = a.text(1);
    Transaction tx(ctx.db, Transaction::Kind::Queued);
    // Sessions asking for the same batch's next number wait here for one another.
    QSqlQuery& lock = ctx.db.prepare(
        QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = :e AND CDLOTE = :l") + d.forUpdate());
    lock.bindValue(kE, company);
    lock.bindValue(kL, batch);
    ctx.db.exec(lock);
    // Keeps a missing header (no value) apart from a header with any status, since the two are
    // refused with different messages. The text is copied out before finish() ends the result.
    const std::optional<QString> status = lock.next() ? std::optional<QString>(lock.value(0).toString()) : std::nullopt;
    lock.finish();
    if (!status) throw Refusal(kBatchMissing);
    if (*status == QLatin1String("L")) throw Refusal(kReleased);
    // Read only after the header row is locked. Read earlier, two sessions could see the same last
    // number and both be given its successor.
    const qlonglong last = lastEntryNumber(ctx.db, company, batch);
    if (last >= kMaxEntryNumber) throw Refusal(QStringLiteral("O lote já tem o número máximo de lançamentos."));
    // Pads with zeros to six digits: a last number of 41 gives 000042, and 0 gives 000001. Six is
    // a minimum width, so a longer number would not be cut; the limit checked above bounds it.
    const QString number = QStringLiteral("%1").arg(last + 1, 6, 10, QLatin1Char('0'));
    // The reservation is inserted in the transaction that holds the header lock, so the next
    // session in the queue goes on only after it is committed or dropped.
    QSqlQuery& r = ctx.db.prepare(
        QStringLiteral("INSERT INTO CTB_RESERVALANC (CDEMPRESA, CDLOTE, NRLANCLOTE, NMUSUARIO, DTRESERVA, CDSESSAO) "
                       "VALUES (:e, :l, :n, :u, :t, :s)"));
    r.bindValue(kE, company);
    r.bindValue(kL, batch);
    r.bindValue(kN, number);
    r.bindValue(QStringLiteral(":u"), ctx.session.user);
    r.bindValue(QStringLiteral(":t"), qlonglong(nowSeconds()));
    r.bindValue(QStringLiteral(":s"), qlonglong(ctx.session.id));
    ctx.db.exec(r);
    // The number is answered only after the commit, so a failed reservation never hands one out.
    tx.commit();
    w.string(number);
}

// An entry may hold thousands of lines: they are read with the engine's own reader, the cells
// straight into the packet.
void writeLines(CallContext& ctx, const QString& company, const QString& batch, const QString& entry, JsonWriter& w) {
    const Dialect& d = ctx.db.dialect();
    const ResultShape& shape = shapes::entryLines();
    // Lines sort by the number in NRSEQLANLOTE, so 10 comes after 9, which plain text order would
    // reverse. The text order then settles equal numbers such as 1 and 01. The left join keeps
    // lines whose account has no match in CONTCTBL.
    RawQuery q(ctx.db,
               QStringLiteral("SELECT %1 FROM LANCLOTE L LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
                              "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 AND L.NRLANCLOTE = ?3 "
                              "ORDER BY %2, %3")
                   .arg(shape.storedSelectList(), d.digitsAsInteger(QStringLiteral("L.NRSEQLANLOTE")),
                        d.binaryText(QStringLiteral("L.NRSEQLANLOTE"))),
               {company, batch, entry});
    std::string out;
    PacketWriter p(out, shape.fields());
    writeRows(q, p, shape);
    // The packet must be finished before its text is handed to the answer.
    p.finish();
    w.raw(out);
}

// An entry's date lies within its batch's period, both limits included.
void requireInBatchPeriod(CallContext& ctx, const QString& company, const QString& batch, const QString& date) {
    const Dialect& d = ctx.db.dialect();
    QSqlQuery& q =
        ctx.db.prepare(QStringLiteral("SELECT %1, %2 FROM CAPALOTE WHERE CDEMPRESA = :e AND CDLOTE = :l")
                           .arg(d.dateText(QStringLiteral("DTINICLOTE")), d.dateText(QStringLiteral("DTFINALOTE"))));
    q.bindValue(kE, company);
    q.bindValue(kL, batch);
    ctx.db.exec(q);
    const bool found = q.next();
    // A missing header and a null limit both end as empty text here, and the test below refuses
    // them just as it refuses a date outside the period.
    const QString from = found ? q.value(0).toString() : QString(), to = found ? q.value(1).toString() : QString();
    q.finish();
    // Dates travel as YYYY-MM-DD, so their texts compare as the dates do.
    if (date.isEmpty() || from.isEmpty() || to.isEmpty() || date < from || date > to)
        throw Refusal(QStringLiteral("Data de lançamento deve estar dentro do período de capa de lote."));
}

// Argument 3 chooses the mode. When true, the entry's lines first take the document number and
// date of arguments 4 and 5; when false, those two are not read. Either way the answer is the
// entry's lines.
void getLancLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    const QString company = a.text(0), batch = a.text(1), entry = a.text(2);
    if (a.boolean(3)) {
        const Table& lines = *findTable(QStringLiteral("LANCLOTE"));
        // The new values are converted before the transaction opens, so a value that fails
        // conversion never queues on the batch.
        const Cell doc = textToCell(*lines.column(QStringLiteral("NRDOCULOTE")), a.text(4));
        const QString date = a.date(5);
        Transaction tx(ctx.db, Transaction::Kind::Queued);
        // Both checks run inside the update's own transaction and before it, so a refusal leaves
        // with no line changed.
        requireWritableBatch(ctx.db, &ctx.session, company, batch);
        requireInBatchPeriod(ctx, company, batch, date);
        // The key stops at the entry number, so all the entry's lines take the same document and
        // date. Zero rows are not refused here, unlike in deleteUnder.
        QSqlQuery& u =
            ctx.db.prepare(QStringLiteral("UPDATE LANCLOTE SET NRDOCULOTE = :d, DTLANCLOTE = :t "
                                          "WHERE CDEMPRESA = :e AND CDLOTE = :l AND NRLANCLOTE = :n"));
        u.bindValue(QStringLiteral(":d"), doc.bindValue(ColumnKind::Text));
        u.bindValue(QStringLiteral(":t"), Cell::ofText(date).bindValue(ColumnKind::Date));
        u.bindValue(kE, company);
        u.bindValue(kL, batch);
        u.bindValue(kN, entry);
        ctx.db.exec(u);
        auditBatch(ctx.db, ctx.session.user, ctx.method, {company, batch}, QStringLiteral("LANCLOTE"),
                   QStringLiteral("update"), company + QLatin1Char('/') + batch + QLatin1Char('/') + entry,
                   QStringLiteral("NRDOCULOTE=%1;DTLANCLOTE=%2").arg(doc.text, date));
        // Commits before the lines are read below, so the transaction is not held while a long
        // entry is written out.
        tx.commit();
    }
    writeLines(ctx, company, batch, entry, w);
}

// Deletes the rows of `table` under the given key columns; refuses when there are none.
void deleteUnder(CallContext& ctx, const QString& table, const QStringList& columns, const QStringList& values,
                 const QString& missing) {
    // Columns and values are parallel lists, and the first two values must be the company and the
    // batch, since the write check and the audit line take them by position.
    Transaction tx(ctx.db, Transaction::Kind::Queued);
    requireWritableBatch(ctx.db, &ctx.session, values[0], values[1]);
    QStringList where;
    // Three columns give CDEMPRESA = :k0 AND CDLOTE = :k1 AND NRLANCLOTE = :k2. Table and column
    // names become part of the SQL text, so they must be constants of the code; only values are
    // bound.
    for (int i = 0; i < columns.size(); ++i) where << QStringLiteral("%1 = :k%2").arg(columns[i]).arg(i);
    QSqlQuery& q =
        ctx.db.prepare(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where.join(QStringLiteral(" AND "))));
    // Uses the same index as the loop above, which ties each value to its own column.
    for (int i = 0; i < columns.size(); ++i) q.bindValue(QStringLiteral(":k%1").arg(i), values[i]);
    ctx.db.exec(q);
    // Refusing before the audit line and the commit means a deletion that found nothing records
    // nothing.
    if (q.numRowsAffected() <= 0) throw Refusal(missing);
    auditBatch(ctx.db, ctx.session.user, ctx.method, {values[0], values[1]}, table, QStringLiteral("delete"),
               values.join(QLatin1Char('/')), QStringLiteral("%1 linha(s)").arg(q.numRowsAffected()));
    tx.commit();
}

// The key has no line number, so the whole entry goes: all LANCLOTE rows under this company, batch
// and number.
void setDelLanc(CallContext& ctx, const Args& a, JsonWriter& w) {
    deleteUnder(ctx, QStringLiteral("LANCLOTE"),
                {QStringLiteral("CDEMPRESA"), QStringLiteral("CDLOTE"), QStringLiteral("NRLANCLOTE")},
                {a.text(0), a.text(1), a.text(2)},
                QStringLiteral("Lançamento %1 não encontrado no lote.").arg(a.text(2)));
    w.null();
}

// Adds NRSEQLANLOTE to the key of setDelLanc, which narrows the deletion to a single line number
// of the entry.
void setDelPartida(CallContext& ctx, const Args& a, JsonWriter& w) {
    deleteUnder(ctx, QStringLiteral("LANCLOTE"),
                {QStringLiteral("CDEMPRESA"), QStringLiteral("CDLOTE"), QStringLiteral("NRLANCLOTE"),
                 QStringLiteral("NRSEQLANLOTE")},
                {a.text(0), a.text(1), a.text(2), a.text(3)},
                QStringLiteral("Partida %1/%2 não encontrada no lote.").arg(a.text(2), a.text(3)));
    w.null();
}

void getLancLoteVisual(CallContext& ctx, const Args& a, JsonWriter& w);

}  // namespace

// Declared outside the unnamed namespace on purpose: inside it, the name would mean a separate
// function local to this source file, and the call below would not reach the shared one.
void writeLancLoteVisual(CallContext& ctx, const Args& a, std::string& out);

namespace {
void getLancLoteVisual(CallContext& ctx, const Args& a, JsonWriter& w) {
    // When the caller supplies a text to fill, the result goes straight into it and the JSON
    // writer is left untouched. Otherwise it is built in a local string and passed on through the
    // writer.
    if (ctx.resultText) return writeLancLoteVisual(ctx, a, *ctx.resultText);
    std::string out;
    writeLancLoteVisual(ctx, a, out);
    w.raw(out);
}
}  // namespace

// The handlers read arguments by index, so the order of types here is part of each method's
// contract.
void addEntryMethods(MethodTable& t) {
    using A = Arg;
    t["PrxLancLote"] = {{A::Text, A::Text}, prxLancLote};
    t["GetLancLote"] = {{A::Text, A::Text, A::Text, A::Boolean, A::Text, A::Date}, getLancLote};
    t["SetLancLote"] = {{A::Packet}, [](CallContext& c, const Args& a, JsonWriter& w) {
                            applyPacketMethod(c, a, "LANCLOTE");
                            w.null();
                        }};
    t["SetDelLanc"] = {{A::Text, A::Text, A::Text}, setDelLanc};
    t["SetDelPartida"] = {{A::Text, A::Text, A::Text, A::Text}, setDelPartida};
    // Twenty-three arguments, counted from 0: dates at 5 and 6, numbers at 10 and 11, a boolean at
    // 21, and text elsewhere. Inserting one shifts all that follow.
    t["GetLancLoteVisual"] = {{A::Text, A::Text, A::Text,   A::Text,   A::Text, A::Date,    A::Date, A::Text,
                               A::Text, A::Text, A::Number, A::Number, A::Text, A::Text,    A::Text, A::Text,
                               A::Text, A::Text, A::Text,   A::Text,   A::Text, A::Boolean, A::Text},
                              getLancLoteVisual};
}

}  // namespace ctb::server
