// The entry page on a big entry, driven through the batch window (headless) against the real
// server over SQLite, every figure a ratio taken in the same run:
//   bench_entry [LINES] [ROUNDS]
//   - opening the entry on the entry page (its lines, its apportionment, the events, the first
//     line's rows) against the overview load of the same lines;
//   - keying one more line and one apportionment row of it (numbering walk, checks, sends,
//     merges) on that entry against the same on an entry of three lines;
//   - Confirm's walk over every line against the opening.
// The big entry is batch B1's only entry: every other line apportioned over two cost centres,
// so LINES lines carry LINES apportionment rows. Each figure is the best of ROUNDS.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

#include "CTB12100/Cli_Ctb12100.h"
#include "CTB12100/Pkg_Ctb12100.h"
#include "bench/BenchBed.h"
#include "bench/BenchWindow.h"
#include "platform/form/Application.h"
#include "platform/headless/HeadlessBackend.h"
#include "server/Import.h"

using namespace ctb::server;
using namespace ctb::bench;

namespace {

// Company 01 keeps commercial codes and apportionment; account 2 (reduced code 2) needs an
// apportionment, account 1 takes none; two branches with a cost centre each.
void masterData(Bed& bed) {
    Connection& c = bed.db();
    importCsv(c, QStringLiteral("EMPRESA"), "CDEMPRESA,NMEMPRESA\n01,Bench\n");
    importCsv(c, QStringLiteral("CONTOPECTBL"),
              "CDEMPRESA,DTINICLANC,DTFINALANC,IDCONTCOME,IDCONTGERE,DTINICCONT,DTFINACONT\n"
              "01,2026-01-01,2026-12-31,S,S,2026-01-01,2026-12-31\n");
    importCsv(c, QStringLiteral("CONTCTBL"),
              "CDCONTCTBL,NMCONTCTBL,CDNVCONTCTBL,CDCONTREDU,IDCONTCCUS,IDTIPOCOME,IDTIPOCONT\n"
              "1,CONTAS,1,,,,S\n1.1,Caixa,2,1,O,,A\n1.2,Despesa,2,2,G,,A\n");
    importCsv(c, QStringLiteral("HISTPADR"), "CDHISTPADR,DSHISTPADR\n0001,Lançamento de teste\n");
    importCsv(c, QStringLiteral("FILIAL"), "CDFILIAL,NMFILIAL,CDEMPRESA\n0001,Matriz,01\n0002,Filial,01\n");
    importCsv(c, QStringLiteral("CENTCUST"), "CDCENTCUST,NMCENTCUST\n0001,Um\n0002,Dois\n");
    importCsv(c, QStringLiteral("CENTCUSTFIL"), "CDCENTCUST,CDFILIAL\n0001,0001\n0002,0002\n0001,0002\n");
    importCsv(c, QStringLiteral("CAPALOTE"),
              "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE\n01,B1,D,2026-06-01,2026-06-30\n"
              "01,B2,D,2026-06-01,2026-06-30\n");
    bed.addUser();
}

// Entry 000001 of `batch`: `lines` lines, the odd ones a debit of 10.00 on account 1.2
// apportioned 6.00 and 4.00, the even ones a credit on account 1.1 that balances them.
void entry(Bed& bed, const QString& batch, int lines) {
    QByteArray csv =
        "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
        "CDCONTCTBL,IDTPLANCLOTE\n";
    QByteArray rateio = "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,CDFILIAL,CDCENTCUST,VRRATECCUS,DTCOMPRATECCUS\n";
    const QByteArray b = batch.toUtf8();
    long long open = 0;
    for (int i = 1; i <= lines; ++i) {
        const QByteArray seq = QByteArray::number(i).rightJustified(5, '0');
        const bool debit = i % 2 == 1 && i < lines;
        const long long cents = debit ? -1000 : -open;
        open += cents;
        csv += "01," + b + ",000001," + seq + ",2026-06-10,0001,DOC-1,Teste," +
               QByteArray::number(double(cents) / 100.0, 'f', 2) + "," + (debit ? "1.2" : "1.1") + ",M\n";
        if (debit) {
            rateio += "01," + b + ",000001," + seq + ",0001,0001,-6.00,2026-06-01\n";
            rateio += "01," + b + ",000001," + seq + ",0002,0002,-4.00,2026-06-01\n";
        }
    }
    importCsv(bed.db(), QStringLiteral("LANCLOTE"), csv);
    importCsv(bed.db(), QStringLiteral("RATECCUS"), rateio);
}

// One more line on account 1.2 with one apportionment row, as a user keys them: Insert in the
// line grid, the cells, into the apportionment (which saves the line), the row's cells, and
// the row saved by moving down; the blank row that starts is left with Escape.
const QString kKeyOneLine = QStringLiteral(
    "click Grid11\nkey dbgLancLoteEdit Insert\ncell dbgLancLoteEdit CDCONTREDU 2\n"
    "cell dbgLancLoteEdit CDHISTPADR 1\ncell dbgLancLoteEdit VRLANCLOTE -1\ncol dbgLancLoteEdit CDCONTREDU\n"
    "click Grid21\nexpect call SetLancLote\ncell dbgLancCusto CDFILIAL 1\ncell dbgLancCusto CDCENTCUST 1\n"
    "cell dbgLancCusto VRRATECCUS -1\nkey dbgLancCusto Down\nexpect call SetRateCCusto\n"
    "key dbgLancCusto Escape\nexpect state cdsRateCCusto browse\nexpect nomessage\n");

QString toEntryPage(const QString& batch) {
    return QStringLiteral("click tshFolhaDados\nmove dbgPadrao CDLOTE=%1\nclick tshFormulario\nclick tshLancLote\n")
        .arg(batch);
}

int bench(int lines, int rounds) {
    Bed bed;
    masterData(bed);
    entry(bed, QStringLiteral("B1"), lines);
    entry(bed, QStringLiteral("B2"), 3);
    bed.start();
    BenchWindow w(bed);
    w.run(QStringLiteral("open CTB12100\ntype medCdEmpresa 01\nleave\nclick sbtConfirma\n"));

    double overview = 1e18, open = 1e18, keyBig = 1e18, keySmall = 1e18, confirm = 1e18;
    for (int r = 0; r < rounds; ++r) {
        // The overview of batch B1 holds the big entry's lines, loaded by the window's own call.
        w.run(QStringLiteral("click tshFolhaDados\nmove dbgPadrao CDLOTE=B1\nclick tshFormulario\n"));
        ctb::TfrmCapaLote* f = ctb::frmCapaLote();
        ctb::headless::Transcript quiet;
        ctb::headless::HeadlessBackend backend(quiet);
        ctb::form::app().setBackend(&backend);
        const auto t0 = Clock::now();
        f->GetLancLoteVisual(false, QString());
        overview = std::min(overview, ms(Clock::now() - t0));
        ctb::form::app().setBackend(nullptr);
        if (f->cdsLancLoteVisual.recordCount() < lines) throw std::runtime_error("overview short of lines");

        open = std::min(open, w.run(QStringLiteral("click tshLancLote\nexpect rows dbgLancCusto 2\n")));
        if (f->cdsLancLote.recordCount() < lines) throw std::runtime_error("entry short of lines");
        keyBig = std::min(keyBig, w.run(kKeyOneLine));
        confirm = std::min(confirm, w.run(QStringLiteral("click Grid11\nclick sbtAlterar\nclick sbtConfirmar\n"
                                                         "expect nomessage\nexpect state cdsLancLote browse\n")));

        w.run(toEntryPage(QStringLiteral("B2")));
        keySmall = std::min(keySmall, w.run(kKeyOneLine));
    }
    std::printf("entry of %d lines with %d apportionment rows, SQLite, best of %d:\n", lines, lines - lines % 2,
                rounds);
    std::printf("  opening on the entry page %.1f ms, overview load of the same lines %.1f ms: ratio %.2f (<= 3)\n",
                open, overview, open / overview);
    std::printf("  keying a line and a row: %.1f ms on it, %.1f ms on an entry of 3 lines: ratio %.2f (<= 3)\n", keyBig,
                keySmall, keyBig / keySmall);
    std::printf("  Confirm's walk %.1f ms, opening %.1f ms: ratio %.2f (<= 1)\n", confirm, open, confirm / open);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return bench(argc > 1 ? std::atoi(argv[1]) : 5000, argc > 2 ? std::atoi(argv[2]) : 3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_entry: %s\n", e.what());
        return 1;
    }
}
