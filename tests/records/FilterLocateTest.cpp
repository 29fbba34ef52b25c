/*
 * Checks how a filter expression narrows the visible rows of a record set and how locate moves the
 * cursor among them. The tests run on the five-row set that SmallSet loads before a test, so the
 * expected keys and positions are those of that packet. A filter is given as text with setFilter
 * and takes effect through setFiltered; from then on recordCount, recNo and setRecNo count visible
 * rows, not stored ones. Two case tables drive the parameterized tests, and the single tests cover
 * refused expressions, the cursor, and edits and insertions under a filter.
 */
#include "Fixture.h"

namespace ctb::test {
namespace {

struct FilterCase {
    const char* expression;
    // Keys of the passing rows, joined by commas as keys() returns them; an empty text means that
    // no row passes.
    const char* visible;
};

class FilterExpression : public SmallSet, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterExpression, ShowsTheMatchingRows) {
    rs.setFilter(QString::fromUtf8(GetParam().expression));
    rs.setFiltered(true);
    EXPECT_EQ(keys(rs), GetParam().visible) << GetParam().expression;
    EXPECT_TRUE(rs.valid());
    // Switching the filter off has to bring back the five rows, also after the case that matched
    // none.
    rs.setFiltered(false);
    EXPECT_EQ(rs.recordCount(), 5);
}

// The field's type decides the comparison. As text, 3 differs from 000003; as a number, '99,8' is
// read with a decimal comma, so 150.25 and 99.9 pass. 01/02/2026 is 1 February: read as 2 January
// it would let rows 1 and 2 through as well. Field names and the word AND ignore case, text values
// do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterExpression,
    ::testing::Values(FilterCase{"[CDLOTE]='000003'", "000003"},
                      FilterCase{"[CDLOTE]=000003", "000003"},  // unquoted, compared as text
                      FilterCase{"[CDLOTE]=3", ""}, FilterCase{"[cdlote] <> '000003'", "000001,000002,000004,000005"},
                      FilterCase{"[CDLOTE]>='000002' and [CDLOTE]<'000005'", "000002,000003,000004"},
                      FilterCase{"[VALOR]=0", "000003"}, FilterCase{"[VALOR]<0 AND [ATIVO]=true", "000005"},
                      FilterCase{"[VALOR]>'99,8'", "000001,000004"},
                      FilterCase{"[DTLANC]>='01/02/2026' AnD [DTLANC]<=2026-02-10", "000003,000004"},
                      FilterCase{"[DSHIST]=''", "000003"},  // an empty text matches ''
                      FilterCase{"[DSHIST]='Água'", "000002"}, FilterCase{"[DSHIST]='água'", ""},
                      FilterCase{"", "000001,000002,000003,000004,000005"}));

TEST_F(SmallSet, QuotesInsideTextAreDoubled) {
    rs.setRecNo(2);
    rs.edit();
    rs["DSHIST"].setValue("O'Brien");
    rs.post();
    // The stored text has one quote; in the expression two quotes stand for it, since a single one
    // would end the literal.
    rs.setFilter("[DSHIST]='O''Brien'");
    rs.setFiltered(true);
    EXPECT_EQ(keys(rs), "000002");
}

TEST_F(SmallSet, MalformedExpressionsAreRefusedWhenSet) {
    // A good filter comes first, so that a refused one has something it could wrongly replace.
    rs.setFilter("[CDLOTE]='000001'");
    for (const char* bad : {"[CDLOTE]", "[CDLOTE]='1", "[NAOHA]='1'", "[CDLOTE]=='1'", "[CDLOTE]='1' OR [CDLOTE]='2'",
                            "[VALOR]=abc", "[DTLANC]='32/01/2026'", "[CDLOTE='1'", "[CDLOTE]='1' AND"}) {
        EXPECT_THROW(rs.setFilter(QString::fromLatin1(bad)), RecordSetError) << bad;
        EXPECT_EQ(rs.filter(), QStringLiteral("[CDLOTE]='000001'"));
    }
}

TEST_F(SmallSet, CursorStaysSensibleWhenTheFilterChanges) {
    rs.setFilter("[ATIVO]=true");  // rows 1, 3, 5
    rs.setRecNo(3);
    rs.setFiltered(true);
    EXPECT_EQ(rs["CDLOTE"].asString(), QStringLiteral("000003"));  // still visible: stays
    rs.setFiltered(false);
    rs.setRecNo(4);
    rs.setFiltered(true);
    EXPECT_EQ(rs["CDLOTE"].asString(), QStringLiteral("000005"));  // hidden: the next visible one
    rs.setFiltered(false);
    rs.setFilter("[VALOR]>0");  // rows 1, 4
    rs.setRecNo(5);
    rs.setFiltered(true);
    EXPECT_EQ(rs["CDLOTE"].asString(), QStringLiteral("000004"));  // none after: the last
    // With filtering on, a new expression applies at once, without another setFiltered call.
    rs.setFilter("[VALOR]>1000000");
    EXPECT_TRUE(rs.isEmpty());
    EXPECT_EQ(rs.recNo(), 0);
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, RowEditedOutOfTheFilterLeavesTheView) {
    rs.setFilter("[ATIVO]=true");
    rs.setFiltered(true);
    // Positions count the visible rows 1, 3 and 5, so 2 is 000003.
    rs.setRecNo(2);
    rs.edit();
    rs["ATIVO"].setValue(false);
    EXPECT_EQ(rs.recordCount(), 3);  // not before the post
    rs.post();
    EXPECT_EQ(keys(rs), "000001,000005");
    // The post hid the current row, so the cursor went on to the next visible one.
    EXPECT_EQ(rs["CDLOTE"].asString(), QStringLiteral("000005"));
    rs.append();
    rs["CDLOTE"].setValue("000099");
    rs["ATIVO"].setValue(false);
    rs.post();
    EXPECT_EQ(keys(rs), "000001,000005");
    rs.setFiltered(false);
    EXPECT_EQ(keys(rs), "000001,000002,000003,000004,000005,000099");
    // One edit and one insertion: the appended row is stored and counted although the filter kept
    // it out of view.
    EXPECT_EQ(rs.changeCount(), 2);
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, InsertUnderAFilterGoesBeforeTheCurrentVisibleRow) {
    rs.setFilter("[ATIVO]=true");
    rs.setFiltered(true);
    rs.setRecNo(2);  // 000003
    rs.insert();
    rs["CDLOTE"].setValue("00000X");
    rs["ATIVO"].setValue(true);
    rs.post();
    // The hidden 000002 lies between the first two visible rows; the new row goes right before
    // 000003, hence after 000002 in the full order.
    EXPECT_EQ(keys(rs), "000001,00000X,000003,000005");
    rs.setFiltered(false);
    EXPECT_EQ(keys(rs), "000001,000002,00000X,000003,000004,000005");
}

struct LocateCase {
    // Used as the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    QStringList fields;
    QList<Value> values;
    // The first flag ignores case; the second accepts a value that is just the beginning of the
    // text.
    LocateOptions opts;
    int recNo;  // 0: not found
};

class Locate : public SmallSet, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(Locate, FindsTheFirstMatchingRow) {
    traceEvents();
    rs.setRecNo(2);
    events.clear();
    const bool found = rs.locate(GetParam().fields, GetParam().values, GetParam().opts);
    EXPECT_EQ(found, GetParam().recNo != 0);
    EXPECT_EQ(rs.recNo(), found ? GetParam().recNo : 2);
    // A hit fires both scroll events even when it lands on the row the cursor is on, as
    // caseIgnoredAccents does on row 2; a miss fires none.
    EXPECT_EQ(eventTrace(), found ? "beforeScroll afterScroll" : "");
}

// With two fields both must match in the same row: row 2 has ATIVO false but VALOR -20, so
// twoFieldsNone finds nothing. An empty text finds the null DSHIST of row 3.
INSTANTIATE_TEST_SUITE_P(Cases, Locate,
                         ::testing::Values(LocateCase{"exact", {"CDLOTE"}, {"000004"}, {}, 4},
                                           LocateCase{"caseMatters", {"DSHIST"}, {"energia"}, {}, 0},
                                           LocateCase{"caseIgnored", {"DSHIST"}, {"energia"}, {true, false}, 4},
                                           LocateCase{"caseIgnoredAccents", {"DSHIST"}, {"ÁGUA"}, {true, false}, 2},
                                           LocateCase{"partial", {"DSHIST"}, {"Ene"}, {false, true}, 4},
                                           LocateCase{"partialNotWhole", {"DSHIST"}, {"Ene"}, {}, 0},
                                           LocateCase{"partialCaseIgnored", {"DSHIST"}, {"caf"}, {true, true}, 5},
                                           LocateCase{"twoFields", {"ATIVO", "VALOR"}, {true, 0}, {}, 3},
                                           LocateCase{"twoFieldsNone", {"ATIVO", "VALOR"}, {false, 0}, {}, 0},
                                           LocateCase{"date", {"dtlanc"}, {QDate(2026, 2, 10)}, {}, 4},
                                           LocateCase{"numberAsText", {"VALOR"}, {"-1234,5"}, {}, 5},
                                           LocateCase{"nullText", {"DSHIST"}, {""}, {}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallSet, LocateOnlySearchesVisibleRows) {
    rs.setFilter("[ATIVO]=true");
    rs.setFiltered(true);
    EXPECT_FALSE(rs.locate("CDLOTE", "000002"));
    EXPECT_TRUE(rs.locate("CDLOTE", "000005"));
    // The fifth stored row is the third visible one.
    EXPECT_EQ(rs.recNo(), 3);
}

}  // namespace
}  // namespace ctb::test
