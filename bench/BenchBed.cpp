/*
 * Gives each benchmark a freshly migrated database of its own, a SQLite file or a new PostgreSQL
 * database, and takes the latter away again at the end. A caller builds a bed, loads the fixed
 * company, accounts, batch and user into it, and then either runs child processes against its
 * address or starts the server on a thread and talks to it over HTTP. Rows are computed from their
 * index alone, so every load path can be fed the same data and compared by fingerprint.
 */
#include "bench/BenchBed.h"

#include <QFile>
#include <QSqlQuery>
#include <algorithm>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/Import.h"
#include "server/Schema.h"
#include "server/Sessions.h"

namespace ctb::bench {

using namespace ctb::server;

namespace {

// Serves as both name and password: login() sends this text twice, matching what addUser() stores.
const QString kUser = QStringLiteral("bench");

// Works over the administrative address because PostgreSQL refuses to drop the database a session
// is connected to. FORCE ends sessions still open on it.
void dropDatabase(const std::string& adminUri, const std::string& name) {
    ConnectionFactory admin(Dsn::parse(QString::fromStdString(adminUri)));
    admin.open()->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(QString::fromStdString(name)));
}

}  // namespace

Bed::Bed(const std::string& pgUri, const std::string& tag) {
    if (pgUri.empty()) {
        dsn_ = Dsn::parse(QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("bench.db")));
    } else {
        // The name is the benchmark's constant and the process id, never input.
        const std::string name = "ctb_" + tag + "_" + std::to_string(getpid());
        ConnectionFactory admin(Dsn::parse(QString::fromStdString(pgUri)));
        // The name goes in unquoted, so PostgreSQL folds it to lower case, while the connection
        // below uses it as spelled: a tag must be lower-case letters, digits and underscores.
        admin.open()->exec(QStringLiteral("CREATE DATABASE %1").arg(QString::fromStdString(name)));
        // Recorded only once the database exists; if creating it throws, there is nothing to drop.
        adminUri_ = pgUri;
        dbName_ = name;
        dsn_ = Dsn::parse(QString::fromStdString(pgUri));
        dsn_.database = QString::fromStdString(name);
    }
    try {
        factory_ = std::make_unique<ConnectionFactory>(dsn_);
        migrate(factory_->forThisThread());
    } catch (...) {
        // The destructor does not run for a half-built bed: the new database would stay behind.
        if (factory_) factory_->closeForThisThread();
        factory_.reset();
        if (pg()) dropDatabase(adminUri_, dbName_);
        throw;
    }
}

Bed::~Bed() {
    if (server_) server_->stop();
    // A bed whose server was never started has no thread to join. Destroying a thread that is
    // still joinable would end the program.
    if (thread_.joinable()) thread_.join();
    // Its workers' connections go with it, before their database is dropped under them.
    server_.reset();
    factory_->closeForThisThread();
    factory_.reset();
    if (pg()) {
        // An exception leaving a destructor would end the program, so a failed drop is only
        // reported.
        try {
            dropDatabase(adminUri_, dbName_);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "could not drop the bench database %s: %s\n", dbName_.c_str(), e.what());
        }
    }
}

std::string Bed::uri() const {
    if (!pg()) return "sqlite:" + dsn_.path.toStdString();
    return QString::fromStdString(adminUri_).section(QLatin1Char('/'), 0, -2).toStdString() + "/" + dbName_;
}

void Bed::addUser() { users::add(db(), kUser, kUser); }

// Call at most once per bed: assigning over a running thread ends the program. Zero threads or
// fewer keeps the server's default.
void Bed::start(int threads) {
    ServeOptions o;
    // Port 0 lets the system pick a free one, so benchmarks don't collide.
    o.port = 0;
    o.log = nullptr;
    if (threads > 0) o.threads = threads;
    server_ = std::make_unique<AppServer>(dsn_, o);
    // Binding on the caller's thread lets a failure reach the caller as an exception.
    if (!server_->bind()) throw std::runtime_error("bind");
    thread_ = std::thread([s = server_.get()] { s->run(); });
}

double Bed::tool(const std::string& sql) {
    const QString file = dir_.filePath(QStringLiteral("bare.sql"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::fromStdString(sql)) != qint64(sql.size()))
        throw std::runtime_error("cannot write " + file.toStdString());
    // Flushes the statements to disk before the client reads them, and keeps the writing out of
    // the measured time.
    f.close();
    // Both clients are told to stop at the first error and exit non-zero; psql would otherwise
    // carry on and report success.
    const std::string cmd =
        pg() ? "psql -q -X -v ON_ERROR_STOP=1 -d '" + uri() + "' -f '" + file.toStdString() + "' > /dev/null"
             : "sqlite3 -bail '" + dsn_.path.toStdString() + "' < '" + file.toStdString() + "' > /dev/null";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("the engine's tool failed: " + cmd);
    return ms(Clock::now() - t0);
}

httplib::Headers login(httplib::Client& http) {
    const std::string user = kUser.toStdString();
    auto r = http.Post("/rpc/session",
                       R"({"jsonrpc":"2.0","id":1,"method":"Login","params":[")" + user + R"(",")" + user + R"("]})",
                       "application/json");
    const std::string key = R"("token":")";
    const auto at = r ? r->body.find(key) : std::string::npos;
    if (!r || r->status != 200 || at == std::string::npos) throw std::runtime_error("login");
    return {{"Authorization", "Bearer " + r->body.substr(at + key.size(), 64)}};
}

httplib::Result call(httplib::Client& http, const httplib::Headers& auth, const std::string& method,
                     const std::string& params) {
    // The parameters are pasted in as they are, so they must already be a JSON array, such as
    // ["01","B1"].
    return http.Post("/rpc/CTB12100.rdmCapaLote", auth,
                     R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}",
                     "application/json");
}

BenchLine benchLine(long i) {
    const long entry = i / 2 + 1, side = i % 2 + 1;
    char text[32];
    BenchLine l;
    l.cents = (entry % 100000 + 1) * (side == 1 ? 1 : -1);
    std::snprintf(text, sizeof text, "%06ld", entry);
    l.number = text;
    std::snprintf(text, sizeof text, "%05ld", side);
    l.seq = text;
    // Days stop at 28, so every month gives a valid date.
    std::snprintf(text, sizeof text, "2026-%02ld-%02ld", entry % 12 + 1, entry % 28 + 1);
    l.date = text;
    std::snprintf(text, sizeof text, "A%02ld", (entry + (side == 1 ? 0 : 7)) % 20);
    l.account = text;
    l.document = "D" + std::to_string(entry);
    l.history = "Histórico, lançamento " + std::to_string(entry);
    // Codes run from F0000 to F0999, the suppliers benchSuppliersCsv() lists. The second side
    // stays without one.
    if (side == 1) {
        std::snprintf(text, sizeof text, "F%04ld", entry % 1000);
        l.kind = "F";
        l.code = text;
    }
    return l;
}

std::string decimalText(long cents) {
    char text[32];
    // The sign is written apart because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
    std::snprintf(text, sizeof text, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                  std::labs(cents) % 100);
    return text;
}

QByteArray benchSuppliersCsv() {
    QByteArray csv = "CDFORNECED,NMRAZSOCFORN\n";
    for (int i = 0; i < 1000; ++i)
        csv += QStringLiteral("F%1,Fornecedor %1\n").arg(i, 4, 10, QLatin1Char('0')).toUtf8();
    return csv;
}

// Seven aggregates joined by slashes; an empty table gives "0//0///0/0", as sums and maxima over
// no rows are null.
std::string linesFingerprint(Bed& bed) {
    const Dialect& d = bed.db().dialect();
    QSqlQuery q(bed.db().db());
    const QString sql = QStringLiteral(
                            "SELECT COUNT(*), SUM(%1), COUNT(DISTINCT CDCONTCTBL), MAX(%2), "
                            "SUM(LENGTH(DSHISTLOTE)), COUNT(DISTINCT NRDOCULOTE), COUNT(CDLLOTCOME) FROM LANCLOTE")
                            .arg(d.cents(QStringLiteral("VRLANCLOTE")), d.dateText(QStringLiteral("DTLANCLOTE")));
    if (!q.exec(sql) || !q.next()) throw std::runtime_error("cannot read the loaded rows");
    std::string out;
    for (int i = 0; i < 7; ++i) out += (i ? "/" : "") + q.value(i).toString().toStdString();
    return out;
}

// The accounts A00 to A19 and the 2026 periods cover whatever benchLine() produces. The batch
// starts with IDLOTE 'C'; a benchmark needing another value updates it afterwards.
void checkedBatchOverTwentyAccounts(Bed& bed, bool withCodes) {
    Connection& c = bed.db();
    importCsv(c, QStringLiteral("EMPRESA"), "CDEMPRESA,NMEMPRESA\n01,Bench\n");
    importCsv(c, QStringLiteral("CONTOPECTBL"),
              QByteArray("CDEMPRESA,DTINICLANC,DTFINALANC,IDCONTCOME,IDCONTGERE,DTINICCONT,DTFINACONT\n"
                         "01,2026-01-01,2026-12-31,") +
                  (withCodes ? "S,S" : "N,N") + ",2026-01-01,2026-12-31\n");
    QByteArray accounts = "CDCONTCTBL,NMCONTCTBL,IDCONTCCUS,IDTIPOCOME,IDTIPOCONT\n";
    for (int i = 0; i < 20; ++i)
        accounts += QStringLiteral("A%1,Conta %1,O,,A\n").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
    importCsv(c, QStringLiteral("CONTCTBL"), accounts);
    importCsv(c, QStringLiteral("CAPALOTE"),
              "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE,DSOBSELOTE,VRTOTCRDIGI,VRTOTDBDIGI,IDTPMOVLOTE\n"
              "01,B1,C,2026-01-01,2026-12-31,Bench,0,0,05\n");
    bed.addUser();
}

namespace {

// The process's own high-water mark of resident memory, in KB (0 once it has exited).
long residentPeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

// A spawned child's rusage counts its parent's peak too: the kernel carries the memory it
// replaces at exec into the child's figure. So the child's own high-water mark is read while it
// runs, every few milliseconds; what it reaches in its last few is missed.
Run runProcess(const std::vector<std::string>& args) {
    // posix_spawn takes writable, null-terminated argument pointers, hence the copies, which must
    // outlive the call. It doesn't search PATH, so the first argument must be a path.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args.at(0));
    Run r;
    int status = 0;
    for (;;) {
        // Returns 0 while the child still runs, which leads to another memory sample.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) throw std::runtime_error("lost " + args.at(0));
        r.peakKb = std::max(r.peakKb, residentPeakKb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Can include up to one sleep, about 5 ms, after the child's end.
    r.ms = ms(Clock::now() - t0);
    // A child killed by a signal has no exit code; -1 makes it count as failed.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace ctb::bench
