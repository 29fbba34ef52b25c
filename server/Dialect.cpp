#include "server/Dialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace ctb::server {
namespace {

// The system's SQLite is built without lookaside memory, so that its statistics of memory in
// use take one lock of the process at nearly every allocation: connections at work on two
// threads (a release and the read that links it) queue on it. Nothing reads the statistics.
// It must come before SQLite's first use, hence at load time.
[[maybe_unused]] const int kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

class SqliteDialect final : public Dialect {
public:
    Engine engine() const override { return Engine::Sqlite; }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }
    QString migrationFolder() const override { return QStringLiteral("sqlite"); }

    // Amounts as INTEGER cents: SQLite's sums of integers are exact, of REALs they are not.
    QString expandSchema(QString sql) const override {
        sql.replace(QLatin1String("{DATE}"), QLatin1String("VARCHAR(10)"));
        sql.replace(QLatin1String("{MONEY}"), QLatin1String("INTEGER"));
        sql.replace(QLatin1String("{ID}"), QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT"));
        sql.replace(QLatin1String("{BYTES}"), QLatin1String("BLOB"));
        return sql;
    }

    void prepareConnection(QSqlDatabase& db) const override {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // A release or reversal of a big batch touches a few hundred megabytes of ledger and
        // index pages in one transaction: with the default cache of two megabytes the pages
        // are spilled to the log and read back over and over. The cache grows only as pages
        // are used; temporary b-trees (window buffers, sorts) stay in memory.
        q.exec(QStringLiteral("PRAGMA cache_size = -65536"));
        q.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    }

    // IMMEDIATE takes the write lock at once: two deferred writers would deadlock on upgrade.
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString beginRead() const override { return QStringLiteral("BEGIN"); }
    QString beginQueued() const override { return beginWrite(); }
    QString forUpdate() const override { return {}; }

    QString cents(const QString& column) const override { return column; }
    QString fromCents(const QString& param) const override { return param; }
    QString dateText(const QString& column) const override { return column; }
    QString digitsAsInteger(const QString& c) const override {
        return QStringLiteral("(CASE WHEN %1 <> '' AND %1 NOT GLOB '*[^0-9]*' THEN CAST(%1 AS INTEGER) END)").arg(c);
    }

    QString binaryText(const QString& column) const override { return column; }
    QString contains(const QString& h, const QString& n) const override {
        return QStringLiteral("instr(%1, %2) > 0").arg(h, n);
    }
    QString exportSnapshot() const override { return {}; }
    QString useSnapshot(const QString&) const override { return {}; }

    DbErrorClass classify(const QSqlError& e) const override {
        const QString code = e.nativeErrorCode();
        const int primary = code.toInt() & 0xff;
        if (primary == 5 || primary == 6) return DbErrorClass::Retryable;  // BUSY, LOCKED
        if (code == QLatin1String("2067") || code == QLatin1String("1555")) return DbErrorClass::UniqueViolation;
        if (code == QLatin1String("787")) return DbErrorClass::ForeignKeyViolation;
        const QString text = e.databaseText();
        if (text.contains(QLatin1String("UNIQUE constraint"))) return DbErrorClass::UniqueViolation;
        if (text.contains(QLatin1String("FOREIGN KEY constraint"))) return DbErrorClass::ForeignKeyViolation;
        if (text.contains(QLatin1String("database is locked"))) return DbErrorClass::Retryable;
        if (e.type() == QSqlError::ConnectionError) return DbErrorClass::Connection;
        return DbErrorClass::Other;
    }
};

class PostgresDialect final : public Dialect {
public:
    Engine engine() const override { return Engine::Postgres; }
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    QString migrationFolder() const override { return QStringLiteral("postgresql"); }

    QString expandSchema(QString sql) const override {
        sql.replace(QLatin1String("{DATE}"), QLatin1String("DATE"));
        sql.replace(QLatin1String("{MONEY}"), QLatin1String("NUMERIC(15,2)"));
        sql.replace(QLatin1String("{ID}"), QLatin1String("BIGSERIAL PRIMARY KEY"));
        sql.replace(QLatin1String("{BYTES}"), QLatin1String("BYTEA"));
        return sql;
    }

    void prepareConnection(QSqlDatabase& db) const override {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages = warning"));
        q.exec(QStringLiteral("SET DateStyle = ISO"));
    }

    // Serializable: a concurrent change that would make this one wrong fails it with 40001,
    // and the request is run again from the start.
    QString beginWrite() const override { return QStringLiteral("BEGIN ISOLATION LEVEL SERIALIZABLE"); }
    QString beginRead() const override { return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    // Under serializable a snapshot is taken before the lock wait, so waiters would only fail.
    QString beginQueued() const override { return QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"); }
    QString forUpdate() const override { return QStringLiteral(" FOR UPDATE"); }

    QString cents(const QString& column) const override {
        return QStringLiteral("CAST(%1 * 100 AS BIGINT)").arg(column);
    }
    QString fromCents(const QString& param) const override {
        return QStringLiteral("(CAST(%1 AS BIGINT) / 100.0)").arg(param);
    }
    QString dateText(const QString& column) const override {
        return QStringLiteral("TO_CHAR(%1, 'YYYY-MM-DD')").arg(column);
    }
    QString digitsAsInteger(const QString& c) const override {
        return QStringLiteral("(CASE WHEN %1 ~ '^[0-9]{1,18}$' THEN CAST(%1 AS BIGINT) END)").arg(c);
    }

    QString binaryText(const QString& column) const override { return column + QStringLiteral(" COLLATE \"C\""); }
    QString contains(const QString& h, const QString& n) const override {
        return QStringLiteral("strpos(%1, %2) > 0").arg(h, n);
    }
    QString exportSnapshot() const override { return QStringLiteral("SELECT pg_export_snapshot()"); }
    QString useSnapshot(const QString& name) const override {
        return QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(name);
    }

    DbErrorClass classify(const QSqlError& e) const override {
        const QString state = e.nativeErrorCode();
        if (state == QLatin1String("40001") || state == QLatin1String("40P01")) return DbErrorClass::Retryable;
        if (state == QLatin1String("23505")) return DbErrorClass::UniqueViolation;
        if (state == QLatin1String("23503")) return DbErrorClass::ForeignKeyViolation;
        if (state.startsWith(QLatin1String("08")) || e.type() == QSqlError::ConnectionError)
            return DbErrorClass::Connection;
        return DbErrorClass::Other;
    }
};

}  // namespace

std::unique_ptr<Dialect> Dialect::create(Engine engine) {
    if (engine == Engine::Postgres) return std::make_unique<PostgresDialect>();
    return std::make_unique<SqliteDialect>();
}

}  // namespace ctb::server
