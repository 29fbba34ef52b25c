#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include "ModuleScreens.h"
#include "platform/Settings.h"
#include "platform/headless/ScenarioRunner.h"
#ifdef CTB_HAVE_DESKTOP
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
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == "--script") { if (!value(o.script)) return false; }
        else if (a == "--server") { if (!value(o.server)) return false; }
        else if (a == "--db") { if (!value(o.db)) return false; }
        else if (a == "--user") { if (!value(o.user)) return false; }
        else if (a == "--password") { if (!value(o.password)) return false; }
        else if (a == "--demo") o.demo = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else {
            error = "unknown option " + a;
            return false;
        }
    }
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
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--script" || a == "--help" || a == "-h") headless = true;
    }
    if (!headless) return ctb::desktop::runDesktop(argc, argv);
#endif
    QCoreApplication qapp(argc, argv);
    ShellOptions o;
    QString error;
    QStringList rest = qapp.arguments().mid(1);
    for (const QString& a : rest) {
        if (a == "--server") o.server = "set";
        if (a == "--db") o.db = "set";
    }
    rest = ctb::Settings::instance().load(rest);
    if (!parse(rest, o, error)) {
        std::fprintf(stderr, "ctb12100: %s\n%s", qPrintable(error), usage);
        return 2;
    }
    if (o.help || o.script.isEmpty()) {
        std::fputs(usage, o.help ? stdout : stderr);
        return o.help ? 0 : 2;
    }
#ifdef CTB_HAVE_MODULE
    ctb::registerModuleScreens();
#endif
    ctb::headless::RunnerOptions runnerOptions;
    // Neither a server connection nor the embedded demo is in this build yet: a scenario
    // that logs in is told so, and the flags are kept for when they are.
    if (o.demo) runnerOptions.noServer = "the embedded demo is not available in this build";
    else if (!o.server.isEmpty())
        runnerOptions.noServer = QString("logging in to %1:%2 is not available in this build")
                                     .arg(ctb::WebURL())
                                     .arg(ctb::WebPort());
    ctb::headless::ScenarioRunner runner(std::cout, runnerOptions);
    if (!o.user.isEmpty()) {
        std::cout << "ERROR 0: " << runnerOptions.noServer.toStdString() << std::endl;
        return 2;
    }
    return runner.runFile(o.script);
}
