// Rows of the batch list report: a company's headers in a range of codes, of one status.
#include "ServerTest.h"

namespace ctb::server::test {
namespace {

using ReportTest = ServerTest;

TEST_P(ReportTest, BatchListByRangeAndStatus) {
    const struct {
        const char* params;
        std::vector<std::string> batches;
    } cases[] = {
        {R"(["01","0001","0003","D"])", {"0001"}},
        {R"(["01","0001","0003","C"])", {"0002"}},
        {R"(["01","0001","Z","D"])", {"0001", "A10"}},
        // Character order: "A10" lies after "0003", so this range is empty.
        {R"(["01","A10","0003","D"])", {}},
        {R"(["02","0001","0001","D"])", {"0001"}},
        {R"(["01","0001","Z","D' OR '1'='1"])", {}},
    };
    for (const auto& c : cases) {
        const Rows r = rows(ana(), "GetRelCapaLote", c.params);
        EXPECT_EQ(r.column("CDLOTE"), c.batches) << c.params;
    }
    const Rows one = rows(ana(), "GetRelCapaLote", R"(["01","0001","0001","D"])");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.cell(0, "DSOBSELOTE"), "Janeiro");
    EXPECT_EQ(one.cell(0, "VRTOTCRDIGI"), "150.25");
    EXPECT_EQ(one.cell(0, "DTINICLOTE"), "2026-01-01");
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
