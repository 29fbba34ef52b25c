// Saved option sets of the filter dialogs: per screen and per the session's user.
#include "ServerTest.h"

namespace ctb::server::test {
namespace {

using OptionTest = ServerTest;

// Each test uses screens of its own: the fixture does not clear this table between tests.
std::string values(const std::string& rowsJson) {
    // Wraps rows in a packet of three text columns; each row gives component, type and value in
    // that order. rowsJson is pasted in unescaped, so it must already be a valid JSON array.
    return R"({"fields":[{"name":"NMCOMPONENTE","type":"text","size":60},{"name":"STVARIAVEL","type":"text","size":1},{"name":"DSVALOR","type":"text","size":200}],"rows":)" +
           rowsJson + "}";
}

// ana and bruno save under the same screen and name, and ana saves on a second screen too, so a
// lookup that ignored user or screen would return extra rows.
TEST_P(OptionTest, SetsBelongToTheSessionsUserAndScreen) {
    ASSERT_TRUE(call(ana(), "SetOpcoes",
                     R"(["T1","Abril",)" + values(R"([["medLoteIni","N","0004"],["chbConferido","N","S"]])") + "]")
                    .ok);
    ASSERT_TRUE(call(bruno(), "SetOpcoes", R"(["T1","Abril",)" + values(R"([["medLoteIni","N","9999"]])") + "]").ok);
    ASSERT_TRUE(call(ana(), "SetOpcoes", R"(["T2","Outra",)" + values(R"([["x","N","1"]])") + "]").ok);

    const Rows a = rows(ana(), "GetOpcoes", R"(["T1"])");
    ASSERT_EQ(a.size(), 2u);
    // Comparing the whole vector pins the order of the columns as well as their names.
    EXPECT_EQ(a.fields, (std::vector<std::string>{"CDTELA", "CDOPERADOR", "DSOPCSALVA", "STVARIAVEL", "NMCOMPONENTE",
                                                  "DSVALOR"}));
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a.cell(i, "CDOPERADOR"), "ana");
        EXPECT_EQ(a.cell(i, "CDTELA"), "T1");
    }
    // medLoteIni was sent first but comes second: the rows are expected in component order, not in
    // the order sent.
    EXPECT_EQ(a.cell(0, "NMCOMPONENTE"), "chbConferido");
    EXPECT_EQ(a.cell(1, "DSVALOR"), "0004");

    const Rows b = rows(bruno(), "GetOpcoes", R"(["T1"])");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b.cell(0, "DSVALOR"), "9999");

    // Deleting is the session user's set only.
    ASSERT_TRUE(call(bruno(), "DelOpcoes", R"(["T1","Abril"])").ok);
    EXPECT_EQ(rows(bruno(), "GetOpcoes", R"(["T1"])").size(), 0u);
    EXPECT_EQ(rows(ana(), "GetOpcoes", R"(["T1"])").size(), 2u);

    // Both writes are in the audit log under the session's user.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE NMUSUARIO = 'bruno' "
                                    "AND NMMETODO IN ('SetOpcoes', 'DelOpcoes') AND DSCHAVE = 'T1/Abril'")),
              "2");
}

// The second set shares no component with the first, so merging instead of replacing would leave
// three rows.
TEST_P(OptionTest, SavingUnderAnExistingNameReplacesTheWholeSet) {
    ASSERT_TRUE(call(ana(), "SetOpcoes", R"(["T3","Maio",)" + values(R"([["a","N","1"],["b","N","2"]])") + "]").ok);
    ASSERT_TRUE(call(ana(), "SetOpcoes", R"(["T3","Maio",)" + values(R"([["c","N","3"]])") + "]").ok);
    const Rows r = rows(ana(), "GetOpcoes", R"(["T3"])");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.cell(0, "NMCOMPONENTE"), "c");
}

TEST_P(OptionTest, RefusedSetsChangeNothing) {
    // The set that has to survive. The refused ones mostly carry "9", so a partly applied
    // replacement would show in the final read.
    ASSERT_TRUE(call(ana(), "SetOpcoes", R"(["T4","Junho",)" + values(R"([["a","N","1"]])") + "]").ok);
    // Each case breaks one rule: a name of blanks, "a" and "A" counting as the same component, 201
    // characters where 200 fit, a row without its value, and an empty screen.
    struct Case {
        const char* name;
        std::string params;
    } cases[] = {
        {"no name", R"(["T4","  ",)" + values(R"([["a","N","9"]])") + "]"},
        {"repeated component", R"(["T4","Junho",)" + values(R"([["a","N","9"],["A","N","8"]])") + "]"},
        {"value too long", R"(["T4","Junho",)" + values(R"([["a","N",")" + std::string(201, 'x') + R"("]])") + "]"},
        {"row of two cells", R"(["T4","Junho",)" + values(R"([["a","N"]])") + "]"},
        {"no screen", R"(["","Junho",)" + values(R"([["a","N","9"]])") + "]"},
    };
    for (const auto& c : cases) {
        const Reply r = call(ana(), "SetOpcoes", c.params);
        EXPECT_FALSE(r.ok) << c.name;
        // A refusal must also tell the user something; the wording is left open.
        EXPECT_FALSE(r.message.empty()) << c.name;
    }
    // Read once after all the cases, so a set deleted before its replacement was refused would be
    // missing here.
    const Rows r = rows(ana(), "GetOpcoes", R"(["T4"])");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.cell(0, "DSVALOR"), "1");
}

INSTANTIATE_TEST_SUITE_P(Engines, OptionTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
