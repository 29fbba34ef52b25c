// Release to the ledger and reversal: what reaches the ledger, who and what number it gets,
// every refusal changing nothing, a released batch refusing every change, and the ledger as
// the trial balance and journal show it.
#include <QDate>
#include <QStandardPaths>
#include <map>
#include <thread>
#include <sstream>

#include "ChildProcess.h"
#include "ServerTest.h"
#include "server/Import.h"
#include "server/Ledger.h"
#include "server/Money.h"
#include "server/Release.h"
#include "server/Rows.h"

namespace ctb::server::test {
namespace {

// Batch R1 of company 01, checked and without findings: three balanced entries, the last on a
// managerial account with its apportionment, keyed out of order on purpose.
class ReleaseTest : public ServerTest {
protected:
    // The building of the data sits in reset() and not here, because RefusalsChangeNothing calls
    // it again before each of its cases.
    void SetUp() override {
        ServerTest::SetUp();
        reset();
    }

    // Rebuilds the whole starting state in one transaction: chart of accounts, supplier, two
    // batches, their lines and one apportionment. The expected numbers and totals in the tests
    // below are worked out from these rows, so a changed amount, date or entry here moves many of
    // them.
    void reset() {
        ServerTest::SetUp();
        // Opened before the first load, since the import writes inside its caller's transaction,
        // and it covers everything down to the commit.
        Transaction tx(db());
        // The ledger starts empty: the fixture's released batch 0003 is posted by the loader.
        clearLedger();
        // The comma inside the account's name is there for the trial balance: the name must come
        // out quoted, and ours() must still find the balance behind it.
        load("CONTCTBL",
             "CDCONTCTBL,NMCONTCTBL,CDNVCONTCTBL,CDCONTREDU,IDCONTCCUS,CDRATEIO,IDTIPOCOME,IDTIPOCONT\n"
             "2.1.01.001.0005,\"Fornecedores, diversos\",5,215,,,,A\n");
        load("FORNECEDOR", "CDFORNECED,IDTPIJURFORN,NRINSJURFORN,NMRAZSOCFORN\nF001,J,1,Aluguéis SA\n");
        load("CAPALOTE",
             "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE,DSOBSELOTE,VRTOTCRDIGI,VRTOTDBDIGI,IDTPMOVLOTE\n"
             "01,R1,C,2026-06-01,2026-06-30,Junho,170.00,-170.50,05\n"
             "01,R2,C,2026-07-01,2026-07-31,Julho,5.00,-5.00,05\n");
        // The stored error count has to be 0 for a release to pass; the refusal case that sets it
        // to 2 gets kHasFindings although the lines are in order.
        exec(QStringLiteral("UPDATE CAPALOTE SET QTERROLOTE = 0 WHERE CDLOTE IN ('R1', 'R2')"));
        // A negative amount is a debit and a positive one a credit: the -40.00 on 3.1.01.001.0002
        // shows up as debits 40.00 in the trial balance. Each entry adds up to zero. The gap
        // between entries 000002 and 000005 shows that ledger numbers are given afresh and not
        // copied. The semicolon in "Aluguel; junho" is there for the journal, which must write it
        // as a comma.
        load("LANCLOTE",
             "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
             "CDCONTCTBL,IDLLOTCOME,CDLLOTCOME,IDTPLANCLOTE\n"
             "01,R1,000005,00001,2026-06-20,0001,NF-5,Aluguel; junho,-40.00,3.1.01.001.0002,F,F001,M\n"
             "01,R1,000005,00002,2026-06-20,0001,NF-5,Aluguel; junho,40.00,1.1.01.001.0001,,,M\n"
             "01,R1,000001,00001,2026-06-02,0007,REC-1,Recebimento,100.00,1.1.01.001.0001,,,M\n"
             "01,R1,000001,00002,2026-06-02,0007,REC-1,Recebimento,-100.00,2.1.01.001.0005,,,M\n"
             "01,R1,000002,00001,2026-06-10,0007,PG-2,Pagamento,-30.50,1.1.01.001.0001,,,M\n"
             "01,R1,000002,00002,2026-06-10,0007,PG-2,Pagamento,30.50,2.1.01.001.0005,,,M\n"
             "01,R2,000001,00001,2026-07-02,0007,X,Outro,5.00,1.1.01.001.0001,,,M\n"
             "01,R2,000001,00002,2026-07-02,0007,X,Outro,-5.00,2.1.01.001.0005,,,M\n");
        // The apportionment carries the sign and the full value of its line, -40.00, so its
        // counter-row in a reversal must be 40.00 and the two add up to nil.
        load("RATECCUS",
             "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,CDFILIAL,CDCENTCUST,VRRATECCUS,DTCOMPRATECCUS\n"
             "01,R1,000005,00001,0001,0010,-40.00,2026-06-20\n");
        // Must come before any call to the server, so that the call finds the rows committed.
        tx.commit();
    }

    // Needs an open Transaction in the caller; the tests that load further batches open one of
    // their own and commit it before they call the server.
    void load(const char* table, const char* csv) { importCsvRows(db(), QString::fromLatin1(table), csv); }

    // Entry number and user name go out as the client claims them. The defaults suit the tests
    // that don't care, as the server takes neither from the request.
    Reply liberar(const std::string& token, const std::string& batch, const std::string& number = "1",
                  const std::string& user = "ana") {
        return call(token, "Liberar", R"(["01",")" + batch + R"(",")" + number + R"(",")" + user + R"("])");
    }
    // Names no user at all: whoever the token's session belongs to is the one the ledger must show
    // for the reversal.
    Reply reverte(const std::string& token, const std::string& batch) {
        return call(token, "ReverteLote", R"(["01",")" + batch + R"("])");
    }
    // Gives the one-letter state of the batch: D keyed, C checked, L released. A release takes C
    // to L and a reversal takes L back to C.
    std::string status(const std::string& batch) {
        return scalar(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = '01' AND CDLOTE = '%1'")
                          .arg(QString::fromStdString(batch)));
    }

    // What a failed call must leave as it was: the ledger, the releases, the header, the audit.
    std::string fingerprint() {
        // The result reads as postings/apportionments/releases/audit rows/states. With nothing
        // released it is "0/0/0/0/CL": four zero counts, then R1 checked and 0003 released. The
        // batch lines are not part of it, so a test that cares about them has to count LANCLOTE
        // itself.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAO")) + "/" +
               scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAORATEIO")) + "/" +
               scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_LIBERACAO")) + "/" +
               scalar(
                   QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE NMMETODO IN ('Liberar', 'ReverteLote')")) +
               "/" + status("R1") + status("0003");
    }

    // Balances by account in cents, zero balances left out: ours from the trial balance between
    // `from` and `to` (inclusive, empty: no bound), a journal tool's from reading our journal
    // over the same days.
    using Balances = std::map<std::string, int64_t>;
    // Goes through the CSV text and not through a query, so what is compared with the tools is
    // what a reader of the trial balance gets.
    Balances ours(const QString& from = {}, const QString& to = {}) {
        std::ostringstream out;
        ledger::writeTrialBalance(db(), QStringLiteral("01"), from, to, out);
        std::istringstream csv(out.str());
        std::string row;
        // Drops the header row, which has no amount to read.
        std::getline(csv, row);
        Balances b;
        // The account is what stands before the first comma and the balance what stands after the
        // last. The name in between may hold commas of its own, as in "Fornecedores, diversos",
        // and is never looked at. So the row of 2.1.01.001.0005 ending in 69.50 gives 6950.
        while (std::getline(csv, row))
            if (const int64_t v = *money::fromText(row.substr(row.rfind(',') + 1))) b[row.substr(0, row.find(','))] = v;
        return b;
    }
    // Runs hledger or ledger as a child process with our journal on its standard input and turns
    // the printed balances into the same map as ours(). Both sides are then compared with a plain
    // ==, which also catches an account that only one of them has.
    Balances tool(const QString& name, const QString& from = {}, const QString& to = {}) {
        const QString exe = QStandardPaths::findExecutable(name);
        // A tool that isn't installed makes the test fail; the comparison is not skipped quietly.
        EXPECT_FALSE(exe.isEmpty()) << name.toStdString() << " is installed by scripts/deps.sh";
        QStringList args = {QStringLiteral("-f"), QStringLiteral("-")};
        if (!from.isEmpty()) args << QStringLiteral("-b") << from;
        // Both tools take the -e date as the first day left out, while our upper bound is
        // included, so a day is added: up to 2026-06-30 becomes -e 2026-07-01.
        if (!to.isEmpty())
            args << QStringLiteral("-e") << QDate::fromString(to, Qt::ISODate).addDays(1).toString(Qt::ISODate);
        // The two tools share the date options and the balance command but not the output options:
        // hledger prints quoted CSV, ledger gets a format with a tab between account and amount.
        // The parsing below depends on this same flag.
        const bool hledger = name == QLatin1String("hledger");
        // With --flat each account stands on its own row under its full name, which is the key
        // that ours() uses.
        args << QStringLiteral("balance") << QStringLiteral("--flat");
        if (hledger) args << QStringLiteral("-N") << QStringLiteral("-O") << QStringLiteral("csv");
        else
            args << QStringLiteral("--no-total") << QStringLiteral("--balance-format")
                 << QStringLiteral("%(account)\t%(display_total)\n");
        std::vector<std::string> argv;
        for (const QString& a : args) argv.push_back(a.toStdString());
        ctb::test::ChildProcess p(exe.toStdString(), argv);
        // The whole journal goes in, whatever the bounds. The tool does the cutting by date
        // itself, so the dates written in the journal are tested along with the amounts.
        p.write(ledgerText(true));
        // The tool reads its input to the end before it prints; without this it would wait for
        // more until the time limit below runs out.
        p.closeInput();
        EXPECT_TRUE(p.waitForFinished(ctb::test::scaled(std::chrono::seconds(60))));
        EXPECT_EQ(p.exitCode(), 0) << p.errors();
        Balances b;
        // One row per account. The text after the last line break is empty, gives a single field
        // and is skipped, as is hledger's header row.
        for (const QByteArray& l : QByteArray::fromStdString(p.output()).split('\n')) {
            QList<QByteArray> f = hledger ? l.split(',') : l.split('\t');
            if (f.size() != 2 || f[0] == "\"account\"") continue;
            // hledger puts quotes around each field; cutting the first and last character turns
            // "-109.50" in quotes into an amount that can be parsed.
            if (hledger)
                for (QByteArray& x : f) x = x.mid(1, x.size() - 2);
            // An amount that can't be read fails the test with its row shown, so a change in a
            // tool's output format is not taken for a missing account. Zero balances are dropped,
            // as in ours().
            const auto v = money::fromText(f[1].toStdString());
            EXPECT_TRUE(v) << l.toStdString();
            if (v && *v) b[f[0].toStdString()] = *v;
        }
        return b;
    }

    // The complete journal of company 01 when `journal` is true, otherwise its trial balance with
    // no date bounds.
    std::string ledgerText(bool journal) {
        std::ostringstream out;
        if (journal) ledger::writeJournal(db(), QStringLiteral("01"), out);
        else ledger::writeTrialBalance(db(), QStringLiteral("01"), {}, {}, out);
        return out.str();
    }
};

// The ledger is empty here, so the next number is 1. A batch that exists but has no lines gets the
// answer "N_Lanc" as a success, while a batch that doesn't exist is an error.
TEST_P(ReleaseTest, NextLedgerNumberOrNoEntries) {
    EXPECT_EQ(call(ana(), "PrxLancContQtd", R"(["01","R1","202606"])").result, R"("1")");
    EXPECT_EQ(call(ana(), "PrxLancContQtd", R"(["01","0002","202606"])").result, R"("N_Lanc")") << "no lines";
    const Reply missing = call(ana(), "PrxLancContQtd", R"(["01","0404","202606"])");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, kBatchMissing.toStdString());
    EXPECT_EQ(fingerprint(), "0/0/0/0/CL") << "asking for the number takes nothing";
}

TEST_P(ReleaseTest, ReleasePostsEveryLineNumberedByTheServerUnderTheSessionsUser) {
    // The client's entry number and user name are lies; neither may reach the ledger.
    const Reply r = liberar(ana(), "R1", "999", "mallory");
    ASSERT_TRUE(r.ok) << r.body;
    // Three entries of two lines each give 1 to 3 and 6 lines. The credits are 40.00 + 100.00 +
    // 30.50 = 170.50, and the debits are the same three amounts.
    EXPECT_EQ(r.result, R"("Lote R1 liberado: 3 lançamento(s) contábil(is), nº 1 a 3, 6 partida(s), )"
                        R"(crédito 170.50, débito 170.50.")");
    EXPECT_EQ(status("R1"), "L");
    // Entries in entry order, lines keep their batch numbers, values and apportionment.
    QSqlQuery q(db().db());
    // Read from the table itself, because the reply only reports the range of numbers and not
    // which line got which.
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT NRLANCCONT, NRLANCLOTE, NRSEQLANLOTE, NMUSUARIO FROM CTB_RAZAO "
                              "WHERE CDLOTE = 'R1' ORDER BY NRLANCCONT, NRSEQLANLOTE")));
    std::vector<std::string> got;
    while (q.next())
        got.push_back(q.value(0).toString().toStdString() + ":" + q.value(1).toString().toStdString() + "/" +
                      q.value(2).toString().toStdString() + ":" + q.value(3).toString().toStdString());
    // Each item is ledger number:batch entry/line:user. Batch entry 000005 becomes 3, right after
    // 000002, though it was loaded first: numbers follow the order of the entries, without gaps.
    // The user is ana throughout, not the mallory sent in the call.
    EXPECT_EQ(got, (std::vector<std::string>{"1:000001/00001:ana", "1:000001/00002:ana", "2:000002/00001:ana",
                                             "2:000002/00002:ana", "3:000005/00001:ana", "3:000005/00002:ana"}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAORATEIO WHERE CDLOTE = 'R1' AND CDFILIAL = '0001'")),
              "1");
    // The release leaves one record with its user, its first and last ledger number and its count
    // of lines, which must agree with the postings checked above.
    EXPECT_EQ(scalar(QStringLiteral("SELECT NMUSUARIO || ' ' || NRLANCINI || '-' || NRLANCFIM || ' ' || QTPARTIDAS "
                                    "FROM CTB_LIBERACAO WHERE CDLOTE = 'R1'")),
              "ana 1-3 6");
    EXPECT_EQ(scalar(QStringLiteral("SELECT NMUSUARIO FROM CTB_AUDITORIA WHERE NMMETODO = 'Liberar'")), "ana");
    // R2 belongs to July and still gets 4: the numbering runs on from batch to batch and doesn't
    // start again with a new month.
    EXPECT_EQ(call(ana(), "PrxLancContQtd", R"(["01","R2","202607"])").result, R"("4")");
}

TEST_P(ReleaseTest, AReleasedBatchRefusesEveryChange) {
    ASSERT_TRUE(liberar(ana(), "R1").ok);
    // Read after the release, so the packets below are built on the rows as they stand in a
    // released batch.
    const std::string line = storedRow("LANCLOTE", {"01", "R1", "000001", "00001"});
    const std::string head = storedRow("CAPALOTE", {"01", "R1"});
    // Covers header, line, entry and apportionment, by update and by delete, and a second release.
    // The setDelRat call names the one apportionment that R1 has, so it has a real row to remove.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"SetCapaLote", "[" + packet("CAPALOTE", "update", head, R"({"DSOBSELOTE":"outra"})") + "]"},
        {"SetCapaLote", "[" + packet("CAPALOTE", "delete", head, "") + "]"},
        {"SetLancLote", "[" + packet("LANCLOTE", "update", line, R"({"VRLANCLOTE":1})") + "]"},
        {"SetDelLanc", R"(["01","R1","000001"])"},
        {"SetDelPartida", R"(["01","R1","000001","00001"])"},
        {"setDelRat", R"(["01","R1","000005","00001","0001","0010"])"},
        {"Liberar", R"(["01","R1","1","ana"])"},
    };
    // Taken after the release: the refused calls must leave the released state with its six
    // postings, not the empty one from the start.
    const std::string before = fingerprint();
    // The fingerprint doesn't see the batch's own rows. Lines and apportionments are therefore
    // counted apart, or a delete that was refused but carried out would pass unnoticed.
    const std::string lines = scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'R1'"));
    for (const auto& [method, params] : calls) {
        SCOPED_TRACE(method + " " + params);
        EXPECT_FALSE(call(ana(), method, params).ok);
    }
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'R1'")), lines);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM RATECCUS WHERE CDLOTE = 'R1'")), "1");
}

TEST_P(ReleaseTest, ReversalBooksACounterPostingForEveryPostingAndNumbersAreNeverReused) {
    ASSERT_TRUE(liberar(ana(), "R1").ok);
    // Another user than the one who released, so that the checks below can tell whose name each
    // posting carries.
    const Reply r = reverte(bruno(), "R1");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.result, R"("Lote R1 revertido: 6 partida(s) estornada(s) no razão, lançamento(s) nº 4 a 6.")");
    EXPECT_EQ(status("R1"), "C");
    // The release's postings are all still there; each has one counter-posting of the other sign
    // on the same line, account and date, under the next entry numbers in entry order, by the
    // reversal's user.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAO WHERE NRLANCESTORNO IS NULL AND NMUSUARIO = 'ana'")),
        "6");
    // Pairs each counter-posting V with the posting P it takes back, found through NRLANCESTORNO.
    // It is an inner join, so a counter-posting with a wrong amount, account, date or document
    // finds no partner and is missing from the result.
    QSqlQuery q(db().db());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT V.NRLANCCONT, P.NRLANCCONT, V.NRLANCLOTE || '/' || V.NRSEQLANLOTE, V.NMUSUARIO FROM CTB_RAZAO V "
        "JOIN CTB_RAZAO P ON P.CDEMPRESA = V.CDEMPRESA AND P.NRLANCCONT = V.NRLANCESTORNO AND P.CDLOTE = V.CDLOTE "
        "AND P.NRLANCLOTE = V.NRLANCLOTE AND P.NRSEQLANLOTE = V.NRSEQLANLOTE AND P.VRLANCLOTE = -V.VRLANCLOTE "
        "AND P.CDCONTCTBL = V.CDCONTCTBL AND P.DTLANCLOTE = V.DTLANCLOTE AND P.NRDOCULOTE = V.NRDOCULOTE "
        "AND V.DTLIBERACAO >= P.DTLIBERACAO "
        "ORDER BY V.NRLANCCONT, V.NRSEQLANLOTE")));
    std::vector<std::string> got;
    while (q.next())
        got.push_back(q.value(0).toString().toStdString() + "<" + q.value(1).toString().toStdString() + ":" +
                      q.value(2).toString().toStdString() + ":" + q.value(3).toString().toStdString());
    // "4<1:000001/00001:bruno" reads: ledger entry 4 counters entry 1, for that batch line, booked
    // by bruno. Entries 1 to 3 are countered by 4 to 6 in the same order.
    EXPECT_EQ(got,
              (std::vector<std::string>{"4<1:000001/00001:bruno", "4<1:000001/00002:bruno", "5<2:000002/00001:bruno",
                                        "5<2:000002/00002:bruno", "6<3:000005/00001:bruno", "6<3:000005/00002:bruno"}));
    // Six postings from the release and six from its reversal. Nothing is taken out of the ledger.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAO")), "12");
    // Two rows, -4000 and 4000 cents, so the apportionment is countered just as the line is.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) || ' ' || SUM(%1) FROM CTB_RAZAORATEIO WHERE CDLOTE = 'R1'")
                         .arg(db().dialect().cents(QStringLiteral("VRRATECCUS")))),
              "2 0");
    // The release record stands as written; the reversal is a record of its own naming it.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT NMUSUARIO || ' ' || NRLANCINI || '-' || NRLANCFIM || ' ' || QTPARTIDAS || ' ' || "
                              "NRLIBREVERTIDA FROM CTB_LIBERACAO WHERE CDLOTE = 'R1' AND NRLIBREVERTIDA IS NOT NULL")),
        "bruno 4-6 6 1");
    // The first release's record names no reversal and no reversing user even now; who took it
    // back can be read only from the reversal's own record.
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT COUNT(*) FROM CTB_LIBERACAO WHERE NRLIBREVERTIDA IS NULL AND NMUSUARIOREV IS NULL")),
              "1");
    EXPECT_EQ(scalar(QStringLiteral("SELECT NMUSUARIO FROM CTB_AUDITORIA WHERE NMMETODO = 'ReverteLote'")), "bruno");
    // A reversed batch is checked again: it may be released again, with new numbers, and
    // reversed again, countering the second release only.
    ASSERT_TRUE(liberar(ana(), "R1").ok);
    // Release records are numbered through: 1 the release, 2 its reversal, 3 this second release.
    // Its entries start at 7, since the reversal had used up 4 to 6.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT MIN(NRLANCCONT) || '-' || MAX(NRLANCCONT) FROM CTB_RAZAO WHERE NRLIBERACAO = 3")),
        "7-9");
    EXPECT_EQ(call(ana(), "PrxLancContQtd", R"(["01","R2","202607"])").result, R"("10")");
    ASSERT_TRUE(reverte(ana(), "R1").ok);
    // Record 4 is the second reversal. It points at entries 7 to 9 with six lines; had it
    // countered the first release again, the range would start at 1 and the count would be 12.
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT MIN(NRLANCESTORNO) || '-' || MAX(NRLANCESTORNO) || ' ' || COUNT(*) FROM CTB_RAZAO "
                  "WHERE NRLIBERACAO = 4")),
              "7-9 6");
    // One apportionment row for each of the two releases and two reversals.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAORATEIO")), "4");
    // The fixture's batch 0003 was released elsewhere, with nothing in this ledger: it
    // reverses with nothing to counter.
    const Reply none = reverte(ana(), "0003");
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.result, R"("Lote 0003 revertido: nenhuma partida no razão a estornar.")");
    // Four times six postings; reversing 0003 added none.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAO")), "24");
}

// Neither this server nor, on PostgreSQL, anyone else with the database's password changes or
// removes what the ledger holds.
TEST_P(ReleaseTest, TheLedgerRefusesEveryChangeAndRemoval) {
    ASSERT_TRUE(liberar(ana(), "R1").ok);
    // With a reversal in the ledger, the statements below that pick out counter-postings or
    // reversal records have rows to hit.
    ASSERT_TRUE(reverte(ana(), "R1").ok);
    // Sums and the highest user name are in here along with the counts, so that an update shows as
    // well as a delete: setting the user to 'zeca' would change the MAX from ana.
    const auto counts = [&] {
        return scalar(QStringLiteral("SELECT COUNT(*) || '/' || SUM(%1) FROM CTB_RAZAO")
                          .arg(db().dialect().cents(QStringLiteral("VRLANCLOTE")))) +
               scalar(QStringLiteral("SELECT '/' || COUNT(*) FROM CTB_RAZAORATEIO")) +
               scalar(QStringLiteral("SELECT '/' || COUNT(*) || '/' || MAX(NMUSUARIO) FROM CTB_LIBERACAO"));
    };
    const std::string before = counts();
    // Twelve postings adding up to nil, two apportionments and two release records, the highest
    // user name being ana.
    ASSERT_EQ(before, "12/0/2/2/ana");
    // The total length of the hashes is taken with the row count, so that blanking DSHASHES is
    // noticed although no row goes away.
    const auto links = [&] {
        return scalar(QStringLiteral("SELECT COUNT(*) || '/' || SUM(LENGTH(DSHASHES)) FROM CTB_RAZAOELOBLOCO"));
    };
    const std::string linksBefore = links();
    // With no rows at all, the comparison at the end would hold without proving anything.
    ASSERT_NE(linksBefore.rfind("0/", 0), 0u) << linksBefore;
    // Each of the five ledger tables gets an update and a delete. The lower-case delete shows that
    // the refusal doesn't hang on how the statement is spelled.
    const char* statements[] = {
        "UPDATE CTB_RAZAO SET VRLANCLOTE = 0 WHERE NRLANCCONT = 1",
        "UPDATE CTB_RAZAO SET IDFCONTLANCLOTE = 'X', VRLANCLOTE = 0 WHERE NRLANCCONT = 1",
        "DELETE FROM CTB_RAZAO WHERE NRLANCESTORNO IS NOT NULL",
        "delete from ctb_razao",
        "UPDATE CTB_RAZAORATEIO SET VRRATECCUS = 1",
        "DELETE FROM CTB_RAZAORATEIO",
        "UPDATE CTB_LIBERACAO SET NMUSUARIO = 'zeca'",
        "DELETE FROM CTB_LIBERACAO WHERE NRLIBREVERTIDA IS NOT NULL",
        "UPDATE CTB_RAZAOELO SET DSHASH = ''",
        "DELETE FROM CTB_RAZAOELO",
        "UPDATE CTB_RAZAOELOBLOCO SET DSHASHES = ''",
        "DELETE FROM CTB_RAZAOELOBLOCO WHERE NRLANCINI > 1",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        // The statement is refused both when run directly and when prepared, as either way could
        // reach the ledger.
        EXPECT_THROW(db().exec(QString::fromLatin1(sql)), ServerError) << "the server sends no such statement";
        EXPECT_THROW(db().prepare(QString::fromLatin1(sql)), ServerError);
        // What follows tests the database's own triggers and applies to PostgreSQL alone.
        if (dsn().engine != Engine::Postgres) continue;
        // PostgreSQL accepts nothing more in a transaction after an error, so each statement gets
        // its own, which ends without a commit.
        Transaction tx(db());
        // Uses Qt's connection directly and so goes past the refusal in db().exec, leaving only
        // the trigger to stop the statement.
        QSqlQuery raw(db().db());
        EXPECT_FALSE(raw.exec(QString::fromLatin1(sql))) << "the trigger refuses it";
        // The text is checked too, so that a mistyped table or column, which would also fail,
        // isn't taken for the trigger's work.
        EXPECT_NE(raw.lastError().text().indexOf(QStringLiteral("só são acrescentados")), -1)
            << raw.lastError().text().toStdString();
    }
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(links(), linksBefore);
}

// One row of the table in RefusalsChangeNothing: a state to set up, the call to make in it, and
// the exact text of the refusal.
struct Refused {
    const char* name;
    const char* method;  // Liberar or ReverteLote
    const char* batch;
    const char* setup;    // SQL run before the call; "" for none
    std::string message;  // the refusal's text
};

TEST_P(ReleaseTest, RefusalsChangeNothing) {
    // kNotChecked serves for each wrong state: releasing a batch that is only keyed or already
    // released, and reversing one that is not released.
    const std::string alter = kNotChecked.toStdString(), findings = kHasFindings.toStdString(),
                      start = kStartOutside.toStdString();
    const std::vector<Refused> cases = {
        {"keyed, not checked", "Liberar", "R1", "UPDATE CAPALOTE SET IDLOTE = 'D' WHERE CDLOTE = 'R1'", alter},
        {"already released", "Liberar", "0003", "", alter},
        {"stored error count", "Liberar", "R1", "UPDATE CAPALOTE SET QTERROLOTE = 2 WHERE CDLOTE = 'R1'", findings},
        {"unbalanced since the conference", "Liberar", "R1",
         "DELETE FROM LANCLOTE WHERE CDLOTE = 'R1' AND NRLANCLOTE = '000002' AND NRSEQLANLOTE = '00002'", findings},
        {"unknown supplier since the conference", "Liberar", "R1", "DELETE FROM FORNECEDOR", findings},
        {"start before the period", "Liberar", "R1",
         "UPDATE CONTOPECTBL SET DTINICLANC = DTFINALANC WHERE CDEMPRESA = '01'", start},
        {"end after the period", "Liberar", "R1", "UPDATE CAPALOTE SET DTFINALOTE = '2027-01-01' WHERE CDLOTE = 'R1'",
         kEndOutside.toStdString()},
        {"lines on accounts not in the chart, the first one named", "Liberar", "R1",
         "UPDATE LANCLOTE SET CDCONTCTBL = '9.9' WHERE CDLOTE = 'R1' AND NRSEQLANLOTE = '00002'",
         "Lançamento 000001, partida 00002: conta contábil 9.9 não cadastrada no plano de contas."},
        {"line on a synthetic account", "Liberar", "R1",
         "UPDATE LANCLOTE SET CDCONTCTBL = '1' WHERE CDLOTE = 'R1' AND NRLANCLOTE = '000005' AND NRSEQLANLOTE = "
         "'00002'",
         "Lançamento 000005, partida 00002: conta contábil 1 é sintética e não recebe lançamentos."},
        {"line on no account", "Liberar", "R1",
         "UPDATE LANCLOTE SET CDCONTCTBL = NULL WHERE CDLOTE = 'R1' AND NRLANCLOTE = '000002' AND NRSEQLANLOTE = "
         "'00001'",
         "Lançamento 000002, partida 00001: a conta contábil deve ser informada."},
        {"an entry dated twice", "Liberar", "R1",
         "UPDATE LANCLOTE SET DTLANCLOTE = '2026-06-05' WHERE CDLOTE = 'R1' AND NRLANCLOTE = '000002' AND NRSEQLANLOTE "
         "= '00002'",
         "Lançamento 000002: partidas com datas diferentes (de 05/06/2026 a 10/06/2026); um lançamento contábil tem "
         "uma só data."},
        {"an entry with a line without a date", "Liberar", "R1",
         "UPDATE LANCLOTE SET DTLANCLOTE = NULL WHERE CDLOTE = 'R1' AND NRLANCLOTE = '000005' AND NRSEQLANLOTE = "
         "'00001'",
         "Lançamento 000005: partidas com datas diferentes (20/06/2026 e sem data); um lançamento contábil tem uma só "
         "data."},
        {"no lines", "Liberar", "0002", "", kNoEntries.toStdString()},
        {"missing", "Liberar", "0404", "", kBatchMissing.toStdString()},
        {"not released", "ReverteLote", "R1", "", alter},
        {"reversal outside the period", "ReverteLote", "0003",
         "UPDATE CONTOPECTBL SET DTFINALANC = DTINICLANC WHERE CDEMPRESA = '01'", start},
    };
    // Each case starts from fresh data; otherwise one case's damage, such as the deleted supplier,
    // would decide the outcome of the next.
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (*c.setup) {
            QString sql = QString::fromUtf8(c.setup);
            // Dates are DATE columns on PostgreSQL and texts on SQLite.
            if (dsn().engine == Engine::Postgres)
                sql.replace(QLatin1String("'2027-01-01'"), QLatin1String("DATE '2027-01-01'"));
            exec(sql);
        }
        // Taken after the setup, which may itself change the batch's state: in the first case R1
        // is already D here.
        const std::string before = fingerprint();
        // Liberar takes four parameters and ReverteLote only company and batch, so the end of the
        // list depends on the method.
        const Reply r = call(
            ana(), c.method,
            R"(["01",")" + std::string(c.batch) + (std::string(c.method) == "Liberar" ? R"(","1","ana"])" : R"("])"));
        EXPECT_FALSE(r.ok);
        // The exact text matters: several things could refuse a call, and this shows that the
        // intended rule did.
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(fingerprint(), before);
    }
}

TEST_P(ReleaseTest, ABatchHeldByAnotherSessionIsNotReleasedButAReleasedOneReverses) {
    // The lock call answers with the batch's number when the caller gets it. Bruno now holds one
    // checked and one released batch.
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","R1",true])").result, R"("R1")");
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0003",true])").result, R"("0003")");
    const std::string before = fingerprint();
    const Reply r = liberar(ana(), "R1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, kHeldByOther.toStdString());
    // Besides the message, the refusal names the batch, its holder and since when. Only the start
    // is compared, as the time changes with each run.
    EXPECT_EQ(heldByOf(r).rfind("01/R1 bruno since ", 0), 0u) << r.body;
    EXPECT_EQ(fingerprint(), before);
    // The holder itself goes on; a released batch takes no change, so its lock holds nobody back.
    EXPECT_TRUE(liberar(bruno(), "R1").ok);
    EXPECT_TRUE(reverte(ana(), "0003").ok);
    EXPECT_TRUE(reverte(ana(), "R1").ok);
    // Taken back, the batch is bruno's again for any change.
    EXPECT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","R1",false])").result, R"("Capa_Bloq")");
}

TEST_P(ReleaseTest, ChecksSwitchedOffByTheCompanyDoNotHoldTheReleaseBack) {
    // Without commercial checks an unknown supplier is no finding; the balance checks stay.
    exec(QStringLiteral("DELETE FROM FORNECEDOR"));
    exec(QStringLiteral("UPDATE CONTOPECTBL SET IDCONTCOME = 'N' WHERE CDEMPRESA = '01'"));
    EXPECT_TRUE(liberar(ana(), "R1").ok);
    // Leaves R2 with a single line of 5.00 and nothing against it.
    exec(QStringLiteral("DELETE FROM LANCLOTE WHERE CDLOTE = 'R2' AND NRSEQLANLOTE = '00002'"));
    // Even with this second check off as well, the unbalanced entry still counts as a finding. R2
    // is used because R1 is released by now and would be refused for its state.
    exec(QStringLiteral("UPDATE CONTOPECTBL SET IDCONTGERE = 'N' WHERE CDEMPRESA = '01'"));
    EXPECT_EQ(liberar(ana(), "R2").message, kHasFindings.toStdString());
}

TEST_P(ReleaseTest, ConcurrentReleasesTakeDisjointNumbers) {
    // Logged in before the threads start, so that the two releases are all that runs side by side.
    const std::string other = login("bruno", "senha-do-bruno");
    Reply a, b;
    std::thread t1([&] { a = liberar(ana(), "R1"); });
    std::thread t2([&] { b = liberar(other, "R2"); });
    // Both threads must be done before the replies and the database are read.
    t1.join();
    t2.join();
    ASSERT_TRUE(a.ok) << a.body;
    ASSERT_TRUE(b.ok) << b.body;
    // R1 brings three entries and R2 one. Whichever goes first, there must be 4 different numbers
    // spanning 1 to 4: a number given twice would lower the count, and a gap would raise the
    // maximum.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT NRLANCCONT) || ' ' || MIN(NRLANCCONT) || '-' || "
                                    "MAX(NRLANCCONT) FROM CTB_RAZAO")),
              "4 1-4");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT NRLIBERACAO) FROM CTB_LIBERACAO")), "2");
}

TEST_P(ReleaseTest, TrialBalanceAndJournalOfTheReleasedPostings) {
    ASSERT_TRUE(liberar(ana(), "R1").ok);
    // The balance is debits less credits. For 1.1.01.001.0001 the credits are 40.00 + 100.00 =
    // 140.00 and the debits 30.50, which gives -109.50.
    EXPECT_EQ(ledgerText(false),
              "account,name,debits,credits,balance\n"
              "1.1.01.001.0001,Caixa Geral,30.50,140.00,-109.50\n"
              "2.1.01.001.0005,\"Fornecedores, diversos\",100.00,30.50,69.50\n"
              "3.1.01.001.0002,Despesas de Aluguel,40.00,0.00,40.00\n");
    // Both bounds fall on the day of an entry and both days count. Only the entry of 2026-06-02
    // drops out, taking 100.00 off the credits of 1.1.01.001.0001 and off the debits of
    // 2.1.01.001.0005.
    std::ostringstream june;
    ledger::writeTrialBalance(db(), QStringLiteral("01"), QStringLiteral("2026-06-10"), QStringLiteral("2026-06-20"),
                              june);
    EXPECT_EQ(june.str(),
              "account,name,debits,credits,balance\n"
              "1.1.01.001.0001,Caixa Geral,30.50,40.00,-9.50\n"
              "2.1.01.001.0005,\"Fornecedores, diversos\",0.00,30.50,-30.50\n"
              "3.1.01.001.0002,Despesas de Aluguel,40.00,0.00,40.00\n");
    // The journal shows debits as positive, the reverse of the sign in the batch lines. The
    // semicolon in "Aluguel; junho" has become a comma, since a semicolon starts a comment in this
    // format.
    EXPECT_EQ(ledgerText(true),
              "2026-06-02 (1) REC-1 Recebimento\n"
              "    * 1.1.01.001.0001  -100.00\n"
              "    * 2.1.01.001.0005  100.00\n"
              "\n"
              "2026-06-10 (2) PG-2 Pagamento\n"
              "    * 1.1.01.001.0001  30.50\n"
              "    * 2.1.01.001.0005  -30.50\n"
              "\n"
              "2026-06-20 (3) NF-5 Aluguel, junho\n"
              "    * 3.1.01.001.0002  40.00\n"
              "    * 1.1.01.001.0001  -40.00\n");
    // Taken back, every account's movement shows both ways and its balance is nil; the journal
    // keeps the entries and adds their counter-entries, dated as they are.
    ASSERT_TRUE(reverte(ana(), "R1").ok);
    // Each column now holds the sum of both: 30.50 + 140.00 = 170.50 for 1.1.01.001.0001. The
    // accounts stay listed with a balance of 0.00, which ours() then leaves out.
    EXPECT_EQ(ledgerText(false),
              "account,name,debits,credits,balance\n"
              "1.1.01.001.0001,Caixa Geral,170.50,170.50,0.00\n"
              "2.1.01.001.0005,\"Fornecedores, diversos\",130.50,130.50,0.00\n"
              "3.1.01.001.0002,Despesas de Aluguel,40.00,40.00,0.00\n");
    const std::string journal = ledgerText(true);
    // rfind with position 0 tests the beginning of the text: the first entry stands there
    // unchanged after the reversal.
    EXPECT_EQ(journal.rfind("2026-06-02 (1) REC-1 Recebimento\n    * 1.1.01.001.0001  -100.00\n", 0), 0u) << journal;
    // The counter-entry carries the date of the entry it takes back, 2026-06-02, and names its
    // number. The dates are what lets a trial balance over part of the days come back to nil as
    // well.
    EXPECT_NE(journal.find("\n\n2026-06-02 (4) Estorno do lançamento 1: REC-1 Recebimento\n"
                           "    * 1.1.01.001.0001  100.00\n"
                           "    * 2.1.01.001.0005  -100.00\n\n"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("\n\n2026-06-20 (6) Estorno do lançamento 3: NF-5 Aluguel, junho\n"), std::string::npos);
}

// Whatever was released before and after, a reversal brings every balance, over any days,
// back to what it was before its release; the journal tools read the same.
TEST_P(ReleaseTest, EveryTrialBalanceAfterAReversalIsTheOneBeforeTheRelease) {
    // No bounds, a whole month, bounds that fall on entry days, a start just after an entry, and
    // an upper bound alone. A counter-entry dated on another day than its entry would upset at
    // least one of the narrow cuts.
    const std::pair<QString, QString> cuts[] = {{"", ""},
                                                {"2026-06-01", "2026-06-30"},
                                                {"2026-06-10", "2026-06-20"},
                                                {"2026-06-11", "2026-07-31"},
                                                {"", "2026-06-02"}};
    const auto all = [&] {
        std::vector<Balances> out;
        for (const auto& [from, to] : cuts) out.push_back(ours(from, to));
        return out;
    };
    // R2 is in the ledger before R1, so the balances to come back to are not simply empty.
    ASSERT_TRUE(liberar(ana(), "R2").ok);
    const std::vector<Balances> before = all();
    ASSERT_TRUE(liberar(ana(), "R1").ok);
    // If releasing R1 didn't move any balance, the equality after the reversal would prove
    // nothing.
    ASSERT_NE(all(), before) << "the release moves the balances";
    ASSERT_TRUE(reverte(ana(), "R1").ok);
    EXPECT_EQ(all(), before);
    for (const auto& [from, to] : cuts) {
        SCOPED_TRACE(from.toStdString() + " " + to.toStdString());
        // The tools read a journal that holds the release and its reversal, so they have to cancel
        // the entries by themselves within each cut.
        EXPECT_EQ(ours(from, to), tool(QStringLiteral("hledger"), from, to));
        EXPECT_EQ(ours(from, to), tool(QStringLiteral("ledger"), from, to));
    }
}

// Lines of one entry dated apart come in through the import; the release refuses them. A
// ledger written before it did holds such an entry: the trial balance dates it as the journal
// does, so a cut between the two dates takes the whole entry or none of it.
TEST_P(ReleaseTest, AnEntryHasOneDateInTheReleaseTheTrialBalanceAndTheJournal) {
    Transaction tx(db());  // the import writes inside its caller's transaction
    load("CAPALOTE", "CDEMPRESA,CDLOTE,IDLOTE,QTERROLOTE,DTINICLOTE,DTFINALOTE\n01,R3,C,0,2026-07-01,2026-07-31\n");
    // The entry balances at 1000.00, so the two dates, 2026-07-01 and 2026-07-03, are the only
    // thing that can hold it back.
    load("LANCLOTE",
         "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,NRDOCULOTE,VRLANCLOTE,CDCONTCTBL\n"
         "01,R3,000001,00001,2026-07-01,X,1000.00,1.1.01.001.0001\n"
         "01,R3,000001,00002,2026-07-03,X,-1000.00,2.1.01.001.0005\n");
    tx.commit();
    const Reply r = liberar(ana(), "R3");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "Lançamento 000001: partidas com datas diferentes (de 01/07/2026 a 03/07/2026); um lançamento "
              "contábil tem uma só data.");
    EXPECT_EQ(status("R3"), "C");
    {
        // Posts directly, without the checks that Liberar has just applied, to get an entry with
        // two dates into the ledger. It becomes ledger entry 1, and R1 follows with 2 to 4.
        Transaction tx(db());
        release::post(db(), QStringLiteral("01"), QStringLiteral("R3"), QStringLiteral("ana"), 0);
        tx.commit();
    }
    ASSERT_TRUE(liberar(ana(), "R1").ok);
    // The entry stands in the journal under 2026-07-01, the earlier of its two dates.
    EXPECT_EQ(ledgerText(true).substr(0, 20), "2026-07-01 (1) X\n   ");
    // The first cut starts after that date and must leave the entry out. The second ends before
    // the later line's own date and must still take both lines. The third reaches the entry from
    // June, along with R1's entry of 2026-06-20, and the fourth has no lower bound.
    const std::pair<QString, QString> cuts[] = {
        {"2026-07-02", "2026-07-31"}, {"2026-07-01", "2026-07-02"}, {"2026-06-15", "2026-07-01"}, {"", "2026-07-02"}};
    for (const auto& [from, to] : cuts) {
        SCOPED_TRACE(from.toStdString() + " " + to.toStdString());
        const Balances b = ours(from, to);
        // Had each line been dated by itself, the second cut would hold the 1000.00 alone and the
        // sum would not be nil.
        int64_t sum = 0;
        for (const auto& [account, v] : b) sum += v;
        EXPECT_EQ(sum, 0) << "debits equal credits";
        EXPECT_EQ(b, tool(QStringLiteral("hledger"), from, to));
        EXPECT_EQ(b, tool(QStringLiteral("ledger"), from, to));
    }
    // The line dated 2026-07-03 lies inside this range and still doesn't appear, because it goes
    // with its entry's date.
    EXPECT_EQ(ours(QStringLiteral("2026-07-02"), QStringLiteral("2026-07-31")), Balances{});
}

// The journal is read by the plain-text accounting tools; their balance must be ours, for
// codes they would read as a posting's mark or a virtual account too.
TEST_P(ReleaseTest, JournalToolsComputeTheSameBalance) {
    Transaction tx(db());  // the import writes inside its caller's transaction
    // In the journal format * and ! are status marks, ( and [ open virtual accounts, ; starts a
    // comment and : separates account levels. Written carelessly, these codes would change the
    // tools' balance or make them reject the journal.
    load("CONTCTBL",
         "CDCONTCTBL,NMCONTCTBL,IDTIPOCONT\n*1.1,Marcada,A\n!2.1,Pendente,A\n(3.1,Aberta,A\n[4.1,Colchete,A\n"
         "5;1,Ponto e virgula,A\n6: 1,Dois pontos,A\n");
    load("CAPALOTE", "CDEMPRESA,CDLOTE,IDLOTE,QTERROLOTE,DTINICLOTE,DTFINALOTE\n01,R4,C,0,2026-08-01,2026-08-31\n");
    // Both entries balance, 10.00 - 7.50 - 2.50 and 4.25 - 1.25 - 3.00, or the release would
    // refuse the batch. Each of the six codes gets an amount of its own, so mixed-up accounts
    // can't cancel out.
    load("LANCLOTE",
         "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,VRLANCLOTE,CDCONTCTBL\n"
         "01,R4,000001,00001,2026-08-01,10.00,*1.1\n01,R4,000001,00002,2026-08-01,-7.50,!2.1\n"
         "01,R4,000001,00003,2026-08-01,-2.50,(3.1\n"
         "01,R4,000002,00001,2026-08-02,4.25,[4.1\n01,R4,000002,00002,2026-08-02,-1.25,5;1\n"
         "01,R4,000002,00003,2026-08-02,-3.00,6: 1\n");
    tx.commit();
    // R1 and R2 go in as well, so that the odd codes are read in a journal that also has ordinary
    // ones.
    for (const char* batch : {"R1", "R2", "R4"}) ASSERT_TRUE(liberar(ana(), batch).ok) << batch;
    const Balances b = ours();
    // A credit of 10.00 comes out as -1000 cents and the debit of 7.50 on the next account as 750.
    // Fixed values here make sure the odd codes are present in our own balance before it is
    // compared with the tools'.
    EXPECT_EQ(b.at("*1.1"), -1000);
    EXPECT_EQ(b.at("!2.1"), 750);
    EXPECT_EQ(b, tool(QStringLiteral("hledger")));
    EXPECT_EQ(b, tool(QStringLiteral("ledger")));
}

// Runs each test above once on SQLite and once on PostgreSQL, with the engine's name in the test's
// name. The database must give the same numbers, texts and refusals on both.
INSTANTIATE_TEST_SUITE_P(Engines, ReleaseTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
