// Release and reversal (its counter-postings) of a big batch over loopback against the bare
// statements in the engine's own tool, verify-ledger over the released postings, and the trial
// balance of the released postings against the plain-text accounting tools reading our journal
// export:
//   bench_release [LINES] [POSTGRES_URI]
// Without a URI it runs on SQLite in a temporary file; with one (a superuser's, as CTB_TEST_PG)
// in a new PostgreSQL database.
#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/BenchBed.h"
#include "server/Database.h"
#include "server/Import.h"
#include "server/Ledger.h"

using namespace ctb::server;
using namespace ctb::bench;

namespace {

// A checked batch of `lines` lines in entries of two, over twenty accounts; no findings.
void generate(Bed& bed, long lines) {
    // The lines are written straight into the tables by SQL, without going through the server, so
    // that a large batch is ready quickly.
    Connection& c = bed.db();
    checkedBatchOverTwentyAccounts(bed, true);
    // i % 365 runs from 0 to 364, which keeps each date within 2026. The two engines need
    // different date arithmetic for it.
    const QString date = bed.pg() ? QStringLiteral("DATE '2026-01-01' + CAST(i % 365 AS INTEGER)")
                                  : QStringLiteral("date('2026-01-01', '+' || (i % 365) || ' days')");
    // Gives A00 to A19: 100 + 15 is cut to '15', so the account is A15. The offset %1 is filled in
    // separately for each side.
    const QString account = QStringLiteral("'A' || SUBSTR(CAST(100 + (i + %1) % 20 AS TEXT), 2, 2)");
    Transaction tx(c);
    // Side 1 writes the positive line of each entry and side 2 the negative one with the same
    // amount, so each entry sums to zero. For i = 15 both have 16 cents, on A15 for side 1 and,
    // with offset 7, on A02 for side 2. Each side inserts lines / 2 rows, so an odd count loses
    // one line.
    for (int side : {1, 2}) {
        c.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO LANCLOTE (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDHISTPADR, "
                           "NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDCONTCTBL, IDTPLANCLOTE) "
                           "SELECT '01', 'B1', SUBSTR(CAST(1000000 + i AS TEXT), 2, 6), '0000%2', %3, '0001', "
                           "'D' || i, 'Historico do lancamento', %4, %5, 'M' FROM n")
                .arg(lines / 2)
                .arg(side)
                .arg(date, c.dialect().fromCents(QStringLiteral("(%1 * (i % 100000 + 1))").arg(side == 1 ? 1 : -1)),
                     account.arg(side == 1 ? 0 : 7)));
    }
    // Set in the same transaction as the lines, so the batch never appears with lines but without
    // its count.
    c.exec(QStringLiteral("UPDATE CAPALOTE SET QTERROLOTE = 0"));
    tx.commit();
    // Gives the PostgreSQL planner statistics for the rows just loaded, which both the bare
    // statements and the server then use.
    if (bed.pg()) c.exec(QStringLiteral("ANALYZE"));
}

// Logs in when constructed, so the server must already be listening. The hour-long read timeout
// leaves room for a release of a big batch, which is a single request.
struct Client {
    httplib::Client http;
    httplib::Headers auth;
    explicit Client(int port) : http("127.0.0.1", port) {
        http.set_read_timeout(3600);
        auth = login(http);
    }
    // Returns the milliseconds of the request alone, as the clock is read before the answer is
    // checked. A missing answer or one without a result throws, so a failure is never reported as
    // a time.
    double call(const std::string& method, const std::string& params) {
        const auto t0 = Clock::now();
        auto r = ctb::bench::call(http, auth, method, params);
        const double t = ms(Clock::now() - t0);
        if (!r || r->body.find("\"result\"") == std::string::npos)
            throw std::runtime_error(method + " failed: " + (r ? r->body : std::string("no answer")));
        return t;
    }
};

// Serves both as the column list of an INSERT and as the SELECT list that feeds it.
const char* kColumns =
    "CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDCONTCTBL, CDHISTPADR, NRDOCULOTE, DSHISTLOTE, "
    "VRLANCLOTE, CDLLOTCOME";
// Must match kColumns position by position; the sole difference is the negated amount, which makes
// a row cancel its original.
const char* kCounterColumns =
    "CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDCONTCTBL, CDHISTPADR, NRDOCULOTE, DSHISTLOTE, "
    "-VRLANCLOTE, CDLLOTCOME";

// Reads the output to its end before pclose, so the command cannot block on a full pipe. A tool
// that is not installed shows up at pclose, because the shell then exits with 127, and that throws
// too.
double timed(const std::string& cmd, std::string* out = nullptr) {
    const auto t0 = Clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    char buf[65536];
    size_t n;
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
    if (out) *out = std::move(text);
    return ms(Clock::now() - t0);
}

// The last figure of each account line of the tools' balance reports, and of our CSV.
std::string lastFigures(const std::string& text, bool csv) {
    // Both forms become "account=amount" lines, so that reports can be compared as plain text; the
    // accounts must therefore come in the same order. A CSV line uses its first and last field,
    // whatever lies between. In a tool's report the amount comes first: "12.50 A03" gives
    // "A03=12.50", and a bare "0" becomes "0.00" to match two decimals.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (csv) {
            if (line.rfind("account,", 0) == 0) continue;
            out += line.substr(0, line.find(',')) + "=" + line.substr(line.rfind(',') + 1) + "\n";
            continue;
        }
        std::istringstream words(line);
        std::string amount, account;
        if (!(words >> amount >> account) || line.find("--") != std::string::npos) continue;
        if (amount.find('.') == std::string::npos) amount += ".00";
        out += account + "=" + amount + "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string pgUri = argc > 2 ? argv[2] : "";
    try {
        Bed bed(pgUri, "bench_release");
        const char* engine = bed.engine();
        const auto g0 = Clock::now();
        generate(bed, lines);
        std::printf("%s: %ld lines generated in %.0f ms\n", engine, lines, ms(Clock::now() - g0));
        std::fflush(stdout);

        // The bare statements, each committed by the tool: the same rows in, the same rows out.
        const std::string bareInsert = std::string("INSERT INTO CTB_RAZAO (") + kColumns +
                                       ", NRLIBERACAO, NMUSUARIO, DTLIBERACAO, NRLANCCONT) SELECT " + kColumns +
                                       ", 1, 'bench', 0, 1 FROM LANCLOTE WHERE CDEMPRESA = '01' AND CDLOTE = 'B1';\n";
        const double insertMs = bed.tool(bareInsert);
        // Reads the rows the first statement stored under release 1, so it has to run after it.
        // Its own rows get release 2 and are not picked up by the WHERE.
        const double counterMs =
            bed.tool(std::string("INSERT INTO CTB_RAZAO (") + kColumns +
                     ", NRLIBERACAO, NMUSUARIO, DTLIBERACAO, NRLANCCONT, NRLANCESTORNO) SELECT " + kCounterColumns +
                     ", 2, 'bench', 0, 2, 1 FROM CTB_RAZAO WHERE CDEMPRESA = '01' AND NRLIBERACAO = 1;\n");
        // The server's turn starts from an empty ledger (its triggers do not see a TRUNCATE).
        bed.tool(bed.pg() ? "TRUNCATE CTB_RAZAO;\n" : "DELETE FROM CTB_RAZAO;\n");
        // Renews the statistics of the emptied table. VACUUM cannot run inside a transaction
        // block, so keep it a call of its own.
        if (bed.pg()) bed.tool("VACUUM ANALYZE CTB_RAZAO;\n");

        // Started only after the bare statements, so that the server does not compete with them
        // for the engine.
        bed.start();
        Client client(bed.port());
        const double releaseMs = client.call("Liberar", R"(["01","B1","1","bench"])");
        {
            // The chain of the released postings recomputed by the operators' command.
            std::fflush(stdout);
            // Runs before the reversal, while the ledger holds just the released lines, so the
            // printed count is right. The exit status is printed and does not stop the run.
            const Run v = runProcess({CTB_SERVER_EXE, "verify-ledger", "--db", bed.uri(), "--company", "01"});
            std::printf("%s: verify-ledger over %ld postings %.0f ms, peak memory %.1f MB, exit status %d\n", engine,
                        lines, v.ms, v.peakKb / 1024.0, v.status);
            std::fflush(stdout);
        }
        const double reverseMs = client.call("ReverteLote", R"(["01","B1"])");
        std::printf("%s: release %.0f ms, bare INSERT ... SELECT %.0f ms: %.2fx (target: within 2x)\n", engine,
                    releaseMs, insertMs, releaseMs / insertMs);
        std::printf(
            "%s: reversal %.0f ms, bare INSERT ... SELECT of the counter-postings %.0f ms: %.2fx "
            "(target: within 2x)\n",
            engine, reverseMs, counterMs, reverseMs / counterMs);
        std::fflush(stdout);

        // After the reversal the postings cancel out per account; releasing again gives the
        // journal and the balances below figures other than zero.
        client.call("Liberar", R"(["01","B1","1","bench"])");
        const std::string journal = bed.filePath(QStringLiteral("razao.journal")).toStdString();
        {
            // The block closes the file at its end, which flushes the journal before the tools
            // read it.
            const auto t0 = Clock::now();
            std::ofstream out(journal);
            ledger::writeJournal(bed.db(), QStringLiteral("01"), out);
            std::printf("%s: journal export %.0f ms\n", engine, ms(Clock::now() - t0));
        }
        std::ostringstream ours;
        const auto t0 = Clock::now();
        ledger::writeTrialBalance(bed.db(), QStringLiteral("01"), {}, {}, ours);
        const double oursMs = ms(Clock::now() - t0);
        // Splits the sum by sign: postings of -30 and 50 give 30 in the first column and 50 in the
        // second.
        const double bareSumMs = bed.tool(
            "SELECT CDCONTCTBL, SUM(CASE WHEN VRLANCLOTE < 0 THEN -VRLANCLOTE ELSE 0 END), "
            "SUM(CASE WHEN VRLANCLOTE > 0 THEN VRLANCLOTE ELSE 0 END) FROM CTB_RAZAO WHERE CDEMPRESA = '01' "
            "GROUP BY CDCONTCTBL;");
        std::printf("%s: trial balance %.0f ms, bare SUM ... GROUP BY %.0f ms: %.2fx (target: within 2x)\n", engine,
                    oursMs, bareSumMs, oursMs / bareSumMs);
        std::string hl, le;
        // One line per account and no total line, which is the layout lastFigures expects. The
        // quotes keep a path with blanks in one piece.
        const double hledgerMs = timed("hledger -f '" + journal + "' balance --flat -N", &hl);
        const double ledgerMs = timed("ledger -f '" + journal + "' balance --flat --no-total", &le);
        const std::string mine = lastFigures(ours.str(), true);
        // A mismatch is printed but leaves the exit code at 0.
        std::printf("%s: trial balance %.0f ms; hledger balance %.0f ms (%s); ledger balance %.0f ms (%s)\n", engine,
                    oursMs, hledgerMs, lastFigures(hl, false) == mine ? "same figures" : "DIFFERENT figures", ledgerMs,
                    lastFigures(le, false) == mine ? "same figures" : "DIFFERENT figures");
        return 0;
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "database error: %s\n", e.detail().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
