/*
 * Brings a database up to date by running numbered SQL scripts held as Qt resources. The scripts
 * are collected into a map sorted by number, and the table CTB_VERSAO records each number applied,
 * so a later run takes up after the highest one there. Each version has its own transaction, in
 * which its scripts run statement by statement and its number is recorded last.
 */
#include "server/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <map>

#include "server/Database.h"
#include "server/LedgerChain.h"

// Stands outside the namespaces because Q_INIT_RESOURCE cannot be used inside one.
static void initDbResources() { Q_INIT_RESOURCE(ctb_db); }

namespace ctb::server {
namespace {

struct Version {
    QString common, engine;  // resource paths, either may be empty
};

// With a null dialect only the common folder is read, so a number found only in an engine's folder
// is absent from the map.
std::map<int, Version> availableVersions(const Dialect* dialect) {
    initDbResources();
    std::map<int, Version> out;
    auto scan = [&](const QString& folder, bool engineOnly) {
        const QDir dir(QStringLiteral(":/db/migrations/") + folder);
        for (const QString& f : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
            // The first four characters are the number: "0013_x.sql" gives 13. A name that does
            // not start with four digits gives 0 and is skipped.
            const int n = f.left(4).toInt();
            if (n <= 0) continue;
            // Two files of one number (say, from two branches merged) would hide one of them.
            QString& slot = engineOnly ? out[n].engine : out[n].common;
            if (!slot.isEmpty())
                throw std::runtime_error("two migrations numbered " + std::to_string(n) + " in " +
                                         folder.toStdString());
            slot = dir.filePath(f);
        }
    };
    scan(QStringLiteral("common"), false);
    if (dialect) scan(dialect->migrationFolder(), true);
    return out;
}

QString readResource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing migration " + path.toStdString());
    return QString::fromUtf8(f.readAll());
}

// The version that gave the ledger's links the tables they are written to now: the entries not
// linked yet (a ledger from before the chain started, at 10) are linked in its transaction,
// which SQL alone cannot do. A database that went through 10 has none left.
constexpr int kLedgerLinksVersion = 13;

void ensureVersionTable(Connection& c) {
    c.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS CTB_VERSAO (NRVERSAO INTEGER NOT NULL "
                       "PRIMARY KEY, DTAPLICACAO BIGINT NOT NULL)"));
}

}  // namespace

// A statement ends only where a line ends in ";", so "A;\nB" gives "A" and "B", while "A; B;" on
// one line stays a single statement. Between "$$" marks semicolons, blank lines and "--" lines are
// kept as they are, so a function body stays whole.
QStringList splitStatements(const QString& script) {
    QStringList out;
    QString current;
    bool inDollar = false;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!inDollar && (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))) continue;
        current += line + QLatin1Char('\n');
        // A line that both opens and closes a "$$" body counts two and leaves the state alone.
        if (line.count(QLatin1String("$$")) % 2 == 1) inDollar = !inDollar;
        if (!inDollar && trimmed.endsWith(QLatin1Char(';'))) {
            current = current.trimmed();
            current.chop(1);
            out << current;
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}

int schemaVersion(Connection& c) {
    ensureVersionTable(c);
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("SELECT MAX(NRVERSAO) FROM CTB_VERSAO"))) c.fail(q.lastError(), q.lastQuery());
    // MAX over an empty table yields one row holding NULL, which toInt() turns into 0.
    return q.next() ? q.value(0).toInt() : 0;
}

int latestSchemaVersion() {
    const auto v = availableVersions(nullptr);
    return v.empty() ? 0 : v.rbegin()->first;
}

int migrate(Connection& c, int upTo) {
    int current = schemaVersion(c);
    for (const auto& [n, files] : availableVersions(&c.dialect())) {
        if (n <= current) continue;
        if (n > upTo) break;
        Transaction tx(c);
        // The common script goes first, so the engine's script can build on its tables.
        for (const QString& path : {files.common, files.engine}) {
            if (path.isEmpty()) continue;
            const QString script = c.dialect().expandSchema(readResource(path));
            for (const QString& statement : splitStatements(script)) c.exec(statement);
        }
        if (n == kLedgerLinksVersion) chain::chainExisting(c);
        QSqlQuery& q = c.prepare(QStringLiteral("INSERT INTO CTB_VERSAO (NRVERSAO, DTAPLICACAO) VALUES (:v, :t)"));
        q.bindValue(QStringLiteral(":v"), n);
        q.bindValue(QStringLiteral(":t"), qlonglong(QDateTime::currentSecsSinceEpoch()));
        c.exec(q);
        tx.commit();
        current = n;
    }
    return current;
}

}  // namespace ctb::server
