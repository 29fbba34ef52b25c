/*
 * Prepares a SQLite demo database on disk and serves it from a background thread of the same
 * process. start() settles the folder, migrates the database, loads the demo data into a new one,
 * then binds the server and hands its run loop to the thread. The port is known only after that,
 * so useInSettings() has to follow a successful start().
 */
#include "DemoServer.h"
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <thread>
#include "platform/Settings.h"
#include "server/AppServer.h"
#include "server/Database.h"
#include "server/Import.h"
#include "server/Schema.h"

namespace ctb::desktop {

struct DemoServer::Impl {
    QString path;
    std::unique_ptr<server::AppServer> server;
    std::thread serving;
};

DemoServer::DemoServer() : d_(std::make_unique<Impl>()) {}

// The thread works on a raw pointer to the server, so it must be joined before Impl frees that
// server. Destroying a std::thread that is still joinable would also end the process.
DemoServer::~DemoServer() {
    if (d_->server) {
        d_->server->stop();
        if (d_->serving.joinable()) d_->serving.join();
    }
}

bool DemoServer::start(QString& error, const QString& folder) {
    QString dir = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : folder;
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/ctb12100");
    QDir().mkpath(dir);
    // The demo's folder and database are the user's own: nobody else on the machine reads them.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    d_->path = dir + QStringLiteral("/demo.sqlite");
    if (QFile::exists(d_->path)) QFile::setPermissions(d_->path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const server::Dsn dsn = server::Dsn::parse(QStringLiteral("sqlite:") + d_->path);
    try {
        // Taken before open(), because SQLite creates a missing file on opening and the demo data
        // would then not be loaded.
        const bool fresh = !QFile::exists(d_->path);
        server::ConnectionFactory factory(dsn);
        auto c = factory.open();
        server::migrate(*c);
        if (fresh) server::loadDemo(*c, QStringLiteral(CTB_DEMO_DIR));
    } catch (const std::exception& e) {
        // A half-made database would be taken as made on the next start.
        QFile::remove(d_->path);
        error = QStringLiteral("Banco de demonstração: ") + QString::fromUtf8(e.what());
        return false;
    }
    server::ServeOptions options;
    // Port 0 lets the system pick a free port; port() tells which one.
    options.port = 0;
    options.log = nullptr;
    d_->server = std::make_unique<server::AppServer>(dsn, options);
    // Binding before the thread starts lets start() report a failure to its caller.
    if (!d_->server->bind()) {
        d_->server.reset();
        error = QStringLiteral("O servidor de demonstração não conseguiu abrir uma porta local.");
        return false;
    }
    d_->serving = std::thread([s = d_->server.get()] { s->run(); });
    return true;
}

int DemoServer::port() const { return d_->server ? d_->server->port() : 0; }

QString DemoServer::databasePath() const { return d_->path; }

QString DemoServer::dsn() const { return QStringLiteral("sqlite:") + d_->path; }

void DemoServer::useInSettings() const {
    Settings::instance().setWebUrl(QStringLiteral("127.0.0.1"));
    Settings::instance().setWebPort(port());
    Settings::instance().setOperador(user());
}

}  // namespace ctb::desktop
