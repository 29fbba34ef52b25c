/*
 * Runs a scenario file without a display, or hands over to the desktop client when that is built
 * in and neither a script nor help was asked for. The settings take their own arguments first and
 * parse() handles the rest. Then the database and the server, real or embedded demo, are set up,
 * and an optional login is checked before the scenario starts. The credentials live in one shared
 * pair, so a login made by the scenario also changes what the module's connections use afterwards.
 * The runner's result becomes the exit code; failures during set-up give 2.
 */
#include <QGuiApplication>
#include "platform/paint/ReportPainter.h"
#include <QString>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include "ModuleScreens.h"
#include "platform/Settings.h"
#include "platform/headless/ScenarioRunner.h"
#include <QTemporaryDir>
#include <memory>
#include "platform/net/NetConnection.h"
#ifdef CTB_HAVE_MODULE
#include "CTB12100/Pkg_Ctb12100.h"
#include "platform/query/DbConnection.h"
#endif
#ifdef CTB_HAVE_DESKTOP
#include "DemoServer.h"
#include "Desktop.h"
#endif

namespace {

struct ShellOptions {
    QString script, server, db, user, password;
    bool demo = false;
    bool help = false;
};

const char usage[] =
    "usage: ctb12100 --script FILE [--server http://HOST:PORT] [--db DSN]\n"
    "                [--user USER --password PASSWORD] [--demo]\n"
    "\n"
    "  --script FILE   run the scenario FILE without a display and print its transcript;\n"
    "                  exit 0 when every check held, 1 at the first that did not,\n"
    "                  2 for a scenario that cannot be run\n"
    "  --server URL    the application server\n"
    "  --db DSN        the database the client reads its look-ups from\n"
    "  --user, --password  log in before the scenario starts\n"
    "  --demo          the embedded demo (database and server in this process)\n"
    "\n"
    "Without --script: the desktop client (--demo: on the embedded demo).\n";

// The arguments the settings did not take (they read --server, --db, --operador...).
bool parse(const QStringList& args, ShellOptions& o, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. With --script as the last argument it fails with "--script needs a
        // value".
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == "--script") {
            if (!value(o.script)) return false;
        } else if (a == "--server") {
            if (!value(o.server)) return false;
        } else if (a == "--db") {
            if (!value(o.db)) return false;
        } else if (a == "--user") {
            if (!value(o.user)) return false;
        } else if (a == "--password") {
            if (!value(o.password)) return false;
        } else if (a == "--demo") o.demo = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else {
            error = "unknown option " + a;
            return false;
        }
    }
    // An empty password counts as missing, while a password without a user is accepted.
    if (!o.user.isEmpty() && o.password.isEmpty()) {
        error = "--user needs --password";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef CTB_HAVE_DESKTOP
    // Without a scenario this is the desktop client.
    bool headless = false;
    // Looks at the raw arguments because no application object may exist yet: a process can hold
    // only one, and the desktop path must be chosen before the one below is created.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--script" || a == "--help" || a == "-h") headless = true;
    }
    if (!headless) return ctb::desktop::runDesktop(argc, argv);
#endif
    // Nothing is shown, but the reports are drawn with Qt's painter, which needs a Gui
    // application: on the offscreen platform, whatever display there is.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so the variable has to be set before it.
    QGuiApplication qapp(argc, argv);
    ctb::paint::install();
    ShellOptions o;
    QString error;
    QStringList rest = qapp.arguments().mid(1);
    // Noted before load() takes these options out of the list. The text "set" is only a mark that
    // the option was given; the address itself is read from the settings.
    for (const QString& a : rest) {
        if (a == "--server") o.server = "set";
        if (a == "--db") o.db = "set";
    }
    rest = ctb::Settings::instance().load(rest);
    if (!parse(rest, o, error)) {
        std::fprintf(stderr, "ctb12100: %s\n%s", qPrintable(error), usage);
        return 2;
    }
    // Asked-for help goes to stdout with exit code 0; a missing script prints the same text to
    // stderr and gives 2.
    if (o.help || o.script.isEmpty()) {
        std::fputs(usage, o.help ? stdout : stderr);
        return o.help ? 0 : 2;
    }
#ifdef CTB_HAVE_MODULE
    ctb::registerModuleScreens();
#endif
    ctb::headless::RunnerOptions runnerOptions;
    // Shared by the lambdas below, which hold the pointer and not a copy of the pair.
    auto credentials = std::make_shared<std::pair<QString, QString>>(o.user, o.password);
    QString dsn = ctb::Settings::instance().databaseDsn();
#ifdef CTB_HAVE_DESKTOP
    // The embedded demo: a fresh copy of the demo database for each run, served in this process.
    QTemporaryDir demoFolder;
    // Declared after demoFolder and so destroyed before it: the server is gone before its folder
    // is removed.
    ctb::desktop::DemoServer demo;
    if (o.demo) {
        QString reason;
        if (!demoFolder.isValid() || !demo.start(reason, demoFolder.path())) {
            std::cout << "ERROR 0: " << reason.toStdString() << std::endl;
            return 2;
        }
        // The demo's user name doubles as its password. Its data source also replaces the one from
        // the settings.
        demo.useInSettings();
        *credentials = {demo.user(), demo.user()};
        dsn = demo.dsn();
    }
#else
    // Kept as the reason printed below when --user is given and there is no server to check it on.
    if (o.demo) runnerOptions.noServer = "the embedded demo is not available in this build";
#endif
    const bool haveServer = o.demo || !o.server.isEmpty();
#ifdef CTB_HAVE_MODULE
    // The windows' connections log in with the scenario's user; the password stays in memory.
    ctb::ModuleEnvironment env;
    // Without a data source env.db stays unset and the run goes on; a source that cannot be opened
    // ends it here.
    if (!dsn.isEmpty()) {
        try {
            env.db = ctb::DbConnection::open(dsn);
        } catch (const std::exception& e) {
            std::cout << "ERROR 0: " << e.what() << std::endl;
            return 2;
        }
    }
    // Reads the pair at each login, so connections opened after a scenario's login use the new
    // user.
    env.login = [credentials](ctb::NetConnection& net) { return net.login(credentials->first, credentials->second); };
    ctb::setModuleEnvironment(std::move(env));
#endif
    // A login is checked against the server at once, as the login dialog does.
    auto tryLogin = [](const QString& user, const QString& password, QString& reason) {
        // Uses a connection of its own, just for the check. A failed open() skips the login, and
        // its error becomes the reason.
        ctb::NetConnection probe;
        probe.setHost(ctb::WebURL());
        probe.setPort(ctb::WebPort());
        ctb::ServerAnswer a = probe.open();
        if (a.ok) a = probe.login(user, password);
        if (!a.ok) {
            reason = a.error;
            return false;
        }
        probe.logout();
        return true;
    };
    if (haveServer) {
        // The shared pair and the operator change only after the server has accepted the login; a
        // refused one leaves the previous user in place.
        runnerOptions.login = [credentials, tryLogin](const QString& user, const QString& password, QString& reason) {
            if (!tryLogin(user, password, reason)) return false;
            *credentials = {user, password};
            // The logged-in user is the operator, as the login dialog makes it.
            ctb::Settings::instance().setOperador(user);
            return true;
        };
    }
    // The pair already holds this user when the demo is not in use, so only the check and the
    // operator remain to be done.
    if (!o.user.isEmpty()) {
        QString reason = runnerOptions.noServer;
        if (!haveServer || !tryLogin(o.user, o.password, reason)) {
            std::cout << "ERROR 0: " << reason.toStdString() << std::endl;
            return 2;
        }
        ctb::Settings::instance().setOperador(o.user);
    }
    int code = 2;
    {
        // The inner block destroys the runner before the module is released below.
        ctb::headless::ScenarioRunner runner(std::cout, runnerOptions);
        code = runner.runFile(o.script);
    }
#ifdef CTB_HAVE_MODULE
    // The module's windows go first, while the environment they were given is still set.
    ctb::releaseModule();
    ctb::setModuleEnvironment({});
#endif
    return code;
}
