// ctb12100-server: the application server and its database administration.
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "server/AppServer.h"
#include "server/BatchImport.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Import.h"
#include "server/Ledger.h"
#include "server/LedgerChain.h"
#include "server/Money.h"
#include "server/Operators.h"
#include "server/Schema.h"
#include "server/Sessions.h"

#ifndef CTB_DEMO_DIR
// Used when the build sets no directory. The path is relative, so it is looked up from the
// directory the program is started in.
#define CTB_DEMO_DIR "db/demo"
#endif

using namespace ctb::server;

namespace {

// Goes to standard error, leaving standard output to the reports. The 2 it returns is the exit
// status of a wrong command line, while 1 stands for a command that failed.
int usage() {
    std::fprintf(stderr,
                 "usage: ctb12100-server init   --db DSN\n"
                 "       ctb12100-server demo   --db DSN [--data DIR]\n"
                 "       ctb12100-server import --db DSN --table TABLE FILE.csv\n"
                 "       ctb12100-server import-batch --db DSN --company CO --batch BATCH FILE.csv [--check]\n"
                 "       ctb12100-server user add|passwd --db DSN NAME   (password on stdin)\n"
                 "       ctb12100-server balance --db DSN --company CO [--from DATE --to DATE]\n"
                 "       ctb12100-server export-journal --db DSN --company CO\n"
                 "       ctb12100-server locks --db DSN\n"
                 "       ctb12100-server locks release --db DSN --company CO --batch BATCH --by NAME\n"
                 "       ctb12100-server sessions --db DSN\n"
                 "       ctb12100-server sessions end --db DSN --by NAME ID\n"
                 "       ctb12100-server audit --db DSN [--company CO] [--batch BATCH] [--since DATE]\n"
                 "       ctb12100-server verify-ledger --db DSN --company CO [--entry N --hash HEX]\n"
                 "       ctb12100-server serve  --db DSN [--listen 127.0.0.1:8612 | [::1]:8612] "
                 "[--session-idle-minutes 30]\n"
                 "                              [--trusted-proxy ADDRESS]... (X-Forwarded-For names the client)\n"
                 "                              [--max-body-mb 64] [--max-connections 1024] [--max-upload-mb 1024]\n"
                 "                              [--tls-cert FILE.pem --tls-key FILE.pem | --allow-plain-http]\n"
                 "  serve speaks HTTPS with --tls-cert and --tls-key; beyond loopback it needs them, or\n"
                 "  --allow-plain-http to send the calls, passwords and tokens in clear text\n"
                 "DSN: sqlite:PATH or postgresql://user@host:port/db\n");
    return 2;
}

// One set for all commands. The parser does not tie an option to a command; each command checks
// the ones it needs.
struct Options {
    QString db, table, data, listen = QStringLiteral("127.0.0.1:8612");
    QString company, from, to;   // balance, export-journal
    QString batch;               // import-batch, locks release, audit
    QString by, since;           // locks release and sessions end; audit
    QString entry, hash;         // verify-ledger: a hash kept of an entry
    QStringList trustedProxies;  // serve
    bool check = false;
    int idleMinutes = 30;
    int maxBodyMb = 0, maxConnections = 0, maxUploadMb = 0;  // 0: the server's default
    QString tlsCert, tlsKey;                                 // serve: HTTPS
    bool allowPlainHttp = false;                             // serve: in the clear beyond loopback
    QStringList positional;
};

// False on an unknown option, a missing or malformed value, or no --db; the caller then prints the
// usage. An option given twice keeps its last value, except --trusted-proxy, which adds to a list.
bool parseOptions(const QStringList& args, int from, Options& o) {
    for (int i = from; i < args.size(); ++i) {
        const QString& a = args[i];
        // Moves the loop's own index on, so that the value is not read again as an argument. The
        // next argument is taken whatever it looks like: after "--db --table" the database is
        // "--table".
        auto next = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == QLatin1String("--db")) {
            if (!next(o.db)) return false;
        } else if (a == QLatin1String("--table")) {
            if (!next(o.table)) return false;
        } else if (a == QLatin1String("--data")) {
            if (!next(o.data)) return false;
        } else if (a == QLatin1String("--batch")) {
            if (!next(o.batch)) return false;
        } else if (a == QLatin1String("--by")) {
            if (!next(o.by)) return false;
        } else if (a == QLatin1String("--since")) {
            // The date is only checked here and kept as text; operatorCommand parses it again and
            // relies on this check.
            if (!next(o.since) || !QDate::fromString(o.since, Qt::ISODate).isValid()) return false;
        } else if (a == QLatin1String("--entry") || a == QLatin1String("--hash")) {
            // Whether the two were given together is checked in main, once all arguments are read.
            if (!next(a == QLatin1String("--entry") ? o.entry : o.hash)) return false;
        } else if (a == QLatin1String("--check")) {
            o.check = true;
        } else if (a == QLatin1String("--tls-cert") || a == QLatin1String("--tls-key")) {
            if (!next(a == QLatin1String("--tls-cert") ? o.tlsCert : o.tlsKey)) return false;
        } else if (a == QLatin1String("--allow-plain-http")) {
            o.allowPlainHttp = true;
        } else if (a == QLatin1String("--company")) {
            if (!next(o.company)) return false;
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            QString& into = a == QLatin1String("--from") ? o.from : o.to;
            if (!next(into)) return false;
            if (!QDate::fromString(into, Qt::ISODate).isValid()) return false;
        } else if (a == QLatin1String("--listen")) {
            if (!next(o.listen)) return false;
        } else if (a == QLatin1String("--trusted-proxy")) {
            // Adds an empty entry and fills it in place. When the value is missing the whole parse
            // fails, so the empty entry is not used.
            if (!next(o.trustedProxies.emplace_back())) return false;
        } else if (a == QLatin1String("--session-idle-minutes")) {
            QString v;
            if (!next(v)) return false;
            bool ok = false;
            o.idleMinutes = v.toInt(&ok);
            if (!ok || o.idleMinutes <= 0) return false;
        } else if (a == QLatin1String("--max-body-mb") || a == QLatin1String("--max-connections") ||
                   a == QLatin1String("--max-upload-mb")) {
            QString v;
            if (!next(v)) return false;
            bool ok = false;
            (a == QLatin1String("--max-body-mb")     ? o.maxBodyMb
             : a == QLatin1String("--max-upload-mb") ? o.maxUploadMb
                                                     : o.maxConnections) = v.toInt(&ok);
            // Zero is refused because in Options it means that the limit was not given. Text that
            // is no number clears ok.
            if (!ok || v.toInt() <= 0) return false;
        } else if (a.startsWith(QLatin1String("--"))) {
            // Keeps a mistyped option from being taken for a file or user name. A file whose name
            // starts with two hyphens can still be given as ./--name.
            return false;
        } else {
            o.positional << a;
        }
    }
    return !o.db.isEmpty();
}

// Asks with the echo off when standard input is a terminal. From a pipe or file it reads one line
// without a prompt, so that scripts can supply the password.
QString readPassword() {
    termios old{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        std::fprintf(stderr, "Senha: ");
        // Changes a copy, so the settings read at the start can be put back as they were.
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The user's Enter was not echoed either, so the line is ended here.
        std::fprintf(stderr, "\n");
    }
    // getline removes only the line feed; a line ending in CR LF would otherwise leave the CR in
    // the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

// HOST:PORT, with an IPv6 address in brackets: [::1]:8612.
bool parseListen(const QString& listen, std::string& host, int& port) {
    // The last colon parts host and port, because an IPv6 address has colons of its own:
    // "[::1]:8612" gives "[::1]" and "8612".
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    QString h = listen.left(colon);
    // A bracket on one side only is refused, so the cut below always removes a pair: "[::1]" has 5
    // characters and keeps the middle 3.
    if (h.startsWith(QLatin1Char('[')) != h.endsWith(QLatin1Char(']'))) return false;
    if (h.startsWith(QLatin1Char('['))) h = h.mid(1, h.size() - 2);
    if (h.isEmpty()) return false;
    bool ok = false;
    port = listen.mid(colon + 1).toInt(&ok);
    host = h.toStdString();
    // Port 0 is let through; by socket convention it asks the system for a free port.
    return ok && port >= 0 && port <= 65535;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Gives an exit status, 0 or 1. The versions must be equal, so a database newer than this program
// is refused as well as an older one.
int requireSchema(Connection& c) {
    const int v = schemaVersion(c), latest = latestSchemaVersion();
    if (v != latest) {
        std::fprintf(stderr, "database schema is at version %d, this server needs %d: run init\n", v, latest);
        return 1;
    }
    return 0;
}

// Problems on standard output, one a line, as the window's report lists them.
int importBatch(Connection& c, const Options& o) {
    if (o.company.isEmpty() || o.batch.isEmpty() || o.positional.size() != 1) return usage();
    const QString path = o.positional[0];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path.toUtf8().constData());
        return 1;
    }
    batch_import::Target t{o.company, o.batch, QStringLiteral("import-batch"), path, nullptr};
    const batch_import::Result r = batch_import::run(c, t, file, !o.check);
    for (const auto& p : r.problems) {
        // A problem without a line number concerns no single line and is printed as its reason
        // alone.
        const QString text = p.line > 0 ? QStringLiteral("linha %1: %2").arg(p.line).arg(p.reason) : p.reason;
        std::printf("%s\n", text.toUtf8().constData());
    }
    // The list can be shorter than the count: with 250 problems of which 100 are listed, this
    // prints 150 more.
    if (r.problemCount > qint64(r.problems.size()))
        std::printf("... e mais %lld problema(s)\n",
                    static_cast<long long>(r.problemCount - qint64(r.problems.size())));
    // The summary goes to standard error, so that standard output holds nothing but problems.
    // Problems are tested first, then whether the batch was imported, which leaves the last
    // wording for a file that only was checked.
    std::fprintf(stderr, "%d lançamento(s), %d partida(s), débitos %s, créditos %s, sha256 %s: %s\n", r.entries,
                 r.lines, money::toText(r.debit).c_str(), money::toText(r.credit).c_str(),
                 r.sha256.toUtf8().constData(),
                 r.problemCount > 0 ? "nada foi gravado"
                 : r.imported       ? "importado"
                                    : "o arquivo pode ser importado");
    // A --check that finds no problem also ends with 0.
    return r.problemCount == 0 ? 0 : 1;
}

// The operator who ends a lock or a session is named in the audit trail, as a user is.
bool validOperator(const QString& by) {
    // The length is taken before trimming, so the trimmed name that the callers pass on has at
    // most 40 as well.
    if (by.trimmed().isEmpty() || by.size() > 40) {
        std::fprintf(stderr, "--by must name the operator (up to 40 characters)\n");
        return false;
    }
    return true;
}

// Runs the commands that show or end locks and sessions, and the audit listing. Reports go to
// standard output through std::cout, and what was done or refused goes to standard error.
int operatorCommand(Connection& c, const QString& cmd, const QString& sub, const Options& o) {
    // Must come before the first output on std::cout. From here on, printf to standard output
    // could appear out of order with the stream.
    std::ios::sync_with_stdio(false);
    if (cmd == QLatin1String("audit")) {
        if (!sub.isEmpty() || !o.positional.isEmpty()) return usage();
        // An option not given reaches the filter as an empty string, or as 0 for the time.
        operators::AuditFilter f{o.company, o.batch, 0};
        // The day starts at midnight in the machine's local time zone.
        if (!o.since.isEmpty()) f.since = QDate::fromString(o.since, Qt::ISODate).startOfDay().toSecsSinceEpoch();
        operators::writeAudit(c, f, std::cout);
    } else if (sub.isEmpty()) {
        // Without a subcommand only locks and sessions get here, because main sends no command but
        // these and audit.
        if (!o.positional.isEmpty()) return usage();
        if (cmd == QLatin1String("locks")) operators::writeLocks(c, std::cout);
        else operators::writeSessions(c, std::cout);
    } else if (cmd == QLatin1String("locks") && sub == QLatin1String("release")) {
        if (o.company.isEmpty() || o.batch.isEmpty() || !o.positional.isEmpty()) return usage();
        if (!validOperator(o.by)) return 2;
        if (!operators::releaseLock(c, o.company, o.batch, o.by.trimmed())) {
            std::fprintf(stderr, "batch %s/%s has no lock\n", o.company.toUtf8().constData(),
                         o.batch.toUtf8().constData());
            return 1;
        }
        std::fprintf(stderr, "lock of batch %s/%s ended\n", o.company.toUtf8().constData(),
                     o.batch.toUtf8().constData());
    } else if (cmd == QLatin1String("sessions") && sub == QLatin1String("end")) {
        bool ok = false;
        // ok stays false unless there is exactly one argument and it is a number, so a missing,
        // second or malformed ID ends in the usage below.
        const qlonglong id = o.positional.size() == 1 ? o.positional[0].toLongLong(&ok) : 0;
        if (!ok || id <= 0) return usage();
        if (!validOperator(o.by)) return 2;
        if (!operators::endSession(c, id, o.by.trimmed())) {
            std::fprintf(stderr, "no live session %lld\n", id);
            return 1;
        }
        std::fprintf(stderr, "session %lld ended\n", id);
    } else {
        return usage();
    }
    std::cout.flush();
    // The flush before this brings out a write that failed late, such as on a full disk, and the
    // status then tells a script that the report is incomplete.
    return std::cout ? 0 : 1;
}

// The first entry that does not match on standard output and status 1; a summary and 0 when
// every entry matches.
int verifyLedger(Connection& c, const QString& company, const std::optional<chain::Kept>& kept) {
    const chain::Verdict v = chain::verify(c, company, kept);
    if (v.finding) {
        const auto& [entry, what] = *v.finding;
        // An entry number of 0 or less marks a finding about the ledger as a whole, so the company
        // is named in its place.
        const QString text = entry > 0 ? QStringLiteral("Lançamento %1: %2").arg(entry).arg(what)
                                       : QStringLiteral("Razão da empresa %1: %2").arg(company, what);
        std::printf("%s\n", text.toUtf8().constData());
        std::fprintf(stderr, "o razão da empresa %s NÃO confere com a sua cadeia de hashes\n",
                     company.toUtf8().constData());
        return 1;
    }
    std::printf(
        "Razão da empresa %s confere: %lld lançamento(s), %lld partida(s), %lld rateio(s); último "
        "lançamento %lld, hash %s\n",
        company.toUtf8().constData(), static_cast<long long>(v.entries), static_cast<long long>(v.postings),
        static_cast<long long>(v.shares), static_cast<long long>(v.lastEntry), v.lastHash.toUtf8().constData());
    return 0;
}

// Checks the options, then the schema, then blocks the signals, and only then creates the server
// and its threads. Returns 2 for options that cannot be used and 1 when the schema differs or the
// address cannot be bound.
int serve(const Dsn& dsn, const Options& o) {
    ServeOptions so;
    if (!parseListen(o.listen, so.host, so.port)) return usage();
    for (const QString& proxy : o.trustedProxies) {
        if (!so.trustedProxies.add(proxy.toStdString())) {
            std::fprintf(stderr, "--trusted-proxy %s: not an IP address\n", proxy.toUtf8().constData());
            return 2;
        }
    }
    so.idleSeconds = o.idleMinutes * 60;
    // A limit of 0 leaves the default of ServeOptions alone. The number is widened before the
    // shift: 64 becomes 67,108,864 bytes, while 2048 shifted as an int would overflow.
    if (o.maxBodyMb > 0) so.maxBodyBytes = size_t(o.maxBodyMb) << 20;
    if (o.maxConnections > 0) so.maxConnections = size_t(o.maxConnections);
    if (o.maxUploadMb > 0) so.maxUploadBytes = int64_t(o.maxUploadMb) << 20;
    // True when just one of the two is given. Past this point, testing the certificate alone tells
    // whether TLS is on.
    if (o.tlsCert.isEmpty() != o.tlsKey.isEmpty()) {
        std::fprintf(stderr, "--tls-cert and --tls-key go together\n");
        return 2;
    }
    // Turns the names into the bytes the system uses for file names, as the C functions that open
    // them expect.
    so.tlsCert = QFile::encodeName(o.tlsCert).toStdString();
    so.tlsKey = QFile::encodeName(o.tlsKey).toStdString();
    // Plain HTTP is accepted on loopback without a word. Elsewhere it needs --allow-plain-http and
    // still prints a warning.
    if (so.tlsCert.empty() && !isLoopback(so.host)) {
        if (!o.allowPlainHttp) {
            std::fprintf(stderr,
                         "refusing to listen on %s without TLS: it is not a loopback address, and the calls, "
                         "passwords and session tokens would travel in clear text over the network; give "
                         "--tls-cert and --tls-key, or --allow-plain-http\n",
                         o.listen.toUtf8().constData());
            return 2;
        }
        std::fprintf(stderr,
                     "warning: listening on %s, which is not a loopback address: the calls, passwords and "
                     "session tokens travel in clear text over the network\n",
                     o.listen.toUtf8().constData());
    }
    {
        // Serves only to check the schema; the block ends its use before the server starts.
        ConnectionFactory f(dsn);
        auto c = f.open();
        if (requireSchema(*c) != 0) return 1;
    }
    // The signals are taken by one thread; the others, started after this, inherit the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // sigwait needs the signals blocked. Unblocked, SIGINT or SIGTERM would end the process at
    // once, with calls still under way.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    AppServer server(dsn, so);
    if (!server.bind()) {
        std::fprintf(stderr, "cannot listen on %s\n", o.listen.toUtf8().constData());
        return 1;
    }
    // Printed only after the bind succeeded, with the port the server reports instead of the one
    // asked for.
    std::fprintf(stderr, "listening on %s:%d, database %s, %s\n", so.host.c_str(), server.port(),
                 dsn.display().toUtf8().constData(), so.tlsCert.empty() ? "http" : "https");
    // stop() is called from an ordinary thread and not from a signal handler, so it is free to
    // take locks and to print. The thread refers to the local server and must be joined before
    // serve returns.
    std::thread sigThread([&server, set] {
        int sig = 0;
        sigwait(&set, &sig);
        std::fprintf(stderr, "signal %d: finishing the calls under way\n", sig);
        server.stop();
    });
    server.run();
    // run() also returns when listening fails; wake the signal thread in that case.
    pthread_kill(sigThread.native_handle(), SIGTERM);
    sigThread.join();
    return 0;
}

}  // namespace

// Reads the command, an optional subcommand and the options, then opens the database and runs one
// command. init comes before the schema check because it is what brings the schema up to date; the
// commands after the check rely on the latest version. Errors thrown on the way are printed at the
// end and give status 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) return usage();
    const QString cmd = args[1];
    Options o;
    int from = 2;
    QString sub;
    if (cmd == QLatin1String("user")) {
        if (args.size() < 3) return usage();
        sub = args[2];
        from = 3;
    } else if ((cmd == QLatin1String("locks") || cmd == QLatin1String("sessions")) && args.size() > 2 &&
               !args[2].startsWith(QLatin1String("--"))) {
        // A subcommand is optional here: "sessions end --db X" reads options from the fourth
        // argument on, "sessions --db X" from the third with an empty subcommand.
        sub = args[2];
        from = 3;
    }
    if (!parseOptions(args, from, o)) return usage();
    try {
        const Dsn dsn = Dsn::parse(o.db);
        // Leaves before the shared connection is opened, as serve opens its own for the schema
        // check and would otherwise hold this one for as long as it runs.
        if (cmd == QLatin1String("serve")) return serve(dsn, o);
        ConnectionFactory f(dsn);
        auto c = f.open();
        if (cmd == QLatin1String("init")) {
            const int v = migrate(*c);
            std::fprintf(stderr, "schema at version %d\n", v);
            return 0;
        }
        if (requireSchema(*c) != 0) return 1;
        if (cmd == QLatin1String("demo")) {
            loadDemo(*c, o.data.isEmpty() ? QStringLiteral(CTB_DEMO_DIR) : o.data);
            std::fprintf(stderr, "demo data loaded; user \"demo\" created\n");
            return 0;
        }
        if (cmd == QLatin1String("import")) {
            if (o.table.isEmpty() || o.positional.size() != 1) return usage();
            QFile file(o.positional[0]);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", o.positional[0].toUtf8().constData());
                return 1;
            }
            // Caught here, not below, so that the message can name the file and say that nothing
            // was loaded.
            try {
                const int n = importCsv(*c, o.table, file);
                std::fprintf(stderr, "%d row(s) loaded into %s\n", n, o.table.toUtf8().constData());
            } catch (const ImportError& e) {
                std::fprintf(stderr, "%s: %s (nothing was loaded)\n", o.positional[0].toUtf8().constData(), e.what());
                return 1;
            }
            return 0;
        }
        if (cmd == QLatin1String("import-batch")) return importBatch(*c, o);
        if (cmd == QLatin1String("balance") || cmd == QLatin1String("export-journal")) {
            if (o.company.isEmpty() || !o.positional.isEmpty()) return usage();
            std::ios::sync_with_stdio(false);
            // Only the balance takes a period; export-journal with --from or --to ends in the
            // usage, not in a journal that ignores them.
            if (cmd == QLatin1String("balance")) ledger::writeTrialBalance(*c, o.company, o.from, o.to, std::cout);
            else if (o.from.isEmpty() && o.to.isEmpty()) ledger::writeJournal(*c, o.company, std::cout);
            else return usage();
            std::cout.flush();
            return std::cout ? 0 : 1;
        }
        if (cmd == QLatin1String("locks") || cmd == QLatin1String("sessions") || cmd == QLatin1String("audit"))
            return operatorCommand(*c, cmd, sub, o);
        if (cmd == QLatin1String("verify-ledger")) {
            // An entry and its hash are given together or not at all; with neither, kept stays
            // empty.
            if (o.company.isEmpty() || !o.positional.isEmpty() || o.entry.isEmpty() != o.hash.isEmpty()) return usage();
            std::optional<chain::Kept> kept;
            if (!o.entry.isEmpty()) {
                bool ok = false;
                kept = chain::Kept{o.entry.toLongLong(&ok), o.hash};
                // Refuses an entry that is no number or not positive, and a hash that is not 64
                // characters long, before the ledger is read.
                if (!ok || kept->entry <= 0 || o.hash.size() != 64) return usage();
            }
            return verifyLedger(*c, o.company, kept);
        }
        if (cmd == QLatin1String("user")) {
            if (o.positional.size() != 1) return usage();
            const QString password = readPassword();
            if (sub == QLatin1String("add")) users::add(*c, o.positional[0], password);
            else if (sub == QLatin1String("passwd")) users::setPassword(*c, o.positional[0], password);
            else return usage();
            return 0;
        }
        // An unknown command gets this far only after the database was opened and its schema found
        // current.
        return usage();
    } catch (const DatabaseError& e) {
        // Handlers are tried in order, so the one for std::exception must stay last or it would
        // take the errors derived from it.
        std::fprintf(stderr, "database error: %s\n", e.detail().toUtf8().constData());
    } catch (const ServerError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
