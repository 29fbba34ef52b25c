// The FCONT classification of a big batch over loopback against the bare UPDATE of the same
// rows in the engine's own tool: the whole batch, a range of accounts, and a released batch
// (its lines and their postings):
//   bench_fcont [LINES] [POSTGRES_URI]
// Without a URI it runs on SQLite in a temporary file; with one (a superuser's, as CTB_TEST_PG)
// in a new PostgreSQL database.
#include <QCoreApplication>
#include <cstdio>

#include "bench/BenchBed.h"
#include "server/Database.h"
#include "server/Import.h"

using namespace ctb::server;
using namespace ctb::bench;

namespace {

// A checked batch of `lines` lines over twenty accounts, A00 to A19.
void generate(Bed& bed, long lines) {
    Connection& c = bed.db();
    checkedBatchOverTwentyAccounts(bed, false);
    Transaction tx(c);
    // Entries of two lines that balance, on accounts i % 20 and (i + 7) % 20.
    for (int side : {1, 2}) {
        c.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO LANCLOTE (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDHISTPADR, "
                           "NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDCONTCTBL, IDTPLANCLOTE) "
                           "SELECT '01', 'B1', SUBSTR(CAST(1000000 + i AS TEXT), 2, 6), '0000%2', '2026-06-01', "
                           "'0001', 'D' || i, 'Historico do lancamento', %3, "
                           "'A' || SUBSTR(CAST(100 + (i + %4) % 20 AS TEXT), 2, 2), 'M' FROM n")
                .arg(lines / 2)
                .arg(side)
                .arg(c.dialect().fromCents(QStringLiteral("(%1 * (i % 100000 + 1))").arg(side == 1 ? 1 : -1)))
                .arg(side == 1 ? 0 : 7));
    }
    c.exec(QStringLiteral("UPDATE CAPALOTE SET QTERROLOTE = 0"));
    tx.commit();
    if (bed.pg()) c.exec(QStringLiteral("ANALYZE"));
}

class Client {
public:
    explicit Client(int port) : http_("127.0.0.1", port) {
        http_.set_read_timeout(3600);
        auth_ = login(http_);
    }
    double call(const std::string& method, const std::string& params) {
        const auto t0 = Clock::now();
        auto r = ctb::bench::call(http_, auth_, method, params);
        const double t = ms(Clock::now() - t0);
        if (!r || r->body.find("\"result\"") == std::string::npos)
            throw std::runtime_error(method + " failed: " + (r ? r->body : std::string("no answer")));
        return t;
    }

private:
    httplib::Client http_;
    httplib::Headers auth_;
};

void report(const char* engine, const char* what, double ours, double bare) {
    std::printf("%s: %s: SetIDFCont %.0f ms, bare UPDATE %.0f ms: %.2fx (target: within 2x)\n", engine, what, ours,
                bare, ours / bare);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string pgUri = argc > 2 ? argv[2] : "";
    try {
        Bed bed(pgUri, "bench_fcont");
        const char* engine = bed.engine();
        const auto g0 = Clock::now();
        generate(bed, lines);
        std::printf("%s: %ld lines generated in %.0f ms\n", engine, lines, ms(Clock::now() - g0));
        std::fflush(stdout);
        const std::string where = " WHERE CDEMPRESA = '01' AND CDLOTE = 'B1'";
        const std::string range =
            std::string(" AND CDCONTCTBL") + (bed.pg() ? " COLLATE \"C\"" : "") + " BETWEEN 'A00' AND 'A09'";
        // Each pair writes a class the rows do not hold yet, the tool's first.
        auto vacuum = [&] {
            if (bed.pg()) bed.tool("VACUUM ANALYZE LANCLOTE;\nVACUUM ANALYZE CTB_RAZAO;\n");
        };
        bed.start();
        Client client(bed.port());

        const double bareAll = bed.tool("UPDATE LANCLOTE SET IDFCONTLANCLOTE = 'N'" + where + ";\n");
        vacuum();
        const double oursAll = client.call("SetIDFCont", R"(["F","B1","","","T","01"])");
        report(engine, "whole batch", oursAll, bareAll);

        vacuum();
        const double bareRange = bed.tool("UPDATE LANCLOTE SET IDFCONTLANCLOTE = 'P'" + where + range + ";\n");
        vacuum();
        const double oursRange = client.call("SetIDFCont", R"(["IS","B1","A00","A09","","01"])");
        report(engine, "accounts A00 to A09 (half the lines)", oursRange, bareRange);

        client.call("Liberar", R"(["01","B1","1","bench"])");
        vacuum();
        const double bareReleased = bed.tool("BEGIN;\nUPDATE LANCLOTE SET IDFCONTLANCLOTE = 'TS'" + where +
                                             ";\nUPDATE CTB_RAZAO SET IDFCONTLANCLOTE = 'TS'" + where + ";\nCOMMIT;\n");
        vacuum();
        const double oursReleased = client.call("SetIDFCont", R"(["EF","B1","","","T","01"])");
        report(engine, "released batch, lines and postings", oursReleased, bareReleased);
        return 0;
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "database error: %s\n", e.detail().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
