#pragma once
// Shared fixture: one real database per engine for the whole run (a SQLite file in a temp
// directory, a database of its own on the PostgreSQL at CTB_TEST_PG), the real server on a
// loopback port, and a small data set loaded through the CSV import before every test.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/AppServer.h"
#include "server/Conference.h"
#include "server/Database.h"
#include "server/Dsn.h"

namespace ctb::server::test {

struct Reply {
    int http = 0;
    bool ok = false;
    std::string result;  // the result's JSON text when ok
    int code = 0;
    std::string message;
    std::string body;
};

// A data packet read back: cells as text ("0001", "150.25", "null", "true").
struct Rows {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> column(const std::string& name) const;
    std::string cell(size_t row, const std::string& name) const;
    size_t size() const { return rows.size(); }
};
Rows parseRows(const std::string& packetJson);
// The values joined with commas, as a column reads in an expectation: "0001,0002".
std::string joined(const std::vector<std::string>& values);

std::string engineName(Engine e);

// What the shared server's conference answer cache did.
struct ConferenceCounts : conference::Observer {
    std::atomic<uint64_t> evaluations{0}, reuses{0};
    void evaluated(const conference::Answers&) override;
    void reused() override;
};

class ServerTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override;

    Reply post(const std::string& path, const std::string& body, const std::string& token = {});
    Reply call(const std::string& token, const std::string& method, const std::string& params);
    // Logs in; fails the test when refused.
    std::string login(const std::string& user, const std::string& password);
    Rows rows(const std::string& token, const std::string& method, const std::string& params);
    // The same, to another server on a loopback port (one of the test's own).
    Reply postTo(int port, const std::string& path, const std::string& body, const std::string& token = {});
    Reply callAt(int port, const std::string& token, const std::string& method, const std::string& params);
    std::string loginAt(int port, const std::string& user, const std::string& password);

    const std::string& ana();    // a session of user "ana", kept across tests
    const std::string& bruno();  // a session of user "bruno"

    Connection& db();  // a direct connection, to look at what was stored
    const Dsn& dsn();
    const ConferenceCounts& conferenceCounts();
    int port();
    // One value of the database (first column of the first row), as text; "" when no row.
    std::string scalar(const QString& sql);
    void exec(const QString& sql);
    // Empties the ledger tables, which the server itself never changes.
    void clearLedger();
    // The stored row of `table` under `key` (the key columns' values in order), as a change
    // packet's "old" carries it: every field the window's record set loads.
    std::string storedRow(const std::string& table, const std::vector<std::string>& key);
    // Every row of the tables a batch write or an option set can touch, and the audit log's
    // size: what a refused call must leave as it was.
    std::string contents();
    // The test's database as the server's command line names it: "sqlite:PATH", a URI.
    QString dsnArgument();
    // An empty database of the test's engine beside the shared one, without a schema: a SQLite
    // file of the test's own, or a PostgreSQL database dropped when the test ends.
    std::unique_ptr<Connection> scratchDatabase(const std::string& name);
    void TearDown() override;

private:
    std::unique_ptr<QTemporaryDir> scratchDir_;
    std::vector<std::string> scratchNames_;
};

// Who holds the batch, as an answer carries it beside its result or its error's message
// ("data": {"heldBy": {"company", "batch", "user", "since"}}):
// "01/0004 bruno since 2026-12-18T09:30:00Z"; "" when none.
std::string heldByOf(const Reply& r);

// What one run of the ctb12100-server executable did.
struct CommandRun {
    int exit = -1;
    std::string out, err;
};
CommandRun runServerCommand(const QStringList& args);

// A server of a test's own on the test's database, serving on a free loopback port until the
// object goes.
class OwnServer {
public:
    OwnServer(const Dsn& dsn, ServeOptions options);
    ~OwnServer();
    int port() const { return server_->port(); }

private:
    std::unique_ptr<AppServer> server_;
    std::thread thread_;
};

// A change packet of one row: op "insert", "update" or "delete".
std::string packet(const std::string& table, const std::string& op, const std::string& oldRow,
                   const std::string& newRow);

// GetLancLoteVisual's 23 arguments with every criterion off, for batch 01/0001.
struct OverviewArgs {
    std::string company = "01", batch = "0001";
    std::string contIni, contFim, tCont = "T";
    std::string dtIni = "null", dtFim = "null", tDt = "T";
    std::string hist = "T", tHist = "T";
    std::string vrIni = "0", vrFim = "0", tVr = "T";
    std::string come = "T", tCome = "T";
    std::string doc = "T", tDoc = "T";
    std::string lanc = "T", tLanc = "T";
    std::string mov, tMov = "T";
    bool ordena = false;
    std::string ordem;
    std::string json() const;
};

}  // namespace ctb::server::test
