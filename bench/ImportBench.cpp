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

// Line i of `lines` (entries of two lines over twenty accounts), as a CSV record and as the
// values of an SQL tuple with the amount in cents, as SQLite stores it.
struct Line {
    std::string csv, sql;
};
Line line(long i) {
    const long entry = i / 2 + 1, side = i % 2 + 1;
    const long cents = (entry % 100000 + 1) * (side == 1 ? 1 : -1);
    char date[24], account[24], amount[32];
    std::snprintf(date, sizeof date, "2026-%02ld-%02ld", entry % 12 + 1, entry % 28 + 1);
    std::snprintf(account, sizeof account, "A%02ld", (entry + (side == 1 ? 0 : 7)) % 20);
    std::snprintf(amount, sizeof amount, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                  std::labs(cents) % 100);
    char number[24], seq[24];
    std::snprintf(number, sizeof number, "%06ld", entry);
    std::snprintf(seq, sizeof seq, "%05ld", side);
    const std::string doc = "D" + std::to_string(entry);
    Line l;
    l.csv = std::string("01,B1,") + number + "," + seq + "," + date + ",0001," + doc + ",\"Histórico, lançamento " +
            std::to_string(entry) + "\"," + amount + "," + account + ",M\n";
    l.sql = std::string("('01','B1','") + number + "','" + seq + "','" + date + "','0001','" + doc +
            "','Histórico, lançamento " + std::to_string(entry) + "'," + std::to_string(cents) + ",'" + account +
            "','M')";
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

// What both loads must leave: rows, amounts, accounts, dates and texts.
std::string fingerprint(Bed& bed) {
    const Dialect& d = bed.db().dialect();
    QSqlQuery q(bed.db().db());
    const QString sql = QStringLiteral(
                            "SELECT COUNT(*), SUM(%1), COUNT(DISTINCT CDCONTCTBL), MAX(%2), "
                            "SUM(LENGTH(DSHISTLOTE)), COUNT(DISTINCT NRDOCULOTE) FROM LANCLOTE")
                            .arg(d.cents(QStringLiteral("VRLANCLOTE")), d.dateText(QStringLiteral("DTLANCLOTE")));
    if (!q.exec(sql) || !q.next()) throw std::runtime_error("cannot read the loaded rows");
    std::string out;
    for (int i = 0; i < 6; ++i) out += (i ? "/" : "") + q.value(i).toString().toStdString();
    return out;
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
            const std::string bare = fingerprint(bed);
            bed.tool(empty);
            const Run ours = importByTheServer(bed.uri(), csv);
            const std::string mine = fingerprint(bed);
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
