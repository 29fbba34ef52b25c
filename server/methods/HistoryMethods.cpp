// The audit trail of one batch, for the batch window's read-only history.
#include <QDateTime>

#include "records/JsonWriter.h"
#include "server/Operators.h"
#include "server/Packet.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

constexpr FieldSpec kHistoryFields[] = {
    {"DTEVENTO", "text", 20},   {"NMUSUARIO", "text", 40}, {"NMMETODO", "text", 40},    {"NMTABELA", "text", 30},
    {"DSOPERACAO", "text", 10}, {"DSCHAVE", "text", 200},  {"DSDETALHE", "text", 4000},
};

// GetHistLote(CDEMPRESA, CDLOTE): every audit line of the batch, oldest first; the time as
// "YYYY-MM-DDTHH:MM:SSZ", for the client to show in its own time zone.
void getHistLote(CallContext& ctx, const Args& a, JsonWriter& w) {
    const QString company = a.text(0), batch = a.text(1);
    std::string out;
    PacketWriter p(out, kHistoryFields);
    // Without both, the filter would read every batch's trail.
    if (!company.isEmpty() && !batch.isEmpty()) {
        operators::readAudit(ctx.db, {company, batch, 0}, [&](const operators::AuditEvent& e) {
            p.beginRow();
            p.text(QDateTime::fromSecsSinceEpoch(e.when, Qt::UTC).toString(Qt::ISODate));
            p.text(e.user);
            p.text(e.method);
            p.text(e.table);
            p.text(e.operation);
            p.text(e.key);
            p.text(e.detail);
            p.endRow();
        });
    }
    p.finish();
    w.raw(out);
}

}  // namespace

void addHistoryMethods(MethodTable& t) { t["GetHistLote"] = {{Arg::Text, Arg::Text}, getHistLote}; }

}  // namespace ctb::server
