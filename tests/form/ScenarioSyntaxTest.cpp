/*
 * Checks the text format of test scenarios in two stages: splitting one line into words, and
 * parsing a whole text into numbered lines or a first error. The word tests run from a table of
 * input and expected words. The parse tests give bad texts and compare the line number and the
 * reason.
 */
#include <gtest/gtest.h>
#include "platform/headless/Scenario.h"

namespace ctb::headless {
namespace {

struct Split {
    const char* line;
    QStringList words;
};

class Words : public ::testing::TestWithParam<Split> {};

TEST_P(Words, SplitAsTheScenariosWriteThem) {
    auto words = splitWords(QString::fromUtf8(GetParam().line));
    // Asserted first, because the next line dereferences the optional.
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Table, Words,
                         ::testing::Values(Split{"type medCdEmpresa 01", {"type", "medCdEmpresa", "01"}},
                                           Split{"  expect   text  edtNome \"\"  ", {"expect", "text", "edtNome", ""}},
                                           Split{R"(expect message "Empresa não cadastrada.")",
                                                 {"expect", "message", "Empresa não cadastrada."}},
                                           Split{R"(type edt "a \"b\" c\\d")", {"type", "edt", "a \"b\" c\\d"}},
                                           Split{"click sbtIncluir # comment", {"click", "sbtIncluir"}},
                                           Split{R"(type edt "# not a comment")", {"type", "edt", "# not a comment"}},
                                           Split{"# only a comment", {}}, Split{"", {}}));

TEST(ScenarioParse, ReportsTheFirstBadLineWithItsNumber) {
    struct Bad {
        const char* text;
        int line;
        const char* reason;
    } cases[] = {
        {"open X\n\nclik a\n", 3, "unknown command \"clik\""},
        {"expect frobbed a\n", 1, "unknown check \"frobbed\""},
        {"type a \"b\n", 1, "unterminated quote"},
        {"# c\nanswer maybe\n", 2, "answer takes yes or no"},
        {"focus\n", 1, "wrong number of words for focus"},
        {"expect cell dbg 1 F\n", 1, "wrong number of words for expect cell"},
    };
    for (const Bad& b : cases) {
        Scenario s = parseScenario(QString::fromUtf8(b.text));
        ASSERT_TRUE(s.error.has_value()) << b.text;
        EXPECT_EQ(s.error->line, b.line) << b.text;
        EXPECT_EQ(s.error->reason.toStdString(), b.reason);
    }
    Scenario ok = parseScenario("open X\r\n# c\n\nexpect rows cdsA 3\n");
    ASSERT_FALSE(ok.error.has_value());
    ASSERT_EQ(ok.lines.size(), 2u);
    EXPECT_EQ(ok.lines[1].number, 4);
}

}  // namespace
}  // namespace ctb::headless
