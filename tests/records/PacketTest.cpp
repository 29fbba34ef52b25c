/*
 * Tests reading JSON packets into a record set and writing them back. A packet names its fields
 * and lists its rows as arrays in that field order; loading matches the fields to those of the
 * set, converts the values and leaves the set browsing on its first row. A packet that cannot be
 * read must raise RecordSetError and leave the set as it was. Large packets are generated to cross
 * the boundaries of sliced reading, and fromPacket takes its field definitions from the packet
 * instead of from the caller.
 */
#include "Fixture.h"

namespace ctb::test {
namespace {

TEST_F(SmallSet, LoadPositionsOnTheFirstRowAndFiresOpenAndScroll) {
    traceEvents();
    rs.afterOpen = [this](RecordSet&) { events.push_back("afterOpen"); };
    // Leaves the cursor on the last row with an unsaved value, so the reload has both a position
    // and an edit to discard.
    rs.last();
    rs.edit();
    rs["VALOR"].setValue(3);
    events.clear();
    rs.loadPacket(kSmallPacket);
    // No post or cancel event appears: loading drops the open edit without asking.
    EXPECT_EQ(eventTrace(), "afterOpen afterScroll");
    EXPECT_EQ(rs.state(), RecordSet::State::Browse);
    EXPECT_EQ(rs.recNo(), 1);
    EXPECT_EQ(rs.changeCount(), 0);
    EXPECT_EQ(rs["DSHIST"].asString(), QStringLiteral("Aluguel"));
    EXPECT_EQ(rs["DTLANC"].asDate(), QDate(2026, 1, 5));
    EXPECT_EQ(rs["VALOR"].asNumber(), 150.25);
    EXPECT_TRUE(rs["ATIVO"].asBool());
    // Row and field count from 0: this is DSHIST of 000003, and the next check is ATIVO of 000004.
    EXPECT_TRUE(rs.valueAt(2, 1).isNull());
    EXPECT_TRUE(rs.valueAt(3, 4).isNull());
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, PacketRoundTripsThroughToPacket) {
    const std::string out = rs.toPacket();
    // The copy knows its fields from the packet alone, so sizes and types have to be written out
    // with the rows.
    auto copy = RecordSet::fromPacket("copia", out);
    ASSERT_EQ(copy->fieldCount(), 5);
    EXPECT_EQ(copy->fieldDef(0).size, 6);
    EXPECT_EQ(copy->fieldDef(2).type, FieldType::Date);
    EXPECT_EQ(copy->toPacket(), out);
    EXPECT_EQ(keys(*copy), "000001,000002,000003,000004,000005");
}

TEST_F(SmallSet, PacketFieldsMayComeInAnyOrderAndExtraOnesAreIgnored) {
    // Values belong to the packet's field order, not the set's: the leading 1.5 goes to VALOR,
    // which is found although the packet spells it in lower case.
    rs.loadPacket(R"({"rows":[[1.5,"x","2026-05-01","000007",false,"ignorado","Pão"]],
        "fields":[{"name":"valor","type":"number"},{"name":"EXTRA1","type":"text"},{"name":"DTLANC","type":"date"},
                  {"name":"CDLOTE","type":"text","size":6},{"name":"ATIVO","type":"boolean"},
                  {"name":"EXTRA2","type":"text"},{"name":"DSHIST","type":"text","size":10}]})");
    EXPECT_EQ(rs["CDLOTE"].asString(), QStringLiteral("000007"));
    EXPECT_EQ(rs["DSHIST"].asString(), QStringLiteral("Pão"));
    EXPECT_EQ(rs["VALOR"].asNumber(), 1.5);
    EXPECT_EQ(rs["DTLANC"].asDate(), QDate(2026, 5, 1));
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, PacketTextsAreUnescapedAndCut) {
    // In this raw string the backslashes reach the packet reader as JSON escapes. The packet
    // states no sizes, so the cut of DSHIST to 10 characters comes from the set's own fields, and
    // an empty date text is read as null.
    rs.loadPacket(R"({"fields":[{"name":"CDLOTE","type":"text"},{"name":"DSHIST","type":"text"},
        {"name":"DTLANC","type":"date"},{"name":"VALOR","type":"number"},{"name":"ATIVO","type":"boolean"}],
        "rows":[["\u00c1\"1\\", "ééééééééééééé" , "" , -0.5 , true ] ]})");
    EXPECT_EQ(rs["CDLOTE"].asString(), QStringLiteral("Á\"1\\"));
    EXPECT_EQ(rs["DSHIST"].asString(), QStringLiteral("éééééééééé"));
    EXPECT_TRUE(rs["DTLANC"].isNull());
    EXPECT_EQ(rs["VALOR"].asNumber(), -0.5);
}

// Texts of every length around the in-cell limit, read from a packet and assigned by hand.
TEST(PacketTexts, EveryLengthComesBackWhole) {
    // Size 0 sets no limit here; a text of 20 characters must come back whole.
    FieldDefs fields{textField("T", 0)};
    std::string json = R"({"fields":[{"name":"T","type":"text"}],"rows":[)";
    std::vector<std::string> texts;
    for (size_t n = 0; n <= 20; ++n) {
        std::string t;
        for (size_t i = 0; i < n; ++i) t += char('a' + i);
        texts.push_back(t);
        // Keeps the length at n bytes but has one character fewer: for n = 5 it is é plus "cde", 5
        // bytes and 4 characters. A mix-up of bytes and characters shows up this way.
        if (n >= 2) texts.push_back("\xc3\xa9" + t.substr(2));  // a two-byte first character
    }
    for (size_t i = 0; i < texts.size(); ++i) json += std::string(i ? "," : "") + "[\"" + texts[i] + "\"]";
    json += "]}";
    RecordSet rs("cds", fields);
    rs.loadPacket(json);
    // Stops the test on a wrong count, because the loops below index rows by the number of texts.
    ASSERT_EQ(rs.recordCount(), int(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(rs.valueAt(int(i), 0).toText(), QString::fromStdString(texts[i]));
    rs.first();
    for (size_t i = 0; i < texts.size(); ++i, rs.next()) {
        rs.edit();
        // Assigns the texts in reverse order, so cells change length both ways: the empty first
        // row receives the last text, of 20 bytes.
        rs["T"].setValue(QString::fromStdString(texts[texts.size() - 1 - i]));
        rs.post();
    }
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(rs.valueAt(int(i), 0).toText(), QString::fromStdString(texts[texts.size() - 1 - i]));
}

struct BadPacket {
    const char* name;
    const char* json;
    const char* message;  // a part of the text the user sees
};

class MalformedPacket : public SmallSet, public ::testing::WithParamInterface<BadPacket> {};

// Has no outer braces, so that a rows member can be joined to it.
const char* kFields = R"("fields":[{"name":"CDLOTE","type":"text","size":6},{"name":"DSHIST","type":"text","size":10},
  {"name":"DTLANC","type":"date"},{"name":"VALOR","type":"number"},{"name":"ATIVO","type":"boolean"}])";

std::string withFields(const char* rows) { return std::string("{") + kFields + ",\"rows\":" + rows + "}"; }

TEST_P(MalformedPacket, IsRefusedWithAClearTextAndChangesNothing) {
    // The posted edit on row 3 gives the set a cursor away from the start, a change count and a
    // change log, which a failed load could otherwise lose unnoticed.
    rs.setRecNo(3);
    rs.edit();
    rs["VALOR"].setValue(8);
    rs.post();
    const Snapshot before = snapshot(rs);
    std::string json = GetParam().json;
    // The prefix marks a case that gives its rows alone; the 5 skips "ROWS:" and the usual fields
    // are put in front.
    if (json.rfind("ROWS:", 0) == 0) json = withFields(json.c_str() + 5);
    try {
        rs.loadPacket(json);
        // Unlike FAIL this does not return, so the comparison with the snapshot still runs.
        ADD_FAILURE() << "accepted";
    } catch (const RecordSetError& e) {
        EXPECT_TRUE(e.text().contains(QString::fromUtf8(GetParam().message))) << e.text().toStdString();
    }
    EXPECT_EQ(snapshot(rs), before);
    EXPECT_TRUE(rs.valid());
}

// Messages count rows from 1. A row must have exactly as many values as there are fields, so both
// 4 and 6 are refused, and a number in quotes is not converted. Several cases put a good row
// before the bad one, to show that rows already read are not kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPacket,
    ::testing::Values(
        BadPacket{"notJson", "isto não é JSON", "não é um texto JSON válido"},
        BadPacket{"truncated", R"({"fields":[{"name":"CDLOTE","type":"text"}],"rows":[["a")",
                  "não é um texto JSON válido"},
        BadPacket{"missingField", R"({"fields":[{"name":"CDLOTE","type":"text"}],"rows":[]})",
                  "O campo DSHIST não está no pacote"},
        BadPacket{
            "fieldOfOtherType",
            R"({"fields":[{"name":"CDLOTE","type":"text"},{"name":"DSHIST","type":"number"},{"name":"DTLANC","type":"date"},)"
            R"({"name":"VALOR","type":"number"},{"name":"ATIVO","type":"boolean"}],"rows":[]})",
            "O campo DSHIST é do tipo number"},
        BadPacket{
            "noRows",
            R"({"fields":[{"name":"CDLOTE","type":"text"},{"name":"DSHIST","type":"text"},{"name":"DTLANC","type":"date"},)"
            R"({"name":"VALOR","type":"number"},{"name":"ATIVO","type":"boolean"}]})",
            "não traz a lista de linhas"},
        BadPacket{"rowTooShort", R"(ROWS:[["000001","a","2026-01-01",1,true],["000002","b","2026-01-01",1]])",
                  "A linha 2 do pacote de dados tem 4 valores; esperados 5"},
        BadPacket{"rowTooLong", R"(ROWS:[["000001","a","2026-01-01",1,true,7]])",
                  "A linha 1 do pacote de dados tem 6 valores"},
        BadPacket{"rowNotList", R"(ROWS:[["000001","a","2026-01-01",1,true],{"a":1}])",
                  "A linha 2 do pacote de dados não é uma lista"},
        BadPacket{"textWhereNumber", R"(ROWS:[["000001","a","2026-01-01","12",true]])",
                  "A linha 1 do pacote de dados traz no campo VALOR um valor que não é um número"},
        BadPacket{"numberWhereText", R"(ROWS:[[1,"a","2026-01-01",12,true]])",
                  "no campo CDLOTE um valor que não é um texto"},
        BadPacket{"badDate", R"(ROWS:[["000001","a","2026-02-30",1,true]])",
                  "no campo DTLANC a data inválida \"2026-02-30\""},
        BadPacket{"nestedValue", R"(ROWS:[["000001",["a"],"2026-01-01",1,true]])",
                  "no campo DSHIST um valor que não é um texto"},
        BadPacket{"trailingGarbage", R"(ROWS:[["000001","a","2026-01-01",1,true]] xyz)", "não é um texto JSON válido"}),
    [](const auto& info) { return std::string(info.param.name); });

// A packet of many rows is read in slices; texts holding what looks like a row end must not
// confuse the slicing, and the result must equal the rows given.
std::string bigPacket(int rows, const std::string& hist) {
    std::string s = std::string("{") + kFields + ",\"rows\":[";
    for (int i = 0; i < rows; ++i) {
        if (i) s += ",\n";
        char key[16];
        // Six digits fill CDLOTE exactly; from a million rows on the keys would be cut to that
        // width.
        snprintf(key, sizeof key, "%06d", i);
        // hist goes in as it is, so the caller must pass it already escaped for JSON.
        s += std::string("[\"") + key + "\",\"" + hist + "\",\"2026-01-01\"," + std::to_string(i) + ".25,true]";
    }
    return s + "]}";
}

TEST(LargePacket, RowsAcrossSlicesAllArrive) {
    // The second text holds a bare row boundary, the third has escaped quotes around one: it
    // stands in the packet as x\"],\" and is read as x"],".
    for (const std::string& hist : {std::string("simples"), std::string("a],[b"), std::string("x\\\"],\\\"")}) {
        RecordSet rs("cds", smallFields());
        const std::string json = bigPacket(40000, hist);  // several slices
        rs.loadPacket(json);
        ASSERT_EQ(rs.recordCount(), 40000) << hist;
        EXPECT_EQ(rs.valueAt(39999, 0).toText(), QStringLiteral("039999"));
        EXPECT_EQ(rs.valueAt(20000, 3).toNumber(), 20000.25);
        EXPECT_EQ(rs.valueAt(123, 1).toText(), QString::fromUtf8(hist == "x\\\"],\\\"" ? "x\"],\"" : hist.c_str()));
        EXPECT_TRUE(rs.valid());
        // every row in packet order, none lost or repeated where parts read apart were joined
        int wrong = 0;
        // The comparison can be exact, since a fraction of .25 has an exact binary form. Counting
        // the misses gives one failure message instead of thousands.
        for (int i = 0; i < 40000; ++i) wrong += rs.valueAt(i, 3).toNumber() != i + 0.25;
        EXPECT_EQ(wrong, 0) << hist;
        // rows added after such a load follow the loaded ones and are sent as insertions
        rs.last();
        rs.append();
        rs["CDLOTE"].setValue(QStringLiteral("NOVA"));
        rs.post();
        rs.first();
        rs.remove();
        // 40000 loaded, one appended, one removed; the last two are the two changes counted below.
        ASSERT_EQ(rs.recordCount(), 40000);
        EXPECT_EQ(rs.valueAt(0, 0).toText(), QStringLiteral("000001"));
        EXPECT_EQ(rs.valueAt(39999, 0).toText(), QStringLiteral("NOVA"));
        EXPECT_EQ(rs.changeCount(), 2);
        EXPECT_TRUE(rs.valid());
    }
}

TEST(LargePacket, ErrorDeepInABigPacketNamesItsRow) {
    RecordSet rs("cds", smallFields());
    std::string json = bigPacket(30000, "h");
    // Must match the output of bigPacket character for character; otherwise find returns npos and
    // replace throws.
    const std::string bad = "[\"025000\",\"h\",\"2026-01-01\",25000.25,true]";
    json.replace(json.find(bad), bad.size(), "[\"025000\",\"h\",\"2026-01-01\",\"x\",true]");
    try {
        rs.loadPacket(json);
        FAIL() << "accepted";
    } catch (const RecordSetError& e) {
        // Keys start at 0 and rows at 1, so key 025000 is in row 25001.
        EXPECT_TRUE(e.text().contains(QStringLiteral("A linha 25001 "))) << e.text().toStdString();
    }
    // The set was not open before, so a failed load must not leave it open.
    EXPECT_EQ(rs.state(), RecordSet::State::Inactive);
}

TEST(FromPacket, TakesTheFieldsOfThePacket) {
    auto rs = RecordSet::fromPacket("cdsPesq", R"({"fields":[{"name":"CDLOTE","type":"text","size":20},
        {"name":"QT","type":"number"}],"rows":[["A",1],["B",2]]})");
    EXPECT_EQ(rs->fieldCount(), 2);
    EXPECT_EQ(rs->fieldDef(0).size, 20);
    EXPECT_EQ(keys(*rs), "A,B");
    // A field type the set does not know is refused even when there are no rows.
    EXPECT_THROW(RecordSet::fromPacket("x", R"({"fields":[{"name":"A","type":"xml"}],"rows":[]})"), RecordSetError);
}

}  // namespace
}  // namespace ctb::test
