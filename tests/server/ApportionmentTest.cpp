// Cost-centre apportionment rows of entry lines.
#include "ServerTest.h"

namespace ctb::server::test {
namespace {

using ApportionmentTest = ServerTest;

std::string share(const std::string& filial, const std::string& cc, const std::string& value,
                  const std::string& seq = "00002", const std::string& batch = "0001") {
    return R"({"CDEMPRESA":"01","CDLOTE":")" + batch + R"(","NRLANCLOTE":"000001","NRSEQLANLOTE":")" + seq +
           R"(","CDFILIAL":")" + filial + R"(","CDCENTCUST":")" + cc + R"(","VRRATECCUS":)" + value +
           R"(,"NMFILIAL":"","NMCENTCUST":"","DTCOMPRATECCUS":"2026-01-05"})";
}

TEST_P(ApportionmentTest, RowsOfTheEntryWithNames) {
    const Rows r = rows(ana(), "GetRateCCusto", R"(["01","0001","000001"])");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.fields,
              (std::vector<std::string>{"CDEMPRESA", "CDLOTE", "NRLANCLOTE", "NRSEQLANLOTE", "CDFILIAL", "CDCENTCUST",
                                        "VRRATECCUS", "NMFILIAL", "NMCENTCUST", "DTCOMPRATECCUS"}));
    EXPECT_EQ(r.rows[0], (std::vector<std::string>{"01", "0001", "000001", "00002", "0001", "0010", "-100.25", "Matriz",
                                                   "Administração", "2026-01-05"}));
    EXPECT_EQ(r.cell(1, "NMFILIAL"), "Filial Campinas");
    // An entry without apportionment gives an empty set, not an error.
    EXPECT_EQ(rows(ana(), "GetRateCCusto", R"(["01","0001","000007"])").size(), 0u);
}

TEST_P(ApportionmentTest, CostCentreBelongsToBranch) {
    EXPECT_EQ(call(ana(), "getVerificacCusto", R"(["0001","0010"])").result, "true");
    EXPECT_EQ(call(ana(), "getVerificacCusto", R"(["0001","0020"])").result, "false");
    // The quote and the OR must be compared as part of the code; taken as SQL, they would make the
    // condition true.
    EXPECT_EQ(call(ana(), "getVerificacCusto", R"(["0001","0010' OR '1'='1"])").result, "false");
}

TEST_P(ApportionmentTest, WritesAndRefusals) {
    // A row is written only for a cost centre linked to its branch.
    exec(QStringLiteral("INSERT INTO CENTCUSTFIL (CDCENTCUST, CDFILIAL) VALUES ('0010', '0002')"));
    // The cases below build on this row: the first repeats its key, and the stale update claims an
    // old value of -0.02 while -0.01 is stored.
    ASSERT_TRUE(
        call(ana(), "SetRateCCusto", "[" + packet("RATECCUS", "insert", "", share("0002", "0010", "-0.01")) + "]").ok);
    // Each message is a fragment to look for in the reply. In the last case centre 0020 is not
    // linked to branch 0001 either, yet the answer must name the value's field.
    const struct {
        const char* name;
        std::string packet;
        const char* message;
    } refused[] = {
        {"same branch and cost centre twice", packet("RATECCUS", "insert", "", share("0002", "0010", "-1")),
         "já cadastrado"},
        {"line that does not exist", packet("RATECCUS", "insert", "", share("0001", "0010", "-1", "00009")),
         "não cadastrada"},
        {"released batch", packet("RATECCUS", "insert", "", share("0002", "0020", "-1", "00002", "0003")), "liberado"},
        {"stale value", packet("RATECCUS", "update", share("0002", "0010", "-0.02"), R"({"VRRATECCUS":-5})"),
         "alterado"},
        {"third decimal", packet("RATECCUS", "insert", "", share("0001", "0020", "-0.001")), "VRRATECCUS"},
    };
    for (const auto& c : refused) {
        const Reply r = call(ana(), "SetRateCCusto", "[" + c.packet + "]");
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
    }
    // Sums stay exact: -100.25 - 50.00 - 0.01.
    const Rows r = rows(ana(), "GetRateCCusto", R"(["01","0001","000001"])");
    // The two rows from the start and the one written above; a refused row that got in would raise
    // the count.
    ASSERT_EQ(r.size(), 3u);
    // The new row, 0002/0010, stands between 0001/0010 and 0002/0020, so the rows come ordered by
    // branch and centre.
    EXPECT_EQ(r.cell(1, "VRRATECCUS"), "-0.01");
}

TEST_P(ApportionmentTest, DeleteOneShare) {
    // The six values are the whole key: company, batch, entry, line, branch and cost centre.
    EXPECT_TRUE(call(ana(), "setDelRat", R"(["01","0001","000001","00002","0002","0020"])").ok);
    EXPECT_EQ(rows(ana(), "GetRateCCusto", R"(["01","0001","000001"])").size(), 1u);
    // The same call again must fail, so a delete that finds no row is not reported as done.
    const Reply missing = call(ana(), "setDelRat", R"(["01","0001","000001","00002","0002","0020"])");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.message.find("não encontrado"), std::string::npos);
    const Reply released = call(ana(), "setDelRat", R"(["01","0003","000001","00002","0001","0010"])");
    EXPECT_EQ(released.message, "Lançamentos com status liberado não podem ser alterados.");
    // The refusal alone would not prove that the row of the released batch is still there.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM RATECCUS WHERE CDLOTE = '0003'")), "1");
}

// Each test runs once per engine, so its SQL and expected texts must hold for both.
INSTANTIATE_TEST_SUITE_P(Engines, ApportionmentTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
