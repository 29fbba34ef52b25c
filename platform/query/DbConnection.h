#pragma once
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include "records/Abandon.h"

namespace ctb {

// A database failure of the client's look-ups (connection or statement), with a text fit to
// show.
class QueryError : public Failure {
public:
    using Failure::Failure;
};

// The client's read-only connection to the database, from a DSN:
//   sqlite:PATH                                   the file must exist; opened read-only
//   postgresql://USER[:PASSWORD]@HOST[:PORT]/DB   also postgres://; query items sslmode,
//                                                 connect_timeout and role are understood
// On PostgreSQL the session is made read-only and takes the read-only role (role= in the DSN,
// ctb_leitura unless given): the client reads with no more rights than that role has, whoever
// the DSN's user is.
class DbConnection {
public:
    enum class Engine { SQLite, PostgreSQL, MSSQL };

    // Throws QueryError when the DSN cannot be used or the database refuses the connection.
    static std::shared_ptr<DbConnection> open(const QString& dsn);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    Engine engine() const { return engine_; }
    QSqlDatabase database() const;
    const QString& role() const { return role_; }  // PostgreSQL: the role the session took
    // The DSN without its password, for messages.
    const QString& displayName() const { return display_; }

    static constexpr const char* kDefaultReadRole = "ctb_leitura";

private:
    DbConnection() = default;
    QString name_;
    Engine engine_ = Engine::SQLite;
    QString role_;
    QString display_;
};

}  // namespace ctb
