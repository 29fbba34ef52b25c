// A spreadsheet's file of entries imported into a batch, checked line by line and entry by
// entry, against the table import of the same rows, which checks nothing:
//   bench_batch_import [LINES] [POSTGRES_URI]
// LINES (default 1000000) lines in entries of two. Each run in the same bed, the batch emptied
// in between:
//   import --table LANCLOTE   the reference, a process of its own;
//   import-batch --check      the whole file checked, nothing written;
//   import-batch              checked and written;
//   the window's way          the file sent in parts to the server on loopback, checked, then
//                             checked again and written (ImpLancLoteIni/Parte/Fim).
// Peak memory: of each process; for the window's way, of the process holding the server (and
// one part of the file on the client's side).
#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <cstdio>
#include <fstream>

#include "bench/BenchBed.h"
#include "server/Database.h"
#include "server/Import.h"

using namespace ctb::server;
using namespace ctb::bench;

namespace {

// Line i: entries of two lines over twenty accounts, one document and date each; the same rows
// as the spreadsheet's file and as the table import's file (with the numbers the import gives).
void writeFiles(long lines, const std::string& sheetPath, const std::string& tablePath) {
    std::ofstream sheet(sheetPath), table(tablePath);
    sheet << "Documento;Data do Lançamento;Conta Contábil;Hist.;Nome do Histórico;Valor\n";
    table << "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
             "CDCONTCTBL,IDTPLANCLOTE\n";
    char date[24], account[24], amount[48], number[24], seq[24];
    for (long i = 0; i < lines; ++i) {
        const long entry = i / 2 + 1, side = i % 2 + 1;
        const long cents = (entry % 100000 + 1) * (side == 1 ? -1 : 1);
        const int month = int(entry % 12 + 1), day = int(entry % 28 + 1);
        std::snprintf(account, sizeof account, "A%02ld", (entry + (side == 1 ? 0 : 7)) % 20);
        std::snprintf(number, sizeof number, "%06ld", entry);
        std::snprintf(seq, sizeof seq, "%05ld", side);
        const std::string doc = "D" + std::to_string(entry);
        const std::string history = "Histórico do lançamento " + std::to_string(entry);
        std::snprintf(date, sizeof date, "%02d/%02d/2026", day, month);
        std::snprintf(amount, sizeof amount, "%s%ld,%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                      std::labs(cents) % 100);
        sheet << doc << ';' << date << ';' << account << ";0001;" << history << ';' << amount << '\n';
        std::snprintf(date, sizeof date, "2026-%02d-%02d", month, day);
        std::snprintf(amount, sizeof amount, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                      std::labs(cents) % 100);
        table << "01,B1," << number << ',' << seq << ',' << date << ",0001," << doc << ',' << history << ',' << amount
              << ',' << account << ",I\n";
    }
    if (!sheet || !table) throw std::runtime_error("cannot write the bench files");
}

// What every load must leave: rows, amounts, accounts, dates, texts and entries.
std::string fingerprint(Bed& bed) {
    const Dialect& d = bed.db().dialect();
    QSqlQuery q(bed.db().db());
    const QString sql = QStringLiteral(
                            "SELECT COUNT(*), SUM(%1), COUNT(DISTINCT CDCONTCTBL), MAX(%2), SUM(LENGTH(DSHISTLOTE)), "
                            "COUNT(DISTINCT NRDOCULOTE), COUNT(DISTINCT NRLANCLOTE) FROM LANCLOTE")
                            .arg(d.cents(QStringLiteral("VRLANCLOTE")), d.dateText(QStringLiteral("DTLANCLOTE")));
    if (!q.exec(sql) || !q.next()) throw std::runtime_error("cannot read the loaded rows");
    std::string out;
    for (int i = 0; i < 7; ++i) out += (i ? "/" : "") + q.value(i).toString().toStdString();
    return out;
}

Run spawn(const std::vector<std::string>& args) {
    const Run r = runProcess(args);
    if (r.status != 0) throw std::runtime_error(args.at(1) + " failed");
    return r;
}

long peakOfThisProcessKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

std::string jsonOf(const httplib::Result& r, const char* what) {
    if (!r || r->status != 200 || r->body.find("\"error\"") != std::string::npos)
        throw std::runtime_error(std::string(what) + " failed: " + (r ? r->body.substr(0, 300) : "no answer"));
    const size_t at = r->body.find("\"result\":");
    return r->body.substr(at + 9, r->body.size() - at - 10);
}

// The window's way, with the same part size.
Run throughTheWindowsCalls(Bed& bed, const std::string& file) {
    httplib::Client http("127.0.0.1", bed.port());
    http.set_read_timeout(3600, 0);
    http.set_write_timeout(3600, 0);
    const auto t0 = Clock::now();
    const httplib::Headers auth = login(http);
    const std::string id = jsonOf(call(http, auth, "ImpLancLoteIni", R"(["01","B1","bench.csv"])"), "ImpLancLoteIni");
    QFile in(QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file);
    for (int n = 0; !in.atEnd(); ++n) {
        const QByteArray part = in.read(qint64(4) << 20).toBase64();
        jsonOf(call(http, auth, "ImpLancLoteParte",
                    "[" + id + "," + std::to_string(n) + ",\"" + part.toStdString() + "\"]"),
               "ImpLancLoteParte");
    }
    const std::string checked = jsonOf(call(http, auth, "ImpLancLoteFim", "[" + id + ",false]"), "ImpLancLoteFim");
    if (checked.find(R"("problemCount":0,)") == std::string::npos)
        throw std::runtime_error("the check found problems: " + checked.substr(0, 300));
    const std::string imported = jsonOf(call(http, auth, "ImpLancLoteFim", "[" + id + ",true]"), "ImpLancLoteFim");
    if (imported.find(R"("imported":true)") == std::string::npos)
        throw std::runtime_error("not imported: " + imported.substr(0, 300));
    Run r;
    r.ms = ms(Clock::now() - t0);
    r.peakKb = peakOfThisProcessKb();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string pgUri = argc > 2 ? argv[2] : "";
    try {
        Bed bed(pgUri, "bench_batch_import");
        checkedBatchOverTwentyAccounts(bed, false);
        importCsv(bed.db(), QStringLiteral("HISTPADR"), "CDHISTPADR,DSHISTPADR\n0001,Histórico\n");
        bed.tool("UPDATE CAPALOTE SET IDLOTE = 'D';\n");
        const std::string sheet = bed.filePath(QStringLiteral("sheet.csv")).toStdString();
        const std::string table = bed.filePath(QStringLiteral("table.csv")).toStdString();
        writeFiles(lines, sheet, table);
        const std::string empty =
            bed.pg() ? "DELETE FROM LANCLOTE;\nVACUUM ANALYZE LANCLOTE;\n" : "DELETE FROM LANCLOTE;\nVACUUM;\n";
        const std::string exe = CTB_SERVER_EXE, db = bed.uri();

        const Run reference = spawn({exe, "import", "--db", db, "--table", "LANCLOTE", table});
        const std::string expected = fingerprint(bed);
        bed.tool(empty);
        const std::vector<std::string> batch = {exe, "import-batch", "--db", db, "--company", "01", "--batch", "B1"};
        std::vector<std::string> checkArgs = batch, importArgs = batch;
        checkArgs.insert(checkArgs.end(), {sheet, "--check"});
        importArgs.push_back(sheet);
        const Run check = spawn(checkArgs);
        const Run command = spawn(importArgs);
        const std::string byCommand = fingerprint(bed);
        bed.tool(empty);
        bed.start();
        const Run window = throughTheWindowsCalls(bed, sheet);
        const std::string byWindow = fingerprint(bed);
        bed.tool(empty);

        const auto same = [&](const std::string& f) {
            return f == expected ? std::string("same rows") : "DIFFERENT rows: " + f + " against " + expected;
        };
        std::printf("%s, %ld lines in %ld entries:\n", bed.engine(), lines, (lines + 1) / 2);
        std::printf("  import --table LANCLOTE (checks nothing)  %8.0f ms  peak %6.1f MB\n", reference.ms,
                    reference.peakKb / 1024.0);
        std::printf("  import-batch --check                      %8.0f ms  peak %6.1f MB  %.2fx\n", check.ms,
                    check.peakKb / 1024.0, check.ms / reference.ms);
        std::printf("  import-batch                              %8.0f ms  peak %6.1f MB  %.2fx  %s\n", command.ms,
                    command.peakKb / 1024.0, command.ms / reference.ms, same(byCommand).c_str());
        std::printf("  the window's calls (send, check, import)  %8.0f ms  peak %6.1f MB  %.2fx  %s\n", window.ms,
                    window.peakKb / 1024.0, window.ms / reference.ms, same(byWindow).c_str());
        std::printf("  (targets: import-batch within 2x of the table import; server peak under 1 GB)\n");
        return 0;
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "database error: %s\n", e.detail().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
