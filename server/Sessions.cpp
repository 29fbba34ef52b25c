/*
 * Keeps users, login sessions and batch locks in three tables, with expiry judged against this
 * server's clock. A login checks the password and hands out a random token, of which the database
 * keeps just the hash; authenticate later finds the session by that hash and pushes its deadline
 * forward. Batch locks belong to a session and count only while it is live, so an expired session
 * blocks nobody even before its rows are deleted. The lock functions open no transaction of their
 * own: the caller's must make the check and the write one step.
 */
#include "server/Sessions.h"

#include <QDateTime>
#include <semaphore>
#include <sodium.h>

#include "records/JsonWriter.h"
#include "server/Database.h"
#include "server/Errors.h"

namespace ctb::server {
namespace {

// One text for an unknown name and for a wrong password, so the answer does not tell them apart.
const QString kLoginRefused = QStringLiteral("Usuário ou senha inválidos.");
// The hash of a random password nobody knows, made with the parameters hashPassword uses.
constexpr const char* kNobodysHash =
    "$argon2id$v=19$m=65536,t=2,p=1$T/SWshbai/mYZGkN0fYwEw$VBuAxxZqxyw5ki19JmGf0cKZSKlvhRNOEbeLVZGqKfc";

void ensureSodium() {
    // sodium_init() may be called repeatedly: it returns 1 when the library is already set up, and
    // just a negative value is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// The resulting text carries the algorithm, its costs and a fresh random salt, so verification
// needs nothing else stored, and hashing the same password twice gives different texts.
QString hashPassword(const QString& password) {
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pw.constData(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory hashing a password");
    return QString::fromLatin1(out);
}

// A fast hash without salt is enough here, since the token is 32 random bytes and cannot be
// guessed as a password can. Being the same each time, it also lets authenticate look the session
// up by equality.
QString tokenHash(const QString& token) {
    ensureSodium();
    const QByteArray t = token.toLatin1();
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(t.constData()), t.size(), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(h), sizeof h).toHex());
}

}  // namespace

int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

namespace users {

// finish() closes the result once the single row has been looked at, so that no open cursor stays
// on the connection.
bool exists(Connection& c, const QString& name) {
    QSqlQuery& q = c.prepare(QStringLiteral("SELECT 1 FROM CTB_USUARIO WHERE NMUSUARIO = :n"));
    q.bindValue(QStringLiteral(":n"), name);
    c.exec(q);
    const bool found = q.next();
    q.finish();
    return found;
}

void add(Connection& c, const QString& name, const QString& password) {
    if (name.isEmpty() || name.size() > 40) throw Refusal(QStringLiteral("Nome de usuário inválido."));
    if (password.isEmpty()) throw Refusal(QStringLiteral("A senha não pode ser vazia."));
    Transaction tx(c);
    // Tested inside the transaction that inserts, to answer an existing name with a readable
    // refusal instead of a database error.
    if (exists(c, name)) throw Refusal(QStringLiteral("Usuário já cadastrado."));
    QSqlQuery& q =
        c.prepare(QStringLiteral("INSERT INTO CTB_USUARIO (NMUSUARIO, DSHASHSENHA, DTCRIACAO) VALUES (:n, :h, :t)"));
    q.bindValue(QStringLiteral(":n"), name);
    q.bindValue(QStringLiteral(":h"), hashPassword(password));
    q.bindValue(QStringLiteral(":t"), qlonglong(nowSeconds()));
    c.exec(q);
    tx.commit();
}

void setPassword(Connection& c, const QString& name, const QString& password) {
    if (password.isEmpty()) throw Refusal(QStringLiteral("A senha não pode ser vazia."));
    Transaction tx(c);
    if (!exists(c, name)) throw Refusal(QStringLiteral("Usuário não cadastrado."));
    QSqlQuery& q = c.prepare(QStringLiteral("UPDATE CTB_USUARIO SET DSHASHSENHA = :h WHERE NMUSUARIO = :n"));
    q.bindValue(QStringLiteral(":h"), hashPassword(password));
    q.bindValue(QStringLiteral(":n"), name);
    c.exec(q);
    // A changed password ends the user's sessions.
    QSqlQuery& d = c.prepare(QStringLiteral("DELETE FROM CTB_SESSAO WHERE NMUSUARIO = :n"));
    d.bindValue(QStringLiteral(":n"), name);
    c.exec(d);
    tx.commit();
}

}  // namespace users

namespace sessions {

void purgeExpired(Connection& c) {
    // A deadline equal to the present second counts as expired, as it does in authenticate and
    // holder; the three comparisons must stay in agreement.
    QSqlQuery& q = c.prepare(QStringLiteral("DELETE FROM CTB_SESSAO WHERE DTEXPIRA <= :now"));
    q.bindValue(QStringLiteral(":now"), qlonglong(nowSeconds()));
    c.exec(q);
}

// Returns the token, which cannot be recovered later from the stored hash. The password is checked
// before any transaction is opened, so the slow verification, and the wait for its turn, hold no
// database locks.
QString login(Connection& c, const QString& user, const QString& password, int idleSeconds, Session* out,
              const QString& address) {
    ensureSodium();
    QString stored;
    {
        QSqlQuery& q = c.prepare(QStringLiteral("SELECT DSHASHSENHA FROM CTB_USUARIO WHERE NMUSUARIO = :n"));
        q.bindValue(QStringLiteral(":n"), user);
        c.exec(q);
        if (q.next()) stored = q.value(0).toString();
        q.finish();
    }
    const QByteArray pw = password.toUtf8();
    // An unknown name is checked against a hash of the same cost, so that the time of the
    // answer does not tell which names exist.
    const QByteArray hash = stored.isEmpty() ? QByteArray(kNobodysHash) : stored.toLatin1();
    // Each check takes tens of megabytes: a burst of logins is checked a few at a time.
    static std::counting_semaphore<4> checking(4);
    // The semaphore is static, hence shared by all threads: a fifth check waits until one of four
    // ends. Nothing between acquire and release may throw or return, or that place would be lost
    // for good.
    checking.acquire();
    const int verified = crypto_pwhash_str_verify(hash.constData(), pw.constData(), pw.size());
    checking.release();
    // The empty stored hash is tested as well as the result, so that an unknown name is refused
    // whatever the substitute hash answers.
    if (verified != 0 || stored.isEmpty()) throw Unauthorized(kLoginRefused);

    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // 32 bytes become 64 hexadecimal digits, the length authenticate insists on.
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), sizeof raw).toHex());
    const int64_t now = nowSeconds();
    Transaction tx(c);
    // Expired sessions of all users are cleared at each login.
    purgeExpired(c);
    QSqlQuery& q = c.prepare(
        QStringLiteral("INSERT INTO CTB_SESSAO (DSHASHTOKEN, NMUSUARIO, DTINICIO, DTULTIMA, DSENDERECO, DTEXPIRA) "
                       "VALUES (:h, :u, :i, :i, :a, :e)"));
    q.bindValue(QStringLiteral(":h"), tokenHash(token));
    q.bindValue(QStringLiteral(":u"), user);
    q.bindValue(QStringLiteral(":i"), qlonglong(now));
    // An absent address is stored as NULL; a long one is cut to 64 characters.
    q.bindValue(QStringLiteral(":a"), address.isEmpty() ? QVariant() : QVariant(address.left(64)));
    q.bindValue(QStringLiteral(":e"), qlonglong(now + idleSeconds));
    c.exec(q);
    tx.commit();
    // Reads the new session back for its id, which the insert did not supply. It comes after the
    // commit because authenticate may open a transaction itself.
    if (out) *out = authenticate(c, token, idleSeconds);
    return token;
}

Session authenticate(Connection& c, const QString& token, int idleSeconds) {
    const QString refused = QStringLiteral("Sessão inválida ou expirada. Entre novamente.");
    // A token of the wrong length is refused without touching the database.
    if (token.size() != 64) throw Unauthorized(refused);
    const QString h = tokenHash(token);
    Session s;
    int64_t expires = 0;
    {
        QSqlQuery& q =
            c.prepare(QStringLiteral("SELECT CDSESSAO, NMUSUARIO, DTEXPIRA FROM CTB_SESSAO WHERE DSHASHTOKEN = :h"));
        q.bindValue(QStringLiteral(":h"), h);
        c.exec(q);
        if (!q.next()) {
            q.finish();
            throw Unauthorized(refused);
        }
        s.id = q.value(0).toLongLong();
        s.user = q.value(1).toString();
        expires = q.value(2).toLongLong();
        q.finish();
    }
    const int64_t now = nowSeconds();
    if (expires <= now) {
        // The deletion is committed before the refusal is thrown, since the exception would
        // otherwise leave the transaction unfinished.
        Transaction tx(c);
        QSqlQuery& d = c.prepare(QStringLiteral("DELETE FROM CTB_SESSAO WHERE CDSESSAO = :s"));
        d.bindValue(QStringLiteral(":s"), qlonglong(s.id));
        c.exec(d);
        tx.commit();
        throw Unauthorized(refused);
    }
    // The deadline moves only when it gained at least a few seconds: most calls then read
    // the session without writing it.
    const int64_t next = now + idleSeconds;
    // With a constant idleSeconds the difference is the time since the deadline last moved. For
    // 1800 seconds the threshold is min(15, 450) = 15, for 20 it is 5, and for 2 it is 1. A
    // session may thus end up to 14 seconds short of its full idle time. If idleSeconds was
    // lowered, the difference is negative and the later deadline stands.
    if (next - expires >= std::min(15, std::max(1, idleSeconds / 4))) {
        Transaction tx(c);
        // The deadline is tested again in the update because a logout or a password change may
        // have deleted the session since it was read. No row changed then means the session is
        // gone, and the call is refused.
        QSqlQuery& u =
            c.prepare(QStringLiteral("UPDATE CTB_SESSAO SET DTEXPIRA = :e, DTULTIMA = :now WHERE CDSESSAO = :s AND "
                                     "DTEXPIRA > :now"));
        u.bindValue(QStringLiteral(":e"), qlonglong(next));
        u.bindValue(QStringLiteral(":s"), qlonglong(s.id));
        u.bindValue(QStringLiteral(":now"), qlonglong(now));
        c.exec(u);
        const bool alive = u.numRowsAffected() == 1;
        tx.commit();
        if (!alive) throw Unauthorized(refused);
    }
    return s;
}

void logout(Connection& c, const Session& s) {
    Transaction tx(c);
    // The locks go in the same transaction as the session, so its batches become free at the
    // moment it ends.
    QSqlQuery& l = c.prepare(QStringLiteral("DELETE FROM CTB_BLOQLOTE WHERE CDSESSAO = :s"));
    l.bindValue(QStringLiteral(":s"), qlonglong(s.id));
    c.exec(l);
    QSqlQuery& d = c.prepare(QStringLiteral("DELETE FROM CTB_SESSAO WHERE CDSESSAO = :s"));
    d.bindValue(QStringLiteral(":s"), qlonglong(s.id));
    c.exec(d);
    tx.commit();
}

}  // namespace sessions

namespace locks {

// The join with live sessions decides what counts as held: a lock whose session has expired, or
// has no row any more, gives nothing, though its own row may still be there.
std::optional<Holder> holder(Connection& c, const QString& company, const QString& batch) {
    QSqlQuery& q = c.prepare(
        QStringLiteral("SELECT B.CDSESSAO, S.NMUSUARIO, B.DTBLOQUEIO FROM CTB_BLOQLOTE B JOIN CTB_SESSAO S ON "
                       "S.CDSESSAO = B.CDSESSAO WHERE B.CDEMPRESA = :e AND B.CDLOTE = :l AND S.DTEXPIRA > :now"));
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":l"), batch);
    q.bindValue(QStringLiteral(":now"), qlonglong(nowSeconds()));
    c.exec(q);
    std::optional<Holder> out;
    if (q.next()) out = Holder{company, batch, q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong()};
    q.finish();
    return out;
}

std::string heldByJson(const Holder& h) {
    JsonWriter w;
    w.beginObject();
    w.key("heldBy");
    w.beginObject();
    w.key("company");
    w.string(h.company);
    w.key("batch");
    w.string(h.batch);
    w.key("user");
    w.string(h.user);
    w.key("since");
    // Written in UTC with a trailing Z, so 0 becomes "1970-01-01T00:00:00Z".
    w.string(QDateTime::fromSecsSinceEpoch(h.since, Qt::UTC).toString(Qt::ISODate));
    w.endObject();
    w.endObject();
    return w.take();
}

void refuseHeld(const Holder& h, const QString& message) { throw Refusal(message, heldByJson(h)); }

// Runs inside the caller's write transaction.
QString acquire(Connection& c, const Session& s, const QString& company, const QString& batch) {
    // Success returns the batch code and a held batch returns kHeld, so callers must compare the
    // text. Asking again for a lock the session already has succeeds and keeps its original time.
    const auto current = holder(c, company, batch);
    if (current && current->session == s.id) return batch;
    if (current) return QString::fromLatin1(kHeld);
    // A lock left by an expired session is free: its session goes, and the lock with it.
    forget(c, company, batch);
    // A lock taken meanwhile by a session this transaction cannot see yet: under serializable
    // the engine fails the transaction (and the call is run again), otherwise nothing is
    // inserted and the batch is held.
    QSqlQuery& q = c.prepare(
        QStringLiteral("INSERT INTO CTB_BLOQLOTE (CDEMPRESA, CDLOTE, CDSESSAO, DTBLOQUEIO) VALUES (:e, :l, :s, :t) "
                       "ON CONFLICT (CDEMPRESA, CDLOTE) DO NOTHING"));
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":l"), batch);
    q.bindValue(QStringLiteral(":s"), qlonglong(s.id));
    q.bindValue(QStringLiteral(":t"), qlonglong(nowSeconds()));
    c.exec(q);
    // ON CONFLICT DO NOTHING reports no error, so the count of inserted rows is what tells a lock
    // won from one lost.
    return q.numRowsAffected() == 1 ? batch : QString::fromLatin1(kHeld);
}

// Deletes the lock whoever holds it; a caller must first have established that no other live
// session does.
void forget(Connection& c, const QString& company, const QString& batch) {
    QSqlQuery& d = c.prepare(QStringLiteral("DELETE FROM CTB_BLOQLOTE WHERE CDEMPRESA = :e AND CDLOTE = :l"));
    d.bindValue(QStringLiteral(":e"), company);
    d.bindValue(QStringLiteral(":l"), batch);
    c.exec(d);
}

// Moves a lock along when its batch changes company or code, keeping its session and time. The
// target key is cleared first because a pair of company and batch can have just one lock row. The
// two pairs must differ: with equal ones the lock itself would be deleted and nothing left to
// update. A batch without a lock passes through unchanged.
void follow(Connection& c, const QString& company, const QString& batch, const QString& toCompany,
            const QString& toBatch) {
    forget(c, toCompany, toBatch);  // a dead session's: a live other's was refused before
    QSqlQuery& u = c.prepare(
        QStringLiteral("UPDATE CTB_BLOQLOTE SET CDEMPRESA = :e2, CDLOTE = :l2 WHERE CDEMPRESA = :e AND CDLOTE = :l"));
    u.bindValue(QStringLiteral(":e2"), toCompany);
    u.bindValue(QStringLiteral(":l2"), toBatch);
    u.bindValue(QStringLiteral(":e"), company);
    u.bindValue(QStringLiteral(":l"), batch);
    c.exec(u);
}

}  // namespace locks
}  // namespace ctb::server
