#pragma once
#include <QString>

namespace ctb::server {

enum class Engine { Sqlite, Postgres };

// "sqlite:PATH" or a PostgreSQL URI "postgresql://user[:password]@host[:port]/db".
struct Dsn {
    Engine engine = Engine::Sqlite;
    QString path;  // SQLite file
    QString host, user, password, database;
    int port = 5432;
    QString options;  // QPSQL connect options from the URI's query ("sslmode=require")

    static Dsn parse(const QString& text);  // throws std::invalid_argument
    QString display() const;                // without the password
};

}  // namespace ctb::server
