#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "server/Dialect.h"
#include "server/Dsn.h"

namespace ctb::server {

// One database connection, used by one thread only (QtSql's rule). Prepared statements are
// kept by their SQL text, so a hot method prepares its statements once per connection.
class Connection {
public:
    Connection(const Dsn& dsn, std::shared_ptr<const Dialect> dialect);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const Dialect& dialect() const { return *dialect_; }
    QSqlDatabase& db() { return db_; }

    // A prepared statement for sql, reused across calls; bind values, then exec().
    QSqlQuery& prepare(const QString& sql);
    // Runs a statement without parameters.
    void exec(const QString& sql);
    // Runs a prepared statement; throws DatabaseError with the engine's error class.
    void exec(QSqlQuery& query);
    [[noreturn]] void fail(const QSqlError& error, const QString& sql);

    // A new connection to the same database, for the calling thread to use.
    std::unique_ptr<Connection> sibling() const { return std::make_unique<Connection>(dsn_, dialect_); }

private:
    Dsn dsn_;
    std::shared_ptr<const Dialect> dialect_;
    QString name_;
    QSqlDatabase db_;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements_;
};

// Rolls back unless committed. Writes and multi-statement reads run inside one.
class Transaction {
public:
    enum class Kind { Write, Read, Queued };
    explicit Transaction(Connection& c, Kind kind = Kind::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& c_;
    bool open_ = false;
};

// Opens connections to one database; each thread gets its own connection on first use.
class ConnectionFactory {
public:
    explicit ConnectionFactory(const Dsn& dsn);
    const Dsn& dsn() const { return dsn_; }
    const Dialect& dialect() const { return *dialect_; }
    std::unique_ptr<Connection> open() const;
    Connection& forThisThread();  // owned by the thread, closed when it ends
    void closeForThisThread();    // before the database goes away under the thread

private:
    Dsn dsn_;
    std::shared_ptr<const Dialect> dialect_;
    uint64_t id_;  // a later factory may reuse this one's address
};

}  // namespace ctb::server
