// Rows of the batch window's reports that come from batch data.
#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/Packet.h"
#include "server/ResultShapes.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// The batch list: headers of a company within a range of codes (character order) and of one
// status. The arguments are bound, whatever they hold.
void getRelCapaLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    const Dialect& d = ctx.db.dialect();
    const QString code = d.binaryText(QStringLiteral("CDLOTE"));
    QSqlQuery& q =
        ctx.db.prepare(QStringLiteral("SELECT %1 FROM CAPALOTE "
                                      "WHERE CDEMPRESA = :e AND %2 BETWEEN :l1 AND :l2 AND IDLOTE = :s ORDER BY %2")
                           .arg(shapes::reportHeaders().selectList(d), code));
    q.bindValue(QStringLiteral(":e"), a.text(0));
    q.bindValue(QStringLiteral(":l1"), a.text(1));
    q.bindValue(QStringLiteral(":l2"), a.text(2));
    q.bindValue(QStringLiteral(":s"), a.text(3));
    ctx.db.exec(q);
    std::string out;
    PacketWriter p(out, shapes::reportHeaders().fields());
    while (q.next()) shapes::reportHeaders().writeRow(p, q);
    q.finish();
    p.finish();
    w.raw(out);
}

}  // namespace

void addReportMethods(MethodTable& t) {
    t["GetRelCapaLote"] = {{Arg::Text, Arg::Text, Arg::Text, Arg::Text}, getRelCapaLote};
}

}  // namespace ctb::server
