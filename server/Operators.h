#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <ostream>

namespace ctb::server {

class Connection;

// What the operators see and do from the command line: the batch locks, the live sessions and
// the audit trail. Lists are CSV with a heading line; times in local time with their offset.
namespace operators {

// company,batch,user,since,session,live: every lock row, a dead session's too (it stands in
// nobody's way and goes at the next lock request).
void writeLocks(Connection& c, std::ostream& out);
// Ends the lock of a batch, whoever holds it, audited under `by`; false when there was none.
bool releaseLock(Connection& c, const QString& company, const QString& batch, const QString& by);

// id,user,since,last_call,address,expires: the live sessions. The id is the session's row
// number, which lets nobody use the session; the token is never stored.
void writeSessions(Connection& c, std::ostream& out);
// Ends a session with its locks and reserved entry numbers, audited under `by`; false when no
// live session has that id.
bool endSession(Connection& c, int64_t id, const QString& by);

struct AuditFilter {
    QString company, batch;  // empty: any
    int64_t since = 0;       // seconds since the epoch; events at or after it
};
struct AuditEvent {
    int64_t when = 0;
    QString user, method, company, batch, table, operation, key, detail;
};
// The audit trail in the order it was written.
void readAudit(Connection& c, const AuditFilter& f, const std::function<void(const AuditEvent&)>& each);
// when,user,method,company,batch,table,operation,key,detail
void writeAudit(Connection& c, const AuditFilter& f, std::ostream& out);

// A time as the lists write it: "2026-12-18T09:30:00-03:00".
QString localTime(int64_t secondsSinceEpoch);

}  // namespace operators
}  // namespace ctb::server
