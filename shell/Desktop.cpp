/*
 * Runs the client from start to exit code. Settings and command line are read first; then either
 * the embedded demo server starts or the login dialog asks for an account, and both paths fill the
 * same credentials. These go into the module environment along with the database connection, if
 * there is one. After the event loop ends, the window, the module, the environment and the backend
 * are let go in that order.
 */
#include "Desktop.h"
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include "CTB12100/Pkg_Ctb12100.h"
#include "DemoServer.h"
#include "LoginDialog.h"
#include "MainWindow.h"
#include "platform/Settings.h"
#include "platform/form/Application.h"
#include "platform/net/NetConnection.h"
#include "platform/qt/QtBackend.h"
#include "platform/query/DbConnection.h"

namespace ctb::desktop {

namespace {

// Who the windows' server connections log in as. Held in memory for the session only.
struct Credentials {
    QString user;
    QString password;
};

}  // namespace

int runDesktop(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ctb12100"));
    QApplication::setApplicationDisplayName(QStringLiteral("Contabilidade"));
    QStringList rest = Settings::instance().load(qapp.arguments().mid(1));
    bool demo = false;
    for (const QString& a : rest) {
        if (a == u"--demo") demo = true;
        else std::fprintf(stderr, "ctb12100: option ignored by the desktop client: %s\n", qPrintable(a));
    }

    qt::QtBackend backend;
    form::app().setBackend(&backend);
    registerModuleScreens();

    // Shared with the login callback below, which can be called long after it is set: its copy of
    // the pointer keeps the credentials alive.
    auto credentials = std::make_shared<Credentials>();
    // Declared outside the branch so that the demo server runs until the function returns, after
    // the window and the environment are gone.
    std::unique_ptr<DemoServer> demoServer;
    QString dsn = Settings::instance().databaseDsn();
    if (demo) {
        demoServer = std::make_unique<DemoServer>();
        QString error;
        if (!demoServer->start(error)) {
            QMessageBox::critical(nullptr, QStringLiteral("Contabilidade"), error);
            form::app().setBackend(nullptr);
            return 1;
        }
        demoServer->useInSettings();
        credentials->user = credentials->password = DemoServer::user();
        dsn = demoServer->dsn();
    } else {
        LoginDialog login;
        if (login.exec() != QDialog::Accepted) {
            form::app().setBackend(nullptr);
            return 0;
        }
        credentials->user = login.user();
        credentials->password = login.password();
    }

    ModuleEnvironment env;
    if (!dsn.isEmpty()) {
        try {
            // A failure here only warns: env.db keeps its initial value and the window opens all
            // the same.
            env.db = DbConnection::open(dsn);
        } catch (const std::exception& e) {
            QMessageBox::warning(nullptr, QStringLiteral("Contabilidade"),
                                 QStringLiteral("Banco de dados indisponível: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    env.login = [credentials](NetConnection& net) { return net.login(credentials->user, credentials->password); };
    setModuleEnvironment(std::move(env));

    int code = 0;
    {
        // The inner block destroys the window while the backend it was given is still set.
        MainWindow window(backend);
        window.show();
        window.activateWindow();
        code = qapp.exec();
    }
    releaseModule();
    setModuleEnvironment({});
    form::app().setBackend(nullptr);
    return code;
}

}  // namespace ctb::desktop
