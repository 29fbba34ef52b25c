// The session object: Login opens a session, Logout ends it with its batch locks.

#include <cmath>

#include "records/JsonWriter.h"
#include "server/Errors.h"
#include "server/LoginThrottle.h"
#include "server/Rpc.h"
#include "server/Sessions.h"

namespace ctb::server {
namespace {

void login(const SessionPolicy& p, CallContext& ctx, const Args& a, JsonWriter& w) {
    const QString user = a.text(0);
    ctx.session.user = user;  // for the log, refused or not
    if (p.logins) {
        const auto wait = p.logins->attempt(user, ctx.peer);
        if (wait.count() > 0)
            throw Unauthorized(QStringLiteral("Muitas tentativas de entrada sem sucesso. Tente novamente em %1 s.")
                                   .arg(std::ceil(double(wait.count()) / 1000.0)));
    }
    QString token;
    try {
        token = sessions::login(ctx.db, user, a.text(1), p.idleSeconds, nullptr,
                                QString::fromLatin1(ctx.peer.data(), qsizetype(ctx.peer.size())));
    } catch (const Unauthorized&) {
        throw;
    } catch (...) {
        // A database failure is no wrong guess, and the call may be run again.
        if (p.logins) p.logins->withdrawn(user, ctx.peer);
        throw;
    }
    if (p.logins) p.logins->succeeded(user, ctx.peer);
    w.beginObject();
    w.key("token");
    w.string(token);
    w.key("user");
    w.string(user);
    w.endObject();
}

}  // namespace

void addSessionMethods(MethodTable& t, const SessionPolicy& policy) {
    t["Login"] = {{Arg::Text, Arg::Text},
                  [policy](CallContext& ctx, const Args& a, JsonWriter& w) { login(policy, ctx, a, w); },
                  false};
    t["Logout"] = {{}, [](CallContext& ctx, const Args&, JsonWriter&) { sessions::logout(ctx.db, ctx.session); }};
}

}  // namespace ctb::server
