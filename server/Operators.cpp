/*
 * Lists locks, sessions and audit events as CSV, and lets an operator release one lock or end one
 * session. Each listing runs in a read transaction and writes its header line even when no row
 * follows. The two changes first read who held what, then record it in the audit trail and remove
 * it in one transaction, so that the change and its record are committed together. When there is
 * nothing to release or end they return false before writing anything.
 */
#include "server/Operators.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <string>
#include <vector>

#include "server/Csv.h"
#include "server/Database.h"
#include "server/Rows.h"
#include "server/Sessions.h"

namespace ctb::server::operators {
namespace {

// The line is built whole before it goes to the stream, each field passing through csvField() as
// UTF-8.
void writeLine(std::ostream& out, const QStringList& fields) {
    std::string line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        csvField(line, fields[i].toStdString());
    }
    line += '\n';
    out << line;
}

struct HeldLock {
    QString company, batch, user;
    int64_t since = 0;
};

// The locks of one session, with its user.
std::vector<HeldLock> locksOf(Connection& c, int64_t session) {
    // The user name comes from the session's row, so endSession() has to call this before it
    // deletes either table's rows.
    QSqlQuery& q = c.prepare(
        QStringLiteral("SELECT B.CDEMPRESA, B.CDLOTE, S.NMUSUARIO, B.DTBLOQUEIO FROM CTB_BLOQLOTE B JOIN CTB_SESSAO S "
                       "ON S.CDSESSAO = B.CDSESSAO WHERE B.CDSESSAO = :s ORDER BY B.CDEMPRESA, B.CDLOTE"));
    q.bindValue(QStringLiteral(":s"), qlonglong(session));
    c.exec(q);
    std::vector<HeldLock> out;
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toLongLong()});
    q.finish();
    return out;
}

// The two-argument arg() fills user and time in one pass, so a user name that itself contains "%3"
// is left as it is.
QString lockDetail(int64_t session, const HeldLock& l) {
    return QStringLiteral("sessao=%1;usuario=%2;desde=%3").arg(session).arg(l.user, localTime(l.since));
}

}  // namespace

// Qt's ISO text shows no offset for a plain local time, so the value is first tied to the offset
// in force at that very moment. Where local time is three hours behind UTC, 0 gives
// "1969-12-31T21:00:00-03:00".
QString localTime(int64_t secondsSinceEpoch) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

void writeLocks(Connection& c, std::ostream& out) {
    Transaction tx(c, Transaction::Kind::Read);
    QSqlQuery& q = c.prepare(
        QStringLiteral("SELECT B.CDEMPRESA, B.CDLOTE, S.NMUSUARIO, B.DTBLOQUEIO, B.CDSESSAO, S.DTEXPIRA FROM "
                       "CTB_BLOQLOTE B JOIN CTB_SESSAO S ON S.CDSESSAO = B.CDSESSAO ORDER BY B.CDEMPRESA, B.CDLOTE"));
    c.exec(q);
    // Taken once, so that all rows are judged live or expired against the same moment. A lock
    // whose session has expired is still listed, with "no" in the last column.
    const int64_t now = nowSeconds();
    writeLine(out, {QStringLiteral("company"), QStringLiteral("batch"), QStringLiteral("user"), QStringLiteral("since"),
                    QStringLiteral("session"), QStringLiteral("live")});
    while (q.next())
        writeLine(out, {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        localTime(q.value(3).toLongLong()), q.value(4).toString(),
                        q.value(5).toLongLong() > now ? QStringLiteral("yes") : QStringLiteral("no")});
    q.finish();
    tx.commit();
}

// Ends the lock on one batch, whoever holds it and whether or not that session has expired; the
// session's other locks are not touched. The holder and the start time are read before
// locks::forget(), because the audit detail needs them.
bool releaseLock(Connection& c, const QString& company, const QString& batch, const QString& by) {
    Transaction tx(c);
    QSqlQuery& q = c.prepare(
        QStringLiteral("SELECT B.CDSESSAO, S.NMUSUARIO, B.DTBLOQUEIO FROM CTB_BLOQLOTE B JOIN CTB_SESSAO S ON "
                       "S.CDSESSAO = B.CDSESSAO WHERE B.CDEMPRESA = :e AND B.CDLOTE = :l"));
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":l"), batch);
    c.exec(q);
    if (!q.next()) {
        q.finish();
        return false;
    }
    const int64_t session = q.value(0).toLongLong();
    // Copied out before finish(), after which the query no longer has a row to read.
    const HeldLock lock{company, batch, q.value(1).toString(), q.value(2).toLongLong()};
    q.finish();
    locks::forget(c, company, batch);
    auditBatch(c, by, "locks release", {company, batch}, QStringLiteral("CTB_BLOQLOTE"), QStringLiteral("release"),
               company + QLatin1Char('/') + batch, lockDetail(session, lock));
    tx.commit();
    return true;
}

void writeSessions(Connection& c, std::ostream& out) {
    Transaction tx(c, Transaction::Kind::Read);
    QSqlQuery& q =
        c.prepare(QStringLiteral("SELECT CDSESSAO, NMUSUARIO, DTINICIO, DTULTIMA, DSENDERECO, DTEXPIRA FROM CTB_SESSAO "
                                 "WHERE DTEXPIRA > :now ORDER BY CDSESSAO"));
    q.bindValue(QStringLiteral(":now"), qlonglong(nowSeconds()));
    c.exec(q);
    writeLine(out, {QStringLiteral("id"), QStringLiteral("user"), QStringLiteral("since"), QStringLiteral("last_call"),
                    QStringLiteral("address"), QStringLiteral("expires")});
    while (q.next()) {
        // A session without a recorded last call gets an empty field; converted to a number, the
        // null would read as 0 and show a date in 1970.
        const QVariant last = q.value(3);
        writeLine(out, {q.value(0).toString(), q.value(1).toString(), localTime(q.value(2).toLongLong()),
                        last.isNull() ? QString() : localTime(last.toLongLong()), q.value(4).toString(),
                        localTime(q.value(5).toLongLong())});
    }
    q.finish();
    tx.commit();
}

// Only a session that has not expired can be ended, the same ones writeSessions() lists; an
// unknown or expired number returns false.
bool endSession(Connection& c, int64_t id, const QString& by) {
    Transaction tx(c);
    QSqlQuery& q =
        c.prepare(QStringLiteral("SELECT NMUSUARIO, DTINICIO FROM CTB_SESSAO WHERE CDSESSAO = :s AND DTEXPIRA > :now"));
    q.bindValue(QStringLiteral(":s"), qlonglong(id));
    q.bindValue(QStringLiteral(":now"), qlonglong(nowSeconds()));
    c.exec(q);
    if (!q.next()) {
        q.finish();
        return false;
    }
    const QString user = q.value(0).toString();
    const int64_t since = q.value(1).toLongLong();
    q.finish();
    // Each batch it held shows in that batch's history as a lock ended by the operator.
    const std::vector<HeldLock> held = locksOf(c, id);
    for (const HeldLock& l : held)
        auditBatch(c, by, "sessions end", {l.company, l.batch}, QStringLiteral("CTB_BLOQLOTE"),
                   QStringLiteral("release"), l.company + QLatin1Char('/') + l.batch, lockDetail(id, l));
    // The locks go before the session row they point to. The listings join the two tables, so a
    // lock left without its session would not appear in writeLocks().
    for (const char* sql :
         {"DELETE FROM CTB_BLOQLOTE WHERE CDSESSAO = :s", "DELETE FROM CTB_SESSAO WHERE CDSESSAO = :s"}) {
        QSqlQuery& d = c.prepare(QString::fromLatin1(sql));
        d.bindValue(QStringLiteral(":s"), qlonglong(id));
        c.exec(d);
    }
    // One more event for the session itself, with the number of batches it held.
    audit(c, by, "sessions end", QStringLiteral("CTB_SESSAO"), QStringLiteral("end"), QString::number(id),
          QStringLiteral("usuario=%1;desde=%2;lotes=%3").arg(user, localTime(since)).arg(held.size()));
    tx.commit();
    return true;
}

// Each filter that is set adds one condition: a company and a time give "WHERE CDEMPRESA = :e AND
// DTEVENTO >= :t". An empty text, or a time of 0 or less, leaves its column unrestricted, and with
// no filter the whole table is read.
void readAudit(Connection& c, const AuditFilter& f, const std::function<void(const AuditEvent&)>& each) {
    QStringList where;
    if (!f.company.isEmpty()) where << QStringLiteral("CDEMPRESA = :e");
    if (!f.batch.isEmpty()) where << QStringLiteral("CDLOTE = :l");
    if (f.since > 0) where << QStringLiteral("DTEVENTO >= :t");
    QString sql = QStringLiteral(
        "SELECT DTEVENTO, NMUSUARIO, NMMETODO, CDEMPRESA, CDLOTE, NMTABELA, DSOPERACAO, DSCHAVE, DSDETALHE "
        "FROM CTB_AUDITORIA");
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY CDAUDITORIA");
    Transaction tx(c, Transaction::Kind::Read);
    QSqlQuery& q = c.prepare(sql);
    // These tests must stay the same as those that built the text, so that each placeholder in it
    // gets its value and no value is bound to one that is not there.
    if (!f.company.isEmpty()) q.bindValue(QStringLiteral(":e"), f.company);
    if (!f.batch.isEmpty()) q.bindValue(QStringLiteral(":l"), f.batch);
    if (f.since > 0) q.bindValue(QStringLiteral(":t"), qlonglong(f.since));
    c.exec(q);
    // One event object is refilled for each row, so a callback that wants to keep an event must
    // copy it. The callback runs while the query and the transaction are still open.
    AuditEvent e;
    while (q.next()) {
        e.when = q.value(0).toLongLong();
        e.user = q.value(1).toString();
        e.method = q.value(2).toString();
        e.company = q.value(3).toString();
        e.batch = q.value(4).toString();
        e.table = q.value(5).toString();
        e.operation = q.value(6).toString();
        e.key = q.value(7).toString();
        e.detail = q.value(8).toString();
        each(e);
    }
    q.finish();
    tx.commit();
}

void writeAudit(Connection& c, const AuditFilter& f, std::ostream& out) {
    writeLine(out, {QStringLiteral("when"), QStringLiteral("user"), QStringLiteral("method"), QStringLiteral("company"),
                    QStringLiteral("batch"), QStringLiteral("table"), QStringLiteral("operation"),
                    QStringLiteral("key"), QStringLiteral("detail")});
    // Rows are written as they are read, so a long trail is not gathered in memory here.
    readAudit(c, f, [&](const AuditEvent& e) {
        writeLine(out,
                  {localTime(e.when), e.user, e.method, e.company, e.batch, e.table, e.operation, e.key, e.detail});
    });
}

}  // namespace ctb::server::operators
