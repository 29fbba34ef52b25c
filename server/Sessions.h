#pragma once
#include <QString>
#include <cstdint>
#include <optional>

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
QString login(Connection& c, const QString& user, const QString& password, int idleSeconds, Session* out = nullptr);
// The live session of a token; extends its idle deadline. Throws Unauthorized.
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
// The session holding the batch, if that session is still live.
std::optional<int64_t> holder(Connection& c, const QString& company, const QString& batch);
// A deleted batch leaves no lock behind for a new batch of its code; a renamed one takes its
// lock along. Both run in the caller's transaction.
void forget(Connection& c, const QString& company, const QString& batch);
void follow(Connection& c, const QString& company, const QString& batch, const QString& toCompany,
            const QString& toBatch);
}  // namespace locks

int64_t nowSeconds();

}  // namespace ctb::server
