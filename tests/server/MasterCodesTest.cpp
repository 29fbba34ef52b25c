// What a line or an apportionment row names in the master data is there when it is written: a
// commercial code in its kind's table, a cost centre linked to its branch.
#include "ServerTest.h"

namespace ctb::server::test {
namespace {

class MasterCodesTest : public ServerTest {
protected:
    // The base fixture goes first, as it sets up the database these rows go into. Each kind gets a
    // code of its own: F001 is a supplier and no client, so naming it as a client must fail. For
    // banks the code a line names is the account's CDREDUCONT: 007 is accepted, while the account
    // number 12345 is refused.
    void SetUp() override {
        ServerTest::SetUp();
        exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED) VALUES ('F001')"));
        exec(QStringLiteral("INSERT INTO CLIENTE (CDCLIENTE) VALUES ('C042')"));
        exec(QStringLiteral("INSERT INTO BANCO (CDBANCO) VALUES ('341')"));
        exec(
            QStringLiteral("INSERT INTO CONTCORR (CDBANCO, CDAGENCIA, CDCONTCORR, CDREDUCONT) "
                           "VALUES ('341', '0001', '12345', '007')"));
    }
};

// A new line as the JSON the packet carries. Entry number 000030 is fixed, so the test can find
// the row and delete it. The arguments are put in as they are, so they must not contain quotes or
// backslashes.
std::string line(const std::string& company, const std::string& kind, const std::string& code) {
    return R"({"CDEMPRESA":")" + company +
           R"(","CDLOTE":"0001","NRLANCLOTE":"000030","NRSEQLANLOTE":"00001","DTLANCLOTE":"2026-01-10",)"
           R"("CDHISTPADR":"0001","DSHISTLOTE":"h","VRLANCLOTE":10,"CDCONTCTBL":"3.1.01.001.0002","IDLLOTCOME":")" +
           kind + R"(","CDLLOTCOME":")" + code + R"("})";
}

TEST_P(MasterCodesTest, ALineNamesACommercialCodeOfItsKind) {
    // The refusal is compared whole, so it also fixes which entry and line the message names. An
    // empty code and one of blanks only get a message different from that of an unknown code.
    const struct {
        const char *company, *kind, *code;
        const char* refusal;  // null: written
    } cases[] = {
        {"01", "F", "F001", nullptr},
        {"01", "C", "C042", nullptr},
        {"01", "B", "007", nullptr},
        {"01", "F", "F404", "Lançamento 000030, partida 00001: fornecedor F404 não cadastrado."},
        {"01", "C", "F001", "Lançamento 000030, partida 00001: cliente F001 não cadastrado."},
        {"01", "B", "12345", "Lançamento 000030, partida 00001: banco 12345 não cadastrado."},
        {"01", "F", "", "Lançamento 000030, partida 00001: código comercial deve ser informado."},
        {"01", "F", "  ", "Lançamento 000030, partida 00001: código comercial deve ser informado."},
        // No kind, or none of the three: no code to check.
        {"01", "", "F404", nullptr},
        {"01", "X", "F404", nullptr},
        // A company that keeps no commercial codes.
        {"02", "F", "F404", nullptr},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.company) + "/" + c.kind + "/" + c.code;
        // Taken for each case, so that a refusal can be shown to have left the stored data as it
        // was.
        const std::string before = contents();
        const Reply r =
            call(ana(), "SetLancLote", "[" + packet("LANCLOTE", "insert", "", line(c.company, c.kind, c.code)) + "]");
        if (!c.refusal) {
            EXPECT_TRUE(r.ok) << label << ": " << r.body;
            // The cases share one key apart from the company, so an accepted line is removed
            // before the next one is inserted.
            exec(QStringLiteral("DELETE FROM LANCLOTE WHERE NRLANCLOTE = '000030'"));
            continue;
        }
        EXPECT_FALSE(r.ok) << label;
        EXPECT_EQ(r.message, c.refusal) << label;
        EXPECT_EQ(contents(), before) << label;
    }
    // A change of a stored line is held to the same rule.
    const std::string stored = storedRow("LANCLOTE", {"01", "0001", "000001", "00002"});
    const std::string before = contents();
    // The change sends the code without its kind, yet the refusal speaks of a supplier: the kind
    // is taken from the stored line.
    const Reply changed =
        call(ana(), "SetLancLote", "[" + packet("LANCLOTE", "update", stored, R"({"CDLLOTCOME":"F404"})") + "]");
    EXPECT_EQ(changed.message, "Lançamento 000001, partida 00002: fornecedor F404 não cadastrado.");
    EXPECT_EQ(contents(), before);
    // The same stored row serves again, since the refused change left it as it was. A change that
    // does not touch the code goes through.
    EXPECT_TRUE(call(ana(), "SetLancLote",
                     "[" + packet("LANCLOTE", "update", stored, R"({"DSHISTLOTE":"Aluguel de janeiro"})") + "]")
                    .ok);
}

std::string share(const std::string& branch, const std::string& centre) {
    return R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":"000001","NRSEQLANLOTE":"00002","CDFILIAL":")" + branch +
           R"(","CDCENTCUST":")" + centre + R"(","VRRATECCUS":-1,"DTCOMPRATECCUS":"2026-01-05"})";
}

TEST_P(MasterCodesTest, AnApportionmentRowNamesACostCentreOfItsBranch) {
    const std::string before = contents();
    // What counts is the pair. Cost centre 0020 is in use at branch 0002 and is still refused at
    // 0001, and 0010 is refused at 0002.
    const struct {
        const char *branch, *centre, *refusal;
    } refused[] = {
        {"0001", "0020", "Lançamento 000001, partida 00002: centro de custo 0020 não cadastrado para a filial 0001."},
        {"0002", "0010", "Lançamento 000001, partida 00002: centro de custo 0010 não cadastrado para a filial 0002."},
        {"0009", "0010", "Lançamento 000001, partida 00002: centro de custo 0010 não cadastrado para a filial 0009."},
    };
    for (const auto& c : refused) {
        const Reply r =
            call(ana(), "SetRateCCusto", "[" + packet("RATECCUS", "insert", "", share(c.branch, c.centre)) + "]");
        EXPECT_EQ(r.message, c.refusal) << c.branch << "/" << c.centre;
    }
    // A stored row moved to a cost centre of another branch.
    const std::string stored = storedRow("RATECCUS", {"01", "0001", "000001", "00002", "0002", "0020"});
    // Only the cost centre is sent. The branch 0002 in the message comes from the stored row, so
    // the rule is applied to the row as it would be after the change.
    EXPECT_EQ(call(ana(), "SetRateCCusto", "[" + packet("RATECCUS", "update", stored, R"({"CDCENTCUST":"0010"})") + "]")
                  .message,
              "Lançamento 000001, partida 00002: centro de custo 0010 não cadastrado para a filial 0002.");
    // One comparison covers the three refused inserts and the refused update.
    EXPECT_EQ(contents(), before);
    // With the link added, the insert of 0010 at branch 0002 that was refused above is accepted,
    // so the missing link was the only obstacle.
    exec(QStringLiteral("INSERT INTO CENTCUSTFIL (CDCENTCUST, CDFILIAL) VALUES ('0010', '0002')"));
    EXPECT_TRUE(call(ana(), "SetRateCCusto", "[" + packet("RATECCUS", "insert", "", share("0002", "0010")) + "]").ok);
}

}  // namespace

// Runs each test on both engines and puts the engine's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, MasterCodesTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace ctb::server::test
