// Cost-centre apportionment of entry lines.
#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Packet.h"
#include "server/RawQuery.h"
#include "server/ResultShapes.h"
#include "server/Rows.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// Every row of an entry, thousands for a big one: read with the engine's own reader, the
// cells straight into the packet.
void getRateCCusto(CallContext& ctx, const Args& a, JsonWriter& w) {
    // One shape supplies both the select list and the packet's fields, so the columns read and the
    // cells written keep the same order.
    const ResultShape& shape = shapes::apportionment();
    // The left joins keep an apportionment row whose CDFILIAL or CDCENTCUST has no match in FILIAL
    // or CENTCUST.
    RawQuery q(ctx.db,
               QStringLiteral("SELECT %1 FROM RATECCUS R "
                              "LEFT JOIN FILIAL F ON F.CDFILIAL = R.CDFILIAL "
                              "LEFT JOIN CENTCUST C ON C.CDCENTCUST = R.CDCENTCUST "
                              "WHERE R.CDEMPRESA = ?1 AND R.CDLOTE = ?2 AND R.NRLANCLOTE = ?3 "
                              "ORDER BY R.NRSEQLANLOTE, R.CDFILIAL, R.CDCENTCUST")
                   .arg(shape.storedSelectList()),
               {a.text(0), a.text(1), a.text(2)});
    std::string out;
    PacketWriter p(out, shape.fields());
    writeRows(q, p, shape);
    p.finish();
    w.raw(out);
}

// Deletes the one row named by the six arguments, which come in the order of the WHERE clause. The
// check, the deletion and the audit line share a transaction.
void setDelRat(CallContext& ctx, const Args& a, JsonWriter& w) {
    Transaction tx(ctx.db, Transaction::Kind::Queued);
    requireWritableBatch(ctx.db, &ctx.session, a.text(0), a.text(1));
    QSqlQuery& q =
        ctx.db.prepare(QStringLiteral("DELETE FROM RATECCUS WHERE CDEMPRESA = :e AND CDLOTE = :l AND NRLANCLOTE = :n "
                                      "AND NRSEQLANLOTE = :s AND CDFILIAL = :f AND CDCENTCUST = :c"));
    q.bindValue(QStringLiteral(":e"), a.text(0));
    q.bindValue(QStringLiteral(":l"), a.text(1));
    q.bindValue(QStringLiteral(":n"), a.text(2));
    q.bindValue(QStringLiteral(":s"), a.text(3));
    q.bindValue(QStringLiteral(":f"), a.text(4));
    q.bindValue(QStringLiteral(":c"), a.text(5));
    ctx.db.exec(q);
    // Qt reports -1 when the count is unknown, so the test takes that as well as 0. The refusal
    // leaves before the audit line and the commit.
    if (q.numRowsAffected() <= 0)
        throw Refusal(
            QStringLiteral("Rateio da filial %1, centro de custo %2 não encontrado.").arg(a.text(4), a.text(5)));
    // The audit key joins the six arguments in order, as in 1/20/000003/2/5/70.
    QStringList key;
    for (int i = 0; i < 6; ++i) key << a.text(size_t(i));
    auditBatch(ctx.db, ctx.session.user, ctx.method, {a.text(0), a.text(1)}, QStringLiteral("RATECCUS"),
               QStringLiteral("delete"), key.join(QLatin1Char('/')), {});
    tx.commit();
    w.null();
}

// True when CENTCUSTFIL holds the pair; a missing pair is the answer false, not a refusal.
void getVerificacCusto(CallContext& ctx, const Args& a, JsonWriter& w) {
    QSqlQuery& q = ctx.db.prepare(QStringLiteral("SELECT 1 FROM CENTCUSTFIL WHERE CDFILIAL = :f AND CDCENTCUST = :c"));
    q.bindValue(QStringLiteral(":f"), a.text(0));
    q.bindValue(QStringLiteral(":c"), a.text(1));
    ctx.db.exec(q);
    const bool linked = q.next();
    // The result of next() is already kept, so the statement can be released before the answer is
    // written.
    q.finish();
    w.boolean(linked);
}

}  // namespace

// The type lists fix the argument positions the handlers read: setDelRat reads texts 0 to 5, hence
// six entries. A change to a handler's indexes must be made here too.
void addApportionmentMethods(MethodTable& t) {
    using A = Arg;
    t["GetRateCCusto"] = {{A::Text, A::Text, A::Text}, getRateCCusto};
    // The packet method has no handler of its own: applyPacketMethod parses and commits the
    // changes, and null is answered only after that.
    t["SetRateCCusto"] = {{A::Packet}, [](CallContext& c, const Args& a, JsonWriter& w) {
                              applyPacketMethod(c, a, "RATECCUS");
                              w.null();
                          }};
    t["setDelRat"] = {{A::Text, A::Text, A::Text, A::Text, A::Text, A::Text}, setDelRat};
    t["getVerificacCusto"] = {{A::Text, A::Text}, getVerificacCusto};
}

}  // namespace ctb::server
