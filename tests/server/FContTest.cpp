// The FCONT classification of a batch's lines: the range and the whole batch, the company of
// the batch window, refusals that write nothing, the lock of another session, the audit, and
// the ledger's postings of a released batch.
#include "ServerTest.h"
#include "server/Import.h"

namespace ctb::server::test {
namespace {

// Batch F1 of company 01, checked without findings: two balanced entries on two accounts.
// Company 02 has a batch of the same code.
class FContTest : public ServerTest {
protected:
    // Runs on top of the base fixture, in the order account, headers, lines, and commits them
    // together. Of the two accounts the lines use, 1.1.01.001.0001 is not loaded here, so it has
    // to be there already.
    void SetUp() override {
        ServerTest::SetUp();
        Transaction tx(db());
        load("CONTCTBL",
             "CDCONTCTBL,NMCONTCTBL,CDNVCONTCTBL,CDCONTREDU,IDCONTCCUS,CDRATEIO,IDTIPOCOME,IDTIPOCONT\n"
             "2.1.01.001.0005,Fornecedores,5,215,,,,A\n");
        load("CAPALOTE",
             "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE,DSOBSELOTE,VRTOTCRDIGI,VRTOTDBDIGI,IDTPMOVLOTE\n"
             "01,F1,C,2026-06-01,2026-06-30,Junho,130.50,-130.50,05\n"
             "02,F1,D,2026-06-01,2026-06-30,Outra empresa,1.00,-1.00,05\n");
        // The header rows above leave QTERROLOTE out, so it is set here. There is no company in
        // the condition, and both batches called F1 get 0.
        exec(QStringLiteral("UPDATE CAPALOTE SET QTERROLOTE = 0 WHERE CDLOTE = 'F1'"));
        // Each entry sums to zero: 100.00 - 100.00 and -30.50 + 30.50. The positive lines make
        // 130.50, the total typed in the header. In key order the accounts alternate, which is why
        // a range on one account shows up below as "F,-,F,-".
        load("LANCLOTE",
             "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
             "CDCONTCTBL,IDLLOTCOME,CDLLOTCOME,IDTPLANCLOTE\n"
             "01,F1,000001,00001,2026-06-02,0007,REC-1,Recebimento,100.00,1.1.01.001.0001,,,M\n"
             "01,F1,000001,00002,2026-06-02,0007,REC-1,Recebimento,-100.00,2.1.01.001.0005,,,M\n"
             "01,F1,000002,00001,2026-06-10,0007,PG-2,Pagamento,-30.50,1.1.01.001.0001,,,M\n"
             "01,F1,000002,00002,2026-06-10,0007,PG-2,Pagamento,30.50,2.1.01.001.0005,,,M\n"
             "02,F1,000001,00001,2026-06-02,0007,X,Outra,1.00,1.1.01.001.0001,,,M\n"
             "02,F1,000001,00002,2026-06-02,0007,X,Outra,-1.00,2.1.01.001.0005,,,M\n");
        tx.commit();
    }

    void load(const char* table, const char* csv) { importCsvRows(db(), QString::fromLatin1(table), csv); }

    // Builds the six arguments in the order the method takes them, company last: the whole batch
    // F1 in class F is ["F","F1","","","T","01"]. The values go into the JSON text unescaped, so
    // they must hold no quotes or backslashes.
    Reply classify(const std::string& token, const std::string& cls, const std::string& batch, const std::string& from,
                   const std::string& to, const std::string& whole, const std::string& company = "01") {
        return call(token, "SetIDFCont",
                    R"([")" + cls + R"(",")" + batch + R"(",")" + from + R"(",")" + to + R"(",")" + whole + R"(",")" +
                        company + R"("])");
    }
    // The classes of a batch's lines in key order, "-" for none: "F,-,F,-".
    std::string classes(const char* table, const char* company, const char* batch) {
        // The table is a parameter so that lines and ledger postings can be compared in the same
        // form. Several postings of one line share the sort key, and their order among themselves
        // is not fixed; an expected list is reliable there when they all have the same class.
        QSqlQuery q(db().db());
        q.exec(QStringLiteral("SELECT IDFCONTLANCLOTE FROM %1 WHERE CDEMPRESA = '%2' AND CDLOTE = '%3' "
                              "ORDER BY NRLANCLOTE, NRSEQLANLOTE")
                   .arg(QString::fromLatin1(table), QString::fromLatin1(company), QString::fromLatin1(batch)));
        std::string out;
        while (q.next())
            out += (out.empty() ? "" : ",") +
                   (q.value(0).isNull() ? std::string("-") : q.value(0).toString().toStdString());
        return out;
    }
    // Counts over all batches and companies; the number comes back as text, hence the comparison
    // with "0".
    std::string audits() {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE NMMETODO = 'SetIDFCont'"));
    }
};

struct RangeCase {
    const char* name;
    const char *cls, *from, *to, *whole;
    const char* lines;  // classes of 01/F1 afterwards
};

TEST_P(FContTest, LinesInTheRangeBothEndsIncludedOrTheWholeBatchTakeTheClass) {
    // The ends are compared as text. "1.1.01.001.00010" is "1.1.01.001.0001" with one more
    // character and sorts after it, so that range misses the first account and still reaches
    // 2.1.01.001.0005. Between "1.2" and "1.9" lies neither account, and a range without lines is
    // still accepted.
    const RangeCase cases[] = {
        {"one account, both ends on it", "F", "1.1.01.001.0001", "1.1.01.001.0001", "", "F,-,F,-"},
        {"both accounts at the ends", "TR", "1.1.01.001.0001", "2.1.01.001.0005", "", "TR,TR,TR,TR"},
        {"range in character order", "N", "1.1.01.001.00010", "2.1.01.001.0005", "", "-,N,-,N"},
        {"a range holding no line", "P", "1.2", "1.9", "", "-,-,-,-"},
        {"the whole batch", "EF", "", "", "T", "EF,EF,EF,EF"},
    };
    for (const RangeCase& c : cases) {
        // Clears the classes of every batch, so that a "-" expected by one case cannot be hidden
        // by a class the case before it left behind.
        exec(QStringLiteral("UPDATE LANCLOTE SET IDFCONTLANCLOTE = NULL"));
        const Reply r = classify(ana(), c.cls, "F1", c.from, c.to, c.whole);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.body;
        EXPECT_EQ(classes("LANCLOTE", "01", "F1"), c.lines) << c.name;
        EXPECT_EQ(classes("LANCLOTE", "02", "F1"), "-,-") << c.name << ": another company's batch of the same code";
    }
    // Amounts, accounts and the status stay as they were.
    EXPECT_EQ(scalar(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = '01' AND CDLOTE = 'F1'")), "C");
    // All four lines must still have one of the two accounts and an amount other than zero.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'F1' AND CDEMPRESA = '01' AND "
                                    "CDCONTCTBL IN ('1.1.01.001.0001', '2.1.01.001.0005') AND VRLANCLOTE <> 0")),
              "4");
    // The last case of the loop left company 01 in EF, so a call for company 02 that reached too
    // far would show in the second check.
    EXPECT_EQ(classify(ana(), "IS", "F1", "", "", "T", "02").ok, true);
    EXPECT_EQ(classes("LANCLOTE", "02", "F1"), "IS,IS");
    EXPECT_EQ(classes("LANCLOTE", "01", "F1"), "EF,EF,EF,EF");
}

TEST_P(FContTest, EachClassificationIsAuditedWithItsRangeAndLineCount) {
    ASSERT_TRUE(classify(ana(), "F", "F1", "1.1.01.001.0001", "1.1.01.001.0001", "").ok);
    ASSERT_TRUE(classify(ana(), "TS", "F1", "", "", "T").ok);
    QSqlQuery q(db().db());
    // Sorted by CDAUDITORIA, the rows are expected in the order of the two calls.
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT NMUSUARIO, NMTABELA, DSCHAVE, DSDETALHE, DTEVENTO FROM CTB_AUDITORIA "
                              "WHERE NMMETODO = 'SetIDFCont' ORDER BY CDAUDITORIA")));
    std::vector<std::string> got;
    while (q.next()) {
        // The time of the event differs from run to run, so it is checked for being set and left
        // out of the compared text.
        EXPECT_GT(q.value(4).toLongLong(), 0);
        got.push_back((q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString() + " " +
                       q.value(3).toString())
                          .toStdString());
    }
    // The detail gives both ends of the range, or T for the whole batch. The first call meets the
    // two lines on its account, the second all four. The ledger count, razao, is 0 because F1 has
    // not been released and has no postings yet.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "ana LANCLOTE 01/F1 classe=F;contas=1.1.01.001.0001-1.1.01.001.0001;partidas=2;razao=0",
                       "ana LANCLOTE 01/F1 classe=TS;contas=T;partidas=4;razao=0"}));
}

TEST_P(FContTest, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        const char *cls, *batch, *from, *to, *whole, *company;
        const char* message;
    };
    // The messages are compared whole, so each case has to fail for its own reason. Code 0002
    // exists in company 01 but not in 02, and A10 is a batch without lines.
    const Case cases[] = {
        {"class outside the table", "X", "F1", "", "", "T", "01", "Classificação FCONT desconhecida: X."},
        {"no class", "", "F1", "", "", "T", "01", "Classificação FCONT desconhecida: ."},
        {"batch that does not exist", "F", "F9", "", "", "T", "01", "Lote não cadastrado."},
        {"batch of another company", "F", "0002", "", "", "T", "02", "Lote não cadastrado."},
        {"batch without lines", "F", "A10", "", "", "T", "01", "Lote não possui lançamentos a serem alterados."},
        {"range with one end", "F", "F1", "1.1.01.001.0001", "", "", "01",
         "Conta contábil inicial e final devem ser informadas."},
    };
    for (const Case& c : cases) {
        const Reply r = classify(ana(), c.cls, c.batch, c.from, c.to, c.whole, c.company);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
    // Looks at the lines of all batches, so a class written to the wrong batch would be found too.
    // It relies on the fixture starting without classes.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE IDFCONTLANCLOTE IS NOT NULL")), "0");
    EXPECT_EQ(audits(), "0");
}

TEST_P(FContTest, ABatchHeldByAnotherSessionIsNotClassifiedByThisOne) {
    // The batch code as the answer means that bruno's session got the lock; without it the refusal
    // below would prove nothing.
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","F1",true])").result, R"("F1")");
    const Reply r = classify(ana(), "F", "F1", "", "", "T");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Lote está sendo utilizado por outro usuário.");
    EXPECT_EQ(classes("LANCLOTE", "01", "F1"), "-,-,-,-");
    EXPECT_EQ(audits(), "0");
    // The holder classifies; the same code of another company is not held.
    EXPECT_TRUE(classify(bruno(), "F", "F1", "", "", "T").ok);
    EXPECT_TRUE(classify(ana(), "N", "F1", "", "", "T", "02").ok);
    // Still bruno's class: ana's N went to the batch of company 02.
    EXPECT_EQ(classes("LANCLOTE", "01", "F1"), "F,F,F,F");
}

TEST_P(FContTest, AReleasedBatchAndItsLedgerPostingsTakeTheClass) {
    // Released after the classification: the postings carry the lines' classes.
    ASSERT_TRUE(classify(ana(), "F", "F1", "1.1.01.001.0001", "1.1.01.001.0001", "").ok);
    const Reply released = call(ana(), "Liberar", R"(["01","F1","1","ana"])");
    ASSERT_TRUE(released.ok) << released.body;
    // One posting for each line, with the class the line had when the batch was released.
    EXPECT_EQ(classes("CTB_RAZAO", "01", "F1"), "F,-,F,-");
    // Classified while released: the lines and their postings, nothing else.
    const std::string otherPostings = classes("CTB_RAZAO", "01", "0003");
    // Batch 0003 is compared with its own state before this call, so the test does not depend on
    // which classes its postings have.
    ASSERT_TRUE(classify(ana(), "TF", "F1", "2.1.01.001.0005", "2.1.01.001.0005", "").ok);
    EXPECT_EQ(classes("LANCLOTE", "01", "F1"), "F,TF,F,TF");
    EXPECT_EQ(classes("CTB_RAZAO", "01", "F1"), "F,TF,F,TF");
    EXPECT_EQ(classes("CTB_RAZAO", "01", "0003"), otherPostings);
    EXPECT_EQ(scalar(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = '01' AND CDLOTE = 'F1'")), "L");
    // The newest audit row comes first. It counts the two lines on the account and, now that the
    // batch is released, their two postings as well.
    EXPECT_EQ(scalar(QStringLiteral("SELECT DSDETALHE FROM CTB_AUDITORIA WHERE NMMETODO = 'SetIDFCont' "
                                    "ORDER BY CDAUDITORIA DESC")),
              "classe=TF;contas=2.1.01.001.0005-2.1.01.001.0005;partidas=2;razao=2");
    // Taken back and released again: each line's posting, its counter-posting and its new
    // posting all carry the line's class.
    ASSERT_TRUE(call(ana(), "ReverteLote", R"(["01","F1"])").ok);
    ASSERT_TRUE(call(ana(), "Liberar", R"(["01","F1","1","ana"])").ok);
    // Four lines with three postings each make twelve. The three of a line share its sort key and
    // its class, so their order does not matter.
    EXPECT_EQ(classes("CTB_RAZAO", "01", "F1"), "F,F,F,TF,TF,TF,F,F,F,TF,TF,TF");
}

TEST_P(FContTest, TheToolsLookUpsAnswerForTheGivenCompany) {
    // A code picks one batch, and "T" in the second argument lists those of the company.
    // GetVdLoteVazio answers a batch that has lines, and nothing for one without.
    EXPECT_EQ(joined(rows(ana(), "GetVdLote", R"(["F1","","01"])").column("CDLOTE")), "F1");
    EXPECT_EQ(rows(ana(), "GetVdLote", R"(["F1","","03"])").size(), 0u);
    EXPECT_EQ(joined(rows(ana(), "GetVdLote", R"(["","T","02"])").column("CDLOTE")), "0001,F1");
    EXPECT_EQ(joined(rows(ana(), "GetVdLoteVazio", R"(["F1","01"])").column("CDLOTE")), "F1");
    EXPECT_EQ(rows(ana(), "GetVdLoteVazio", R"(["A10","01"])").size(), 0u) << "no lines";
    EXPECT_EQ(rows(ana(), "GetVdLoteVazio", R"(["0001","03"])").size(), 0u) << "another company";
}

// Every test runs once on each engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, FContTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

}  // namespace
}  // namespace ctb::server::test
