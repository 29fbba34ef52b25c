#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace ctb::server {

class Connection;

struct Session {
    int64_t id = 0;
    QString user;
};

// Users, sessions and batch locks; all kept in the database, so that several servers over one
// PostgreSQL share them.
namespace users {
// Refuses an existing name (add) or a missing one (setPassword).
void add(Connection& c, const QString& name, const QString& password);
void setPassword(Connection& c, const QString& name, const QString& password);
bool exists(Connection& c, const QString& name);
}  // namespace users

namespace sessions {
// A new session for a valid user and password; throws Unauthorized otherwise. Returns the
// token, which is never stored: the database keeps only its hash.
// `address` is the client's, kept for the operators' list of sessions.
QString login(Connection& c, const QString& user, const QString& password, int idleSeconds, Session* out = nullptr,
              const QString& address = {});
// The live session of a token; extends its idle deadline and notes the call (to within the
// few seconds by which the deadline moves). Throws Unauthorized.
Session authenticate(Connection& c, const QString& token, int idleSeconds);
// Ends a session and frees its batch locks.
void logout(Connection& c, const Session& s);
// Removes sessions past their deadline, with their locks.
void purgeExpired(Connection& c);
}  // namespace sessions

namespace locks {
inline constexpr const char* kHeld = "Capa_Bloq";
// The batch code when this session holds (or now took) the lock, "Capa_Bloq" when another
// live session holds it.
QString acquire(Connection& c, const Session& s, const QString& company, const QString& batch);
struct Holder {
    QString company, batch;
    int64_t session = 0;
    QString user;
    int64_t since = 0;  // seconds since the epoch
};
// The session holding the batch, if that session is still live.
std::optional<Holder> holder(Connection& c, const QString& company, const QString& batch);
// Who holds a batch, as a refusal or a "Capa_Bloq" answer carries it beside its message:
// {"heldBy":{"company":"01","batch":"0004","user":"ana","since":"2026-12-18T09:30:00Z"}}.
std::string heldByJson(const Holder& h);
// A refusal of a batch another live session holds, with who holds it as its data.
[[noreturn]] void refuseHeld(const Holder& h, const QString& message);
// A deleted batch leaves no lock behind for a new batch of its code; a renamed one takes its
// lock along. Both run in the caller's transaction.
void forget(Connection& c, const QString& company, const QString& batch);
void follow(Connection& c, const QString& company, const QString& batch, const QString& toCompany,
            const QString& toBatch);
}  // namespace locks

int64_t nowSeconds();

}  // namespace ctb::server
