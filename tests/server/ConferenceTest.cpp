// The conference's checks: each answer equals its plain query, the findings are the known ones,
// and one evaluation serves the thirteen calls until something they read is written.
#include "ServerTest.h"

#include "ConferenceReference.h"
#include "server/Conference.h"
#include "server/Import.h"

#include <QSqlQuery>

namespace ctb::server::test {
namespace {

using conference::Check;
using conference::kAllChecks;
using conference::methodOf;

// Batch C1 of company 01 (period May 2026), with one or two findings of every check:
//  000001 managerial account without apportionment;
//  000002 apportionment summing -40 on a -50 line, a branch of company 02, a cost centre not
//         linked to it, an unknown supplier; its second line has a code and neither kind;
//  000003 client kind with a blank code, a bank code not registered, dated in June;
//  000004 an unknown client, one line only (unbalanced), entered before 000002 on purpose;
//  000005 a supplier code on an unknown account, balancing 000004.
class ConferenceTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Transaction tx(db());
        load("CONTCTBL",
             "CDCONTCTBL,NMCONTCTBL,CDNVCONTCTBL,CDCONTREDU,IDCONTCCUS,CDRATEIO,IDTIPOCOME,IDTIPOCONT\n"
             "2.1.01.001.0003,Clientes,5,210,R,,C,A\n"
             "4.1.01.001.0004,Bancos,5,410,,,B,A\n");
        load("EMPRESA", "CDEMPRESA,NMEMPRESA\n03,Terceira\n");
        load("FILIAL", "CDFILIAL,NMFILIAL,CDEMPRESA\n0003,Filial Recife,02\n");
        load("FORNECEDOR", "CDFORNECED,IDTPIJURFORN,NRINSJURFORN,NMRAZSOCFORN\nF001,J,1,Aluguéis SA\n");
        load("CLIENTE", "CDCLIENTE,IDTPIJURCLIE,NRINSJURCLIE,NMRAZSOCCLIE\nC001,J,2,Cliente Um\n");
        load("BANCO", "CDBANCO,NMBANCO\n001,Banco Um\n");
        load("CONTCORR", "CDBANCO,CDAGENCIA,CDCONTCORR,DSCONTCORR,CDREDUCONT\n001,0001,12345,Movimento,101\n");
        load("CAPALOTE",
             "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE,DSOBSELOTE,VRTOTCRDIGI,VRTOTDBDIGI,IDTPMOVLOTE\n"
             "01,C1,D,2026-05-01,2026-05-31,Com achados,0,0,05\n");
        load("LANCLOTE",
             "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
             "CDCONTCTBL,IDLLOTCOME,CDLLOTCOME,IDTPLANCLOTE\n"
             "01,C1,000004,00001,2026-05-04,0001,D4,h,-10.00,2.1.01.001.0003,C,C404,M\n"
             "01,C1,000001,00002,2026-05-01,0001,D1,h,100.00,1.1.01.001.0001,,,M\n"
             "01,C1,000001,00001,2026-05-01,0001,D1,h,-100.00,3.1.01.001.0002,F,F001,M\n"
             "01,C1,000002,00001,2026-05-02,0001,D2,h,-50.00,3.1.01.001.0002,F,F999,M\n"
             "01,C1,000002,00002,2026-05-02,0001,D2,h,50.00,1.1.01.001.0001,,X1,M\n"
             "01,C1,000003,00001,2026-05-31,0001,D3,h,-20.00,2.1.01.001.0003,C,C001,M\n"
             "01,C1,000003,00002,2026-06-01,0001,D3,h,20.00,4.1.01.001.0004,B,999,M\n"
             "01,C1,000005,00001,2026-05-05,0001,D5,h,10.00,1.1.01.001.0001,F,F001,M\n");
        load("RATECCUS",
             "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,CDFILIAL,CDCENTCUST,VRRATECCUS,DTCOMPRATECCUS\n"
             "01,C1,000002,00001,0003,0010,-10.00,2026-05-02\n"
             "01,C1,000002,00001,0001,0010,-30.00,2026-05-02\n"
             "01,C1,000004,00001,0002,0020,-10.00,2026-05-04\n");
        // No write puts a line on an account the chart lacks, but the chart may lose one later.
        db().exec(
            QStringLiteral("UPDATE LANCLOTE SET CDCONTCTBL = '9.9' WHERE CDLOTE = 'C1' AND NRLANCLOTE = '000005'"));
        // Blanks alone are no code.
        db().exec(
            QStringLiteral("UPDATE LANCLOTE SET CDLLOTCOME = '  ' WHERE CDLOTE = 'C1' AND NRLANCLOTE = '000003' "
                           "AND NRSEQLANLOTE = '00001'"));
        tx.commit();
    }

    void load(const char* table, const char* csv) { importCsvRows(db(), QString::fromLatin1(table), csv); }

    Rows check(Check c, const std::string& batch = "C1", const std::string& company = "01") {
        return rows(ana(), methodOf(c), "[\"" + company + "\",\"" + batch + "\"]");
    }
    Rows reference(Check c, const std::string& batch = "C1", const std::string& company = "01") {
        return parseRows(referencePacket(db(), c, QString::fromStdString(company), QString::fromStdString(batch)));
    }
    // Every check of the batch against its plain query.
    void expectAllEqualReference(const std::string& batch, const std::string& company = "01") {
        for (const Check c : kAllChecks) {
            const Rows got = check(c, batch, company), want = reference(c, batch, company);
            EXPECT_EQ(got.fields, want.fields) << methodOf(c);
            EXPECT_EQ(got.rows, want.rows) << methodOf(c) << " on " << company << "/" << batch;
        }
    }
};

using R = std::vector<std::vector<std::string>>;

TEST_P(ConferenceTest, KnownFindingsOfEveryCheck) {
    const R expected[conference::kChecks] = {
        {{"000001", "C1", "3.1.01.001.0002", "00001"}, {"000003", "C1", "2.1.01.001.0003", "00001"}},
        {{"000002", "C1", "3.1.01.001.0002", "00001"}},
        {{"C1", "000002", "00001", "3.1.01.001.0002", "Despesas de Aluguel", "0003", "Filial Recife"}},
        {{"000002", "3.1.01.001.0002", "0003", "0010"}},
        {{"2.1.01.001.0003", "00001", "000003"}},
        {{"C1", "000002", "1.1.01.001.0001", "null", "X1", "00002"}},
        {{"C1", "000002", "1.1.01.001.0001", "null", "X1", "00002"}, {"C1", "000005", "9.9", "F", "F001", "00001"}},
        {{"C1", "000002", "3.1.01.001.0002", "F999", "00001"}},
        {{"000004", "C1", "2.1.01.001.0003", "C404"}},
        {{"C1", "000003", "4.1.01.001.0004", "999"}},
        {{"000003"}},
        {{"000004", "-10"}, {"000005", "10"}},
        {{"180", "-180", "0"}},
    };
    for (const Check c : kAllChecks) EXPECT_EQ(check(c).rows, expected[conference::indexOf(c)]) << methodOf(c);
    EXPECT_EQ(check(Check::BranchOfAnotherCompany).fields,
              (std::vector<std::string>{"CDLOTE", "NRLANCLOTE", "NRSEQLANLOTE", "CDCONTCTBL", "NMCONTCTBL", "CDFILIAL",
                                        "NMFILIAL"}));
}

TEST_P(ConferenceTest, EveryAnswerIsThePlainQuerys) {
    // A batch with findings, the fixture's batches (one released), one without lines, one that
    // does not exist, and another company's batch of the same code.
    for (const char* batch : {"C1", "0001", "0003", "A10", "NOPE"}) expectAllEqualReference(batch);
    expectAllEqualReference("0001", "02");
}

TEST_P(ConferenceTest, EmptyBatchAnswersEmptyTotals) {
    for (const Check c : kAllChecks) {
        if (c != Check::Totals) {
            EXPECT_EQ(check(c, "A10").size(), 0u) << methodOf(c);
        }
    }
    EXPECT_EQ(check(Check::Totals, "A10").rows, (R{{"null", "null", "null"}}));
}

TEST_P(ConferenceTest, ThirteenCallsOneEvaluation) {
    // The fixture's data were loaded afresh: what the server kept of an earlier test is stale.
    const uint64_t evaluations = conferenceCounts().evaluations, reuses = conferenceCounts().reuses;
    for (const Check c : kAllChecks) check(c);
    EXPECT_EQ(conferenceCounts().evaluations - evaluations, 1u);
    EXPECT_EQ(conferenceCounts().reuses - reuses, uint64_t(conference::kChecks - 1));

    // The conference's own header saves (counter, totals, status) leave the evaluation valid.
    exec(QStringLiteral("UPDATE CAPALOTE SET QTERROLOTE = 7, IDLOTE = 'C' WHERE CDEMPRESA = '01' AND CDLOTE = 'C1'"));
    check(Check::ManagerialWithoutShares);
    EXPECT_EQ(conferenceCounts().evaluations - evaluations, 1u);
}

// A big batch on PostgreSQL is read in ranges of entry numbers on several connections: the
// answers are those of one read, with findings on both sides of every cut and an entry number
// that is not a counter among them.
TEST_P(ConferenceTest, RangedReadAnswersAsOneRead) {
    QByteArray lines =
        "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
        "CDCONTCTBL,IDLLOTCOME,CDLLOTCOME,IDTPLANCLOTE\n";
    QByteArray shares = "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,CDFILIAL,CDCENTCUST,VRRATECCUS,DTCOMPRATECCUS\n";
    for (int e = 1; e <= 160; ++e) {
        const QByteArray nr = QByteArray::number(e).rightJustified(6, '0');
        const QByteArray day = e % 13 == 0 ? "2026-06-02" : "2026-05-10";
        const QByteArray value = e % 11 == 0 ? "25.01" : "25.00";
        const QByteArray code = e % 9 == 0 ? "F999" : "F001";
        lines += "01,P1," + nr + ",00001," + day + ",0001,D,h,-25.00,3.1.01.001.0002,F," + code + ",M\n";
        lines += "01,P1," + nr + ",00002,2026-05-10,0001,D,h," + value + ",1.1.01.001.0001,,,M\n";
        if (e % 7 != 0)
            shares += "01,P1," + nr + ",00001," + (e % 17 == 0 ? "0003" : "0001") + ",0010," +
                      (e % 5 == 0 ? "-24.99" : "-25.00") + ",2026-05-10\n";
    }
    {
        Transaction tx(db());
        load("CAPALOTE", "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE\n01,P1,D,2026-05-01,2026-05-31\n");
        importCsvRows(db(), QStringLiteral("LANCLOTE"), lines);
        importCsvRows(db(), QStringLiteral("RATECCUS"), shares);
        // An entry number that is no number, as another system may leave one: no write method takes it.
        exec(QStringLiteral("UPDATE LANCLOTE SET NRLANCLOTE = '00007A' WHERE CDLOTE = 'P1' AND NRLANCLOTE = '000077'"));
        tx.commit();
    }
    conference::Options ranged;
    ranged.entriesPerRange = 20;
    Transaction tx(db(), Transaction::Kind::Read);
    const auto answers = conference::evaluate(db(), QStringLiteral("01"), QStringLiteral("P1"), ranged);
    tx.commit();
    EXPECT_EQ(answers->ranges > 1, GetParam() == Engine::Postgres) << answers->ranges;
    for (const Check c : kAllChecks) {
        const Rows got = parseRows(answers->of(c)), want = reference(c, "P1");
        EXPECT_EQ(got.rows, want.rows) << methodOf(c);
    }
    EXPECT_GT(check(Check::UnbalancedEntry, "P1").size(), 10u);
}

// Each write, by whichever path, changes what the next call answers.
TEST_P(ConferenceTest, AnyWriteItReadInvalidates) {
    for (const Check c : kAllChecks) check(c);  // evaluated and kept
    const struct {
        const char* what;
        QString sql;      // empty: the change packet below, through the server
        std::string rpc;  // method and params
        Check check;
        size_t rows;
    } cases[] = {
        {"supplier registered",
         QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED) VALUES ('F999')"),
         {},
         Check::UnknownSupplier,
         0},
        {"branch moved to the company",
         QStringLiteral("UPDATE FILIAL SET CDEMPRESA = '01' WHERE CDFILIAL = '0003'"),
         {},
         Check::BranchOfAnotherCompany,
         0},
        {"cost centre linked",
         QStringLiteral("INSERT INTO CENTCUSTFIL (CDCENTCUST, CDFILIAL) VALUES ('0010', '0003')"),
         {},
         Check::CentreNotOfBranch,
         0},
        {"account kind changed",
         QStringLiteral("UPDATE CONTCTBL SET IDCONTCCUS = 'O' WHERE CDCONTCTBL = '2.1.01.001.0003'"),
         {},
         Check::ManagerialWithoutShares,
         1},
        {"line date moved into the period",
         QStringLiteral("UPDATE LANCLOTE SET DTLANCLOTE = '2026-05-30' WHERE CDLOTE = 'C1' AND NRLANCLOTE = '000003'"),
         {},
         Check::DateOutsidePeriod,
         0},
        {"header period shortened",
         QStringLiteral("UPDATE CAPALOTE SET DTFINALOTE = '2026-05-03' WHERE CDEMPRESA = '01' AND CDLOTE = 'C1'"),
         {},
         Check::DateOutsidePeriod,
         3},
        {"apportionment row deleted",
         {},
         R"(setDelRat ["01","C1","000002","00001","0003","0010"])",
         Check::SharesDifferFromLine,
         1},
        {"line deleted", {}, R"(SetDelPartida ["01","C1","000005","00001"])", Check::UnbalancedEntry, 1},
        {"entry deleted", {}, R"(SetDelLanc ["01","C1","000004"])", Check::UnbalancedEntry, 0},
    };
    for (const auto& c : cases) {
        if (!c.sql.isEmpty()) {
            exec(c.sql);
        } else {
            const size_t blank = c.rpc.find(' ');
            const Reply r = call(ana(), c.rpc.substr(0, blank), c.rpc.substr(blank + 1));
            ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
        }
        EXPECT_EQ(check(c.check).size(), c.rows) << c.what;
        expectAllEqualReference("C1");
    }
}

TEST_P(ConferenceTest, TotalsAreExactToTheCent) {
    // 0.10 + 0.20 - 0.30 in binary floating point is not zero; in cents it is.
    EXPECT_EQ(check(Check::Totals, "0001").rows, (R{{"150.55", "-150.55", "0"}}));
    exec(QStringLiteral("UPDATE LANCLOTE SET CDCONTCTBL = CDCONTCTBL WHERE CDLOTE = '0001'"));
    expectAllEqualReference("0001");
}

// Texts with tabs, line breaks, backslashes and the very text a stream marks a null with come
// back as they are stored, and a null stays null.
TEST_P(ConferenceTest, AwkwardTextsComeBackExactly) {
    const std::pair<const char*, QVariant> lines[] = {
        {"000002", QStringLiteral("F\t9\\N\n\x01")},  // unknown supplier
        {"000004", QStringLiteral("\\N")},            // unknown client
        {"000005", QStringLiteral("\\")},             // unknown supplier now, on an unknown account
    };
    for (const auto& [nr, code] : lines) {
        QSqlQuery q(db().db());
        ASSERT_TRUE(
            q.prepare(QStringLiteral("UPDATE LANCLOTE SET CDLLOTCOME = :c, DSHISTLOTE = :c2 WHERE CDLOTE = 'C1' "
                                     "AND NRLANCLOTE = :n AND NRSEQLANLOTE = '00001'")));
        q.bindValue(QStringLiteral(":c"), code);
        q.bindValue(QStringLiteral(":c2"), code);
        q.bindValue(QStringLiteral(":n"), QString::fromLatin1(nr));
        ASSERT_TRUE(q.exec());
        ASSERT_EQ(q.numRowsAffected(), 1);
    }
    expectAllEqualReference("C1");
    EXPECT_EQ(check(Check::UnknownSupplier).size(), 2u);
    EXPECT_EQ(check(Check::UnknownClient).size(), 1u);
    EXPECT_EQ(check(Check::CodeWithoutKind).size(), 1u);  // whose kind is null
}

// A stored amount that is no amount fails the conference, instead of counting as zero (which
// hid that line 000002's apportionment does not add up to it, or made it seem not to).
TEST_P(ConferenceTest, AnAmountThatIsNoAmountIsAnError) {
    // SQLite keeps any text in any column; PostgreSQL's numeric column keeps NaN.
    const QString bad = GetParam() == Engine::Sqlite ? QStringLiteral("'12,50'") : QStringLiteral("'NaN'");
    const struct {
        const char* table;
        const char* column;
        const char* row;
    } cases[] = {
        {"LANCLOTE", "VRLANCLOTE", ""},
        {"RATECCUS", "VRRATECCUS", " AND CDFILIAL = '0001'"},
    };
    for (const auto& c : cases) {
        const QString where = QStringLiteral(
                                  " FROM %1 WHERE CDLOTE = 'C1' AND NRLANCLOTE = '000002' AND "
                                  "NRSEQLANLOTE = '00001'%2")
                                  .arg(QLatin1String(c.table), QLatin1String(c.row));
        const QString stored =
            QString::fromStdString(scalar(QStringLiteral("SELECT %1").arg(QLatin1String(c.column)) + where));
        const QString update = QStringLiteral(
            "UPDATE %1 SET %2 = %3 WHERE CDLOTE = 'C1' AND NRLANCLOTE = '000002' AND "
            "NRSEQLANLOTE = '00001'%4");
        exec(update.arg(QLatin1String(c.table), QLatin1String(c.column), bad, QLatin1String(c.row)));
        for (const Check check : {Check::SharesDifferFromLine, Check::Totals}) {
            const Reply r = call(ana(), methodOf(check), R"(["01","C1"])");
            EXPECT_FALSE(r.ok) << c.table << " " << methodOf(check) << ": " << r.result;
            EXPECT_EQ(r.code, rpc_code::Database) << c.table;
        }
        exec(update.arg(QLatin1String(c.table), QLatin1String(c.column), stored, QLatin1String(c.row)));
        EXPECT_EQ(check(Check::SharesDifferFromLine).size(), 1u) << c.table;
    }
}

TEST_P(ConferenceTest, ArgumentsAreValuesNotSql) {
    EXPECT_EQ(check(Check::UnbalancedEntry, "C1' OR '1'='1").size(), 0u);
    EXPECT_EQ(check(Check::Totals, "C1' OR '1'='1").rows, (R{{"null", "null", "null"}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ConferenceTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
