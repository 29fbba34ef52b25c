// Batch headers: the header list, the accounting period, the batch lock, existence and
// release checks, the report's batch list and header writes.

#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Packet.h"
#include "server/ResultShapes.h"
#include "server/Rows.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

const QString kE = QStringLiteral(":e");
const QString kL = QStringLiteral(":l");

// The header list's columns, as GetCapaLote answers them and a header save answers its row.
QString headerSelect(const Dialect& d) {
    // Ends in a complete WHERE condition, so callers can append further conditions with AND:
    // getCapaLote its filters, setCapaLote the batch code.
    return QStringLiteral("SELECT %1 FROM CAPALOTE WHERE CDEMPRESA = :e").arg(shapes::headers().selectList(d));
}

// Expects a query that has already been executed, reads it to the end and releases it.
void writeHeaders(QSqlQuery& q, JsonWriter& w) {
    std::string out;
    PacketWriter p(out, shapes::headers().fields());
    while (q.next()) shapes::headers().writeRow(p, q);
    q.finish();
    p.finish();
    w.raw(out);
}

// Lists a company's headers under up to four optional filters. The SQL text is built first and the
// values are bound afterwards, both steered by the same four flags.
void getCapaLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    const Dialect& d = ctx.db.dialect();
    QString sql = headerSelect(d);
    // The flags in arguments 4, 9 and 11 switch a filter on with N; any other text leaves that
    // filter out.
    const bool byCode = a.text(4) == QLatin1String("N");
    const QString dateFrom = a.date(5), dateTo = a.date(6);
    // The date filter has no flag of its own: it applies only when both ends are given, so a
    // single date filters nothing.
    const bool byDate = !dateFrom.isEmpty() && !dateTo.isEmpty();
    const bool byTotal = a.text(9) == QLatin1String("N");
    const bool byStatus = a.text(11) == QLatin1String("N");
    // The range test and the final ordering share this expression, so the codes are compared in
    // the same way in both.
    const QString code = d.binaryText(QStringLiteral("CDLOTE"));
    if (byCode) sql += QStringLiteral(" AND %1 BETWEEN :l1 AND :l2").arg(code);
    if (byDate) sql += QStringLiteral(" AND DTINICLOTE BETWEEN :d1 AND :d2");
    // Both sides are compared as whole cents, which keeps decimal fractions out of the range test.
    if (byTotal) sql += QStringLiteral(" AND %1 BETWEEN :t1 AND :t2").arg(d.cents(QStringLiteral("VRTOTCRDIGI")));
    // The status is wrapped in underscores and looked for in the argument's list: L becomes _L_,
    // which is found in _L_X_. The wrapping stops a short code from matching inside a longer one.
    if (byStatus)
        sql += QStringLiteral(" AND ") + d.contains(QStringLiteral(":st"), QStringLiteral("'_' || IDLOTE || '_'"));
    sql += QStringLiteral(" ORDER BY ") + code;

    QSqlQuery& q = ctx.db.prepare(sql);
    q.bindValue(kE, a.text(0));
    // Each pair of values is bound under the flag that put its placeholders into the text. A new
    // filter needs both halves, or the statement and its values no longer agree.
    if (byCode) {
        q.bindValue(QStringLiteral(":l1"), a.text(2));
        q.bindValue(QStringLiteral(":l2"), a.text(3));
    }
    if (byDate) {
        q.bindValue(QStringLiteral(":d1"), dateFrom);
        q.bindValue(QStringLiteral(":d2"), dateTo);
    }
    if (byTotal) {
        q.bindValue(QStringLiteral(":t1"), qlonglong(a.cents(7)));
        q.bindValue(QStringLiteral(":t2"), qlonglong(a.cents(8)));
    }
    if (byStatus) q.bindValue(QStringLiteral(":st"), a.text(10));
    ctx.db.exec(q);

    writeHeaders(q, w);
}

// A company without a CONTOPECTBL row gets a packet with no rows rather than a refusal.
void getDtIniFiltro(CallContext& ctx, const Args& a, JsonWriter& w) {
    const Dialect& d = ctx.db.dialect();
    QSqlQuery& q = ctx.db.prepare(
        QStringLiteral("SELECT %1 FROM CONTOPECTBL WHERE CDEMPRESA = :e").arg(shapes::period().selectList(d)));
    q.bindValue(kE, a.text(0));
    ctx.db.exec(q);
    std::string out;
    PacketWriter p(out, shapes::period().fields());
    while (q.next()) shapes::period().writeRow(p, q);
    q.finish();
    p.finish();
    w.raw(out);
}

void bloqCapaLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    // boStart (a.boolean(2)) makes no difference here: every lock lasts until the session ends.
    // Serializable, unlike the batch's writes: two requests for the lock see each other, and one
    // that waited for a write is run again when that write changed the header.
    Transaction tx(ctx.db);
    // Locks the header before the lock table is consulted, and refuses a batch that does not
    // exist.
    if (!lockBatch(ctx.db, a.text(0), a.text(1))) throw Refusal(kBatchMissing);
    const QString answer = locks::acquire(ctx.db, ctx.session, a.text(0), a.text(1));
    // Only an answer other than kHeld is audited. For kHeld the holder's details go into
    // answerData, provided a holder is still found; the call itself succeeds and the answer text
    // tells the client.
    if (answer != QLatin1String(locks::kHeld))
        auditBatch(ctx.db, ctx.session.user, ctx.method, {a.text(0), a.text(1)}, QStringLiteral("CTB_BLOQLOTE"),
                   QStringLiteral("lock"), a.text(0) + QLatin1Char('/') + a.text(1), {});
    else if (const auto h = locks::holder(ctx.db, a.text(0), a.text(1))) ctx.answerData = locks::heldByJson(*h);
    tx.commit();
    w.string(answer);
}

// Existence check by content: the packet carries the batch's code when the header exists and no
// row when it does not.
void getPesqLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    QSqlQuery& q = ctx.db.prepare(QStringLiteral("SELECT CDLOTE FROM CAPALOTE WHERE CDEMPRESA = :e AND CDLOTE = :l"));
    q.bindValue(kE, a.text(0));
    q.bindValue(kL, a.text(1));
    ctx.db.exec(q);
    w.raw(textColumnPacket(q, {"CDLOTE", "text", 20}));
}

// False only for a batch with status L. A batch that does not exist has no status and so answers
// true; existence is the business of getPesqLote.
void getVdLoteLiberado(CallContext& ctx, const Args& a, JsonWriter& w) {
    const auto status = batchStatus(ctx.db, a.text(0), a.text(1));
    w.boolean(!(status && *status == QLatin1String("L")));
}

// Argument 1 serves twice: it is the batch code, or T for all the company's batches.
void getLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    writeBatchList(ctx, a.text(0), a.text(1), a.text(1) == QLatin1String("T"), w);
}

}  // namespace

// With all set, the batch argument is ignored: its condition is left out of the text, and so :l
// must not be bound either.
void writeBatchList(CallContext& ctx, const QString& company, const QString& batch, bool all, JsonWriter& w) {
    const QString code = ctx.db.dialect().binaryText(QStringLiteral("CDLOTE"));
    QSqlQuery& q = ctx.db.prepare(
        QStringLiteral("SELECT %1 FROM CAPALOTE WHERE CDEMPRESA = :e%2 ORDER BY %3")
            .arg(shapes::batchCodes().storedSelectList(), all ? QString() : QStringLiteral(" AND CDLOTE = :l"), code));
    q.bindValue(kE, company);
    if (!all) q.bindValue(kL, batch);
    ctx.db.exec(q);
    std::string out;
    PacketWriter p(out, shapes::batchCodes().fields());
    while (q.next()) shapes::batchCodes().writeRow(p, q);
    q.finish();
    p.finish();
    w.raw(out);
}

namespace {

// Answers the header the packet inserted or changed as it is now stored (defaults and all), so
// that the client keeps the row the next change is compared with; an empty packet after a
// deletion.
void setCapaLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    // The packet is parsed before the transaction opens, so malformed changes are turned away
    // without holding it.
    const Table& t = *findTable(QStringLiteral("CAPALOTE"));
    const auto changes = parseChanges(a.element(0), t);
    Transaction tx(ctx.db);
    applyChanges(ctx, t, changes);
    // Only the last change is answered, even when the packet holds several; if that one is a
    // deletion, or there are no changes, no row is looked up.
    const RowChange* last = changes.empty() ? nullptr : &changes.back();
    const bool written = last && last->op != RowChange::Op::Delete;
    Row key;
    if (written) {
        // New values are laid over the old ones, so a changed key is looked up as it now stands:
        // CDLOTE 10 changed to 12 is read back as 12. Columns absent from the new values keep
        // their old ones.
        key = last->oldValues;
        for (const auto& [name, value] : last->newValues) key[name] = value;
        key = rows::keyOf(t, key);
    }
    QSqlQuery& q = ctx.db.prepare(headerSelect(ctx.db.dialect()) + QStringLiteral(" AND CDLOTE = :l"));
    // The key is filled only when a row was written, so its columns may be looked up only in that
    // case.
    q.bindValue(kE, written ? key.at(QStringLiteral("CDEMPRESA")).text : QString());
    q.bindValue(kL, written ? key.at(QStringLiteral("CDLOTE")).text : QString());
    ctx.db.exec(q);
    // Read back before the commit, inside the same transaction, so the answer shows this save and
    // not a later change by another session.
    writeHeaders(q, w);
    tx.commit();
}

}  // namespace

// Shared by the packet methods of entry lines and apportionments. The table name must be one
// findTable knows. All changes of a packet are committed together, and the caller writes the
// answer.
void applyPacketMethod(CallContext& ctx, const Args& a, const char* tableName) {
    const Table& t = *findTable(QString::fromLatin1(tableName));
    const auto changes = parseChanges(a.element(0), t);
    Transaction tx(ctx.db, Transaction::Kind::Queued);
    applyChanges(ctx, t, changes);
    tx.commit();
}

// For GetCapaLote, counted from 0, the dates stand at 5 and 6 and the totals at 7 and 8, where
// getCapaLote reads them as dates and cents.
void addHeaderMethods(MethodTable& t) {
    using A = Arg;
    t["GetCapaLote"] = {{A::Text, A::Text, A::Text, A::Text, A::Text, A::Date, A::Date, A::Number, A::Number, A::Text,
                         A::Text, A::Text},
                        getCapaLote};
    t["GetDtIniFiltro"] = {{A::Text}, getDtIniFiltro};
    t["Bloq_CapaLote"] = {{A::Text, A::Text, A::Boolean}, bloqCapaLote};
    t["GetPesqLote"] = {{A::Text, A::Text}, getPesqLote};
    t["getVdLoteLiberado"] = {{A::Text, A::Text}, getVdLoteLiberado};
    t["GetLote"] = {{A::Text, A::Text}, getLote};
    t["SetCapaLote"] = {{A::Packet}, setCapaLote};
}

}  // namespace ctb::server
