// Rows of the batch window's reports that come from batch data.
#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/Packet.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// The batch list: headers of a company within a range of codes (character order) and of one
// status. The arguments are bound, whatever they hold.
void getRelCapaLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    const Dialect& d = ctx.db.dialect();
    const QString code = d.binaryText(QStringLiteral("CDLOTE"));
    QSqlQuery& q =
        ctx.db.prepare(QStringLiteral("SELECT CDLOTE, IDLOTE, %1, %2, DSOBSELOTE, QTERROLOTE, %3, %4 FROM CAPALOTE "
                                      "WHERE CDEMPRESA = :e AND %5 BETWEEN :l1 AND :l2 AND IDLOTE = :s ORDER BY %5")
                           .arg(d.dateText(QStringLiteral("DTINICLOTE")), d.dateText(QStringLiteral("DTFINALOTE")),
                                d.cents(QStringLiteral("VRTOTCRDIGI")), d.cents(QStringLiteral("VRTOTDBDIGI")), code));
    q.bindValue(QStringLiteral(":e"), a.text(0));
    q.bindValue(QStringLiteral(":l1"), a.text(1));
    q.bindValue(QStringLiteral(":l2"), a.text(2));
    q.bindValue(QStringLiteral(":s"), a.text(3));
    ctx.db.exec(q);
    std::string out;
    PacketWriter p(out, {{"CDLOTE", "text", 20},
                         {"IDLOTE", "text", 1},
                         {"DTINICLOTE", "date"},
                         {"DTFINALOTE", "date"},
                         {"DSOBSELOTE", "text", 100},
                         {"QTERROLOTE", "number"},
                         {"VRTOTCRDIGI", "number"},
                         {"VRTOTDBDIGI", "number"}});
    while (q.next()) {
        p.beginRow();
        p.textOrNull(q.value(0));
        p.textOrNull(q.value(1));
        p.date(q.value(2));
        p.date(q.value(3));
        p.textOrNull(q.value(4));
        p.integer(q.value(5));
        p.cents(q.value(6));
        p.cents(q.value(7));
        p.endRow();
    }
    q.finish();
    p.finish();
    w.raw(out);
}

}  // namespace

void addReportMethods(MethodTable& t) {
    t["GetRelCapaLote"] = {{Arg::Text, Arg::Text, Arg::Text, Arg::Text}, getRelCapaLote};
}

}  // namespace ctb::server
