#pragma once
#include <QString>
#include <memory>

#include "server/Dsn.h"
#include "server/Errors.h"

class QSqlDatabase;
class QSqlError;

namespace ctb::server {

// Everything that differs between SQLite and PostgreSQL. The rest of the storage layer writes
// portable SQL and asks this interface for the pieces that are not.
class Dialect {
public:
    virtual ~Dialect() = default;
    virtual Engine engine() const = 0;
    virtual QString driverName() const = 0;
    virtual QString migrationFolder() const = 0;  // engine-only migration files

    // Type placeholders of the schema files: {DATE}, {MONEY}, {ID}.
    virtual QString expandSchema(QString sql) const = 0;
    // Run once on every new connection.
    virtual void prepareConnection(QSqlDatabase& db) const = 0;

    // Starts a write transaction that can see no concurrent change it would miss.
    virtual QString beginWrite() const = 0;
    virtual QString beginRead() const = 0;
    // Starts a write transaction whose callers queue on a row lock taken with forUpdate() (a
    // counter, a batch's header): each statement then sees what the one before them committed.
    virtual QString beginQueued() const = 0;
    virtual QString forUpdate() const = 0;

    // SQL expression giving an amount column as integer cents; and one giving the stored
    // amount from an integer-cents parameter.
    virtual QString cents(const QString& column) const = 0;
    virtual QString fromCents(const QString& param) const = 0;
    // SQL expression giving a date column as "YYYY-MM-DD" text.
    virtual QString dateText(const QString& column) const = 0;
    // SQL expression giving a text column holding only digits as an integer, NULL otherwise.
    virtual QString digitsAsInteger(const QString& column) const = 0;

    // A text column compared and ordered character by character, whatever the collation.
    virtual QString binaryText(const QString& column) const = 0;
    // SQL condition: the text `needle` occurs inside the text `haystack`.
    virtual QString contains(const QString& haystack, const QString& needle) const = 0;

    // A statement answering the name of the open transaction's snapshot, for other connections
    // to read in (empty where the engine shares none), and the statement that reads a
    // connection's new transaction in the snapshot of that name (checked by the caller).
    virtual QString exportSnapshot() const = 0;
    virtual QString useSnapshot(const QString& name) const = 0;

    virtual DbErrorClass classify(const QSqlError& error) const = 0;

    static std::unique_ptr<Dialect> create(Engine engine);
};

}  // namespace ctb::server
