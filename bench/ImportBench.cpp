// The table import of a CSV file of entry lines by the real executable, against the engine's own
// bulk load of the same rows in its tool (psql's \copy of the same file; sqlite3 running
// multi-row INSERTs of 1,000 rows, foreign keys on as the server has them), and the import's
// peak resident memory at each size:
//   bench_import [LINES[,LINES...]] [POSTGRES_URI]
// Without a URI it runs on SQLite in a temporary file; with one (a superuser's, as CTB_TEST_PG)
// in a new PostgreSQL database. LINES defaults to 100000,1000000.
#include <QCoreApplication>
#include <QSqlQuery>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/BenchBed.h"
#include "server/Database.h"
#include "server/Import.h"

extern char** environ;

using namespace ctb::server;
using namespace ctb::bench;

namespace {

const char* kColumns =
    "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,"
    "VRLANCLOTE,CDCONTCTBL,IDTPLANCLOTE";

// Line i of the bench's batch as a CSV record and as the values of an SQL tuple with the amount
// in cents, as SQLite stores it.
struct Line {
    std::string csv, sql;
};
Line line(long i) {
    const BenchLine b = benchLine(i);
    Line l;
    l.csv = "01,B1," + b.number + "," + b.seq + "," + b.date + ",0001," + b.document + ",\"" + b.history + "\"," +
            decimalText(b.cents) + "," + b.account + ",M\n";
    l.sql = "('01','B1','" + b.number + "','" + b.seq + "','" + b.date + "','0001','" + b.document + "','" + b.history +
            "'," + std::to_string(b.cents) + ",'" + b.account + "','M')";
    return l;
}

void writeFiles(long lines, const std::string& csvPath, const std::string& sqlPath) {
    std::ofstream csv(csvPath), sql(sqlPath);
    csv << kColumns << "\n";
    sql << "PRAGMA foreign_keys = ON;\nBEGIN;\n";
    for (long i = 0; i < lines; ++i) {
        const Line l = line(i);
        csv << l.csv;
        sql << (i % 1000 == 0 ? std::string(i ? ";\n" : "") + "INSERT INTO LANCLOTE (" + kColumns + ") VALUES\n"
                              : std::string(",\n"))
            << l.sql;
    }
    sql << ";\nCOMMIT;\n";
    if (!csv || !sql) throw std::runtime_error("cannot write the bench files");
}

// The import in a process of its own, for its own peak memory.
Run importByTheServer(const std::string& dsn, const std::string& file) {
    const Run r = runProcess({CTB_SERVER_EXE, "import", "--db", dsn, "--table", "LANCLOTE", file});
    if (r.status != 0) throw std::runtime_error("the import failed");
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<long> sizes;
    {
        std::stringstream in(argc > 1 ? argv[1] : "100000,1000000");
        for (std::string s; std::getline(in, s, ',');) sizes.push_back(std::atol(s.c_str()));
    }
    const std::string pgUri = argc > 2 ? argv[2] : "";
    try {
        Bed bed(pgUri, "bench_import");
        const char* engine = bed.engine();
        importCsv(bed.db(), QStringLiteral("EMPRESA"), "CDEMPRESA,NMEMPRESA\n01,Bench\n");
        importCsv(bed.db(), QStringLiteral("CAPALOTE"), "CDEMPRESA,CDLOTE,IDLOTE\n01,B1,D\n");
        QByteArray accounts = "CDCONTCTBL,NMCONTCTBL,IDTIPOCONT\n";
        for (int i = 0; i < 20; ++i)
            accounts += QStringLiteral("A%1,Conta %1,A\n").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
        importCsv(bed.db(), QStringLiteral("CONTCTBL"), accounts);
        const std::string csv = bed.filePath(QStringLiteral("lines.csv")).toStdString();
        const std::string sql = bed.filePath(QStringLiteral("lines.sql")).toStdString();
        const std::string empty =
            bed.pg() ? "DELETE FROM LANCLOTE;\nVACUUM ANALYZE LANCLOTE;\n" : "DELETE FROM LANCLOTE;\nVACUUM;\n";
        for (const long lines : sizes) {
            writeFiles(lines, csv, sql);
            const double bareMs = bed.pg() ? bed.tool(std::string("\\copy LANCLOTE (") + kColumns + ") FROM '" + csv +
                                                      "' WITH (FORMAT csv, HEADER)\n")
                                           : bed.tool("-- the script\n.read '" + sql + "'\n");
            const std::string bare = linesFingerprint(bed);
            bed.tool(empty);
            const Run ours = importByTheServer(bed.uri(), csv);
            const std::string mine = linesFingerprint(bed);
            bed.tool(empty);
            std::printf(
                "%s: %ld lines: import %.0f ms, bare %s %.0f ms: %.2fx (target: within 2x); "
                "import peak memory %.1f MB; %s\n",
                engine, lines, ours.ms, bed.pg() ? "COPY" : "multi-row INSERT", bareMs, ours.ms / bareMs,
                ours.peakKb / 1024.0,
                mine == bare ? "same rows" : ("DIFFERENT rows: " + mine + " against " + bare).c_str());
            std::fflush(stdout);
        }
        return 0;
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "database error: %s\n", e.detail().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
