#pragma once
#include <QString>
#include <memory>

namespace ctb::desktop {

// The embedded demo: a SQLite demo database created once in the user's data folder (or in
// `folder`), and the application server serving it inside this process on a free loopback port
// until the object goes.
class DemoServer {
public:
    DemoServer();
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // False with `error` set when the database cannot be made or the port not bound.
    bool start(QString& error, const QString& folder = {});
    int port() const;
    QString databasePath() const;
    QString dsn() const;  // for the client's look-ups
    // Points the settings at this server, with the demo data set's own user as the operator.
    void useInSettings() const;
    // That user; its password is its name.
    static QString user() { return QStringLiteral("demo"); }

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace ctb::desktop
