/*
 * Pins down how a record set turns a user's edits into the change packet for a save, and how that
 * log is undone, merged or bypassed. Each test loads the same five small rows, 000001 to 000005,
 * changes them through the record set's own calls and compares the resulting JSON with an expected
 * text. The log keeps at most one change per row, measured against the stored values: those
 * loaded, or those last merged or refreshed. Cancelling goes back to that base, merging makes the
 * present rows the new base, and refreshing a record moves the base for one row.
 */
#include <functional>
#include "Fixture.h"

namespace ctb::test {
namespace {

// Edits and posts one row; recNo counts from 1. The row stays current afterwards, and some of the
// sequences below rely on that to go on editing or deleting it.
void setHist(RecordSet& rs, int recNo, const char* text) {
    rs.setRecNo(recNo);
    rs.edit();
    rs["DSHIST"].setValue(QString::fromUtf8(text));
    rs.post();
}

// A sequence of steps with the number of changes and the packet it must leave.
struct LogCase {
    const char* name;
    std::function<void(RecordSet&)> steps;
    int count;
    // Holds just the inside of the array; the test adds the table's name and the brackets.
    const char* packet;  // the "changes" array
};

class ChangeLogCollapse : public ::testing::TestWithParam<LogCase> {};

TEST_P(ChangeLogCollapse, SendsOneChangePerRowWithLoadedOldValues) {
    RecordSet rs("cds", smallFields());
    rs.loadPacket(kSmallPacket);
    GetParam().steps(rs);
    EXPECT_TRUE(rs.valid());
    EXPECT_EQ(rs.changeCount(), GetParam().count);
    // The texts are compared whole, so the order of the fields and the form of numbers, dates and
    // nulls are checked too.
    EXPECT_EQ(rs.changePacket("LOTE"), std::string(R"({"table":"LOTE","changes":[)") + GetParam().packet + "]}");
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ChangeLogCollapse,
    ::testing::Values(
        LogCase{"nothing", [](RecordSet&) {}, 0, ""},
        LogCase{
            "severalEdits",
            [](RecordSet& rs) {
                // The value "um" appears nowhere in the packet: old is the loaded "Água" and new
                // is the last text, "dois".
                setHist(rs, 2, "um");
                setHist(rs, 2, "dois");
            },
            1,
            R"({"op":"update","old":{"CDLOTE":"000002","DSHIST":"Água","DTLANC":"2026-01-06","VALOR":-20,"ATIVO":false},)"
            R"("new":{"CDLOTE":"000002","DSHIST":"dois","DTLANC":"2026-01-06","VALOR":-20,"ATIVO":false}})"},
        LogCase{
            "insertThenEdits",
            [](RecordSet& rs) {
                // Five rows are loaded, so the appended one is number 6. Later edits go into the
                // insert itself, which has no old values; ATIVO was never set and is sent as null.
                rs.append();
                rs["CDLOTE"].setValue("000006");
                rs.post();
                setHist(rs, 6, "final");
                rs.edit();
                rs["DTLANC"].setValue(QDate(2026, 4, 30));
                rs["VALOR"].setValue(0.1);
                rs.post();
            },
            1,
            R"({"op":"insert","new":{"CDLOTE":"000006","DSHIST":"final","DTLANC":"2026-04-30","VALOR":0.1,"ATIVO":null}})"},
        LogCase{"insertThenDelete",
                [](RecordSet& rs) {
                    // The row was never stored, so deleting it leaves nothing to send.
                    rs.append();
                    rs["CDLOTE"].setValue("000006");
                    rs.post();
                    rs.remove();
                },
                0, ""},
        LogCase{
            "updateThenDelete",
            [](RecordSet& rs) {
                // The delete carries the loaded "Água", not "mudado", because the stored row still
                // has the old text.
                setHist(rs, 2, "mudado");
                rs.remove();
            },
            1,
            R"({"op":"delete","old":{"CDLOTE":"000002","DSHIST":"Água","DTLANC":"2026-01-06","VALOR":-20,"ATIVO":false}})"},
        LogCase{
            "orderOfChangesKept",
            [](RecordSet& rs) {
                // The delete comes first in the packet although the inserted row stands before it
                // in the set: changes follow the order in which they were made.
                rs.setRecNo(3);
                rs.remove();
                rs.first();
                rs.insert();
                rs["CDLOTE"].setValue("000000");
                rs.post();
            },
            2,
            R"({"op":"delete","old":{"CDLOTE":"000003","DSHIST":null,"DTLANC":"2026-02-01","VALOR":0,"ATIVO":true}},)"
            R"({"op":"insert","new":{"CDLOTE":"000000","DSHIST":null,"DTLANC":null,"VALOR":null,"ATIVO":null}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Mixes all kinds of change. Rows 000004 and 000002 are removed, 000000 goes in front and 000009
// at the end, which leaves the five keys asserted below; record 3 is then 000003, with an edit
// still open.
TEST_F(SmallSet, CancelUpdatesPutsEveryRowBackInItsPlace) {
    const std::string loaded = rs.toPacket();
    setHist(rs, 2, "mudado");
    rs.setRecNo(4);
    rs.remove();
    rs.setRecNo(2);
    rs.remove();  // edited, then deleted
    rs.first();
    rs.insert();
    rs["CDLOTE"].setValue("000000");
    rs.post();
    rs.last();
    rs.append();
    rs["CDLOTE"].setValue("000009");
    rs.post();
    rs.setRecNo(3);
    rs.edit();
    rs["VALOR"].setValue(1);  // pending edit: cancelled too
    ASSERT_EQ(keys(rs), "000000,000001,000003,000005,000009");
    rs.cancelUpdates();
    EXPECT_EQ(rs.state(), RecordSet::State::Browse);
    // Comparing whole packets checks the order of the rows as well as their values.
    EXPECT_EQ(rs.toPacket(), loaded);
    EXPECT_EQ(rs.changeCount(), 0);
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, MergeKeepsTheRowsAndForgetsTheLog) {
    setHist(rs, 1, "enviado");
    rs.setRecNo(2);
    rs.remove();
    const std::string now = rs.toPacket();
    rs.mergeChangeLog();
    EXPECT_EQ(rs.changeCount(), 0);
    EXPECT_EQ(rs.changePacket("T"), R"({"table":"T","changes":[]})");
    EXPECT_TRUE(rs.valid());
    // the merged state is the new base: a later change's old values come from it
    setHist(rs, 1, "de novo");
    EXPECT_NE(rs.changePacket("T").find(R"("old":{"CDLOTE":"000001","DSHIST":"enviado")"), std::string::npos);
    // Takes back "de novo" alone; the edit and the delete made before the merge stay.
    rs.cancelUpdates();
    EXPECT_EQ(rs.toPacket(), now);
}

TEST_F(SmallSet, ChangePacketEscapesTexts) {
    setHist(rs, 1, "a\"b\\c\nd");
    // In the raw literal, \n is a backslash and an n, as JSON writes the line break.
    EXPECT_NE(rs.changePacket("T").find(R"("DSHIST":"a\"b\\c\nd")"), std::string::npos);
}

}  // namespace
}  // namespace ctb::test

namespace ctb::test {
namespace {

// A save's answer taken into the current row becomes its stored value: the next change is
// sent with it as old, and the answer itself is no change.
TEST(RefreshRecord, AnswerBecomesTheStoredRow) {
    RecordSet rs("cds", smallFields());
    rs.loadPacket(kSmallPacket);
    rs.setRecNo(3);
    // The answer need not match the set's fields: VALOR is taken over, while OUTRO, which the set
    // does not have, is passed over.
    rs.refreshRecord(
        R"({"fields":[{"name":"VALOR","type":"number"},{"name":"OUTRO","type":"text","size":1}],"rows":[[7.5,"x"]]})");
    EXPECT_EQ(rs.changeCount(), 0);
    EXPECT_TRUE(rs.valid());
    setHist(rs, 3, "novo");
    EXPECT_EQ(
        rs.changePacket("LOTE"),
        R"({"table":"LOTE","changes":[{"op":"update","old":{"CDLOTE":"000003","DSHIST":null,"DTLANC":"2026-02-01","VALOR":7.5,"ATIVO":true},)"
        R"("new":{"CDLOTE":"000003","DSHIST":"novo","DTLANC":"2026-02-01","VALOR":7.5,"ATIVO":true}}]})");

    // With a change pending, with no row or two, or with a value that does not fit: nothing.
    const char* two = R"({"fields":[{"name":"VALOR","type":"number"}],"rows":[[1],[2]]})";
    EXPECT_THROW(rs.refreshRecord(R"({"fields":[{"name":"VALOR","type":"number"}],"rows":[[1]]})"), RecordSetError);
    // Clears the pending change, so that the next refusals come from the answer and not from the
    // log.
    rs.mergeChangeLog();
    EXPECT_THROW(rs.refreshRecord(two), RecordSetError);
    EXPECT_THROW(rs.refreshRecord(R"({"fields":[{"name":"VALOR","type":"number"}],"rows":[]})"), RecordSetError);
    EXPECT_THROW(
        rs.refreshRecord(
            R"({"fields":[{"name":"VALOR","type":"text","size":3},{"name":"DTLANC","type":"text","size":3}],"rows":[["1","abc"]]})"),
        RecordSetError);
    // The refused answer named VALOR first, yet none of it was taken: the value is still 7.5.
    EXPECT_EQ(rs["VALOR"].asNumber(), 7.5);
    // An open edit blocks the refresh too, even with nothing in the log.
    rs.edit();
    EXPECT_THROW(rs.refreshRecord(R"({"fields":[{"name":"VALOR","type":"number"}],"rows":[[1]]})"), RecordSetError);
}

}  // namespace
}  // namespace ctb::test
