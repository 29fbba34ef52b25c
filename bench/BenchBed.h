#pragma once
// The test bed of the server benchmarks: a migrated database of its own, the application server
// on a free loopback port, a login, and the engine's command-line tool timed over a script.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <httplib.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/AppServer.h"
#include "server/Database.h"

namespace ctb::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Bed {
public:
    // Without a URI: SQLite in a temporary file. With one (a superuser's, as CTB_TEST_PG): a new
    // database on that server named after `tag` and the process, dropped at the end.
    explicit Bed(const std::string& pgUri = {}, const std::string& tag = "bench");
    ~Bed();
    Bed(const Bed&) = delete;
    Bed& operator=(const Bed&) = delete;

    bool pg() const { return !dbName_.empty(); }
    const char* engine() const { return pg() ? "PostgreSQL" : "SQLite"; }
    const server::Dsn& dsn() const { return dsn_; }
    server::Connection& db() { return factory_->forThisThread(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    // The database as the server's --db and the engine's tool take it.
    std::string uri() const;

    // The user login() signs in as; each benchmark adds it where its own setup wants it.
    void addUser();

    // threads 0: the server's default.
    void start(int threads = 0);
    int port() const { return server_->port(); }

    // Runs sql through sqlite3 or psql on the bed's database; the milliseconds it took. Throws
    // when the tool reports an error, so a failed script is never timed as a fast one.
    double tool(const std::string& sql);

private:
    QTemporaryDir dir_;
    server::Dsn dsn_;
    std::string adminUri_, dbName_;
    std::unique_ptr<server::ConnectionFactory> factory_;
    std::unique_ptr<server::AppServer> server_;
    std::thread thread_;
};

// A program run in a process of its own, for its own time and peak memory; its output goes
// where the benchmark's goes.
struct Run {
    double ms = 0;
    long peakKb = 0;
    int status = -1;  // the exit status; -1 when it did not exit
};
Run runProcess(const std::vector<std::string>& args);

// Signs in as the bed's user; the header that authorises the calls that follow.
httplib::Headers login(httplib::Client& http);

// One JSON-RPC call to the batch object; params is the JSON array as text.
httplib::Result call(httplib::Client& http, const httplib::Headers& auth, const std::string& method,
                     const std::string& params);

// Line i of the big batch B1 of company 01: entries of two balancing lines over the accounts A00
// to A19, the first line of each entry on a supplier's code (F0000 to F0999). The same rows for
// every benchmark that loads lines.
struct BenchLine {
    std::string number, seq, date, account, document, history, kind, code;
    long cents = 0;
};
BenchLine benchLine(long i);
// An amount in cents as "-12.34".
std::string decimalText(long cents);
// The suppliers the lines name, as a CSV file of the table import.
QByteArray benchSuppliersCsv();

// What a load of lines must leave: rows, amounts, accounts, dates, texts and commercial codes.
std::string linesFingerprint(Bed& bed);

// Company 01 (commercial codes and apportionment when `withCodes`), twenty postable accounts
// A00 to A19, an empty checked batch B1 for the year 2026, and the bed's user.
void checkedBatchOverTwentyAccounts(Bed& bed, bool withCodes);

}  // namespace ctb::bench
