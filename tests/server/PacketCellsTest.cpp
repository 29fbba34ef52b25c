// The cells of a change packet: names found in any case and kept in Qt's case-folded order, a
// text repeated from row to row judged by each column it is sent in, and texts outside ASCII
// stored by the block write as they were sent.
#include <QSqlQuery>

#include "ServerTest.h"
#include "records/JsonWriter.h"
#include "server/Row.h"

namespace ctb::server::test {
namespace {

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(RowCells, NamesInTheOrderOfQtsCaseFolding) {
    // '_' lies between the upper and the lower letters: a fold to upper case would misplace it.
    const std::vector<std::pair<QString, QString>> pairs = {{"CDLOTE", "cdlote"},
                                                            {"CDLOTE", "CDLOTEX"},
                                                            {"CD_LOTE", "CDALOTE"},
                                                            {"cd_lote", "CDALOTE"},
                                                            {"A", "_"},
                                                            {"a", "_"},
                                                            {"", "A"},
                                                            {"Z9", "z10"},
                                                            {"AÇÃO", "ação"},
                                                            {"ÇA", "CA"},
                                                            {"straße", "STRASSE"},
                                                            {"NRLANCLOTE", "NRSEQLANLOTE"},
                                                            {"VRLANCLOTE", "vr@"},
                                                            {"[", "a"},
                                                            {"`", "A"},
                                                            {"ÿ", "Ÿ"}};
    for (const auto& [a, b] : pairs) {
        const int expected = sign(a.compare(b, Qt::CaseInsensitive));
        EXPECT_EQ(sign(CaseLess::compare(a, b)), expected) << a.toStdString() << " / " << b.toStdString();
        EXPECT_EQ(sign(CaseLess::compare(b, a)), -expected) << a.toStdString() << " / " << b.toStdString();
        if (b == QString::fromLatin1(b.toLatin1())) {
            const QByteArray latin = b.toLatin1();
            EXPECT_EQ(sign(CaseLess::compare(a, QLatin1StringView(latin))), expected) << a.toStdString();
            EXPECT_EQ(sign(CaseLess::compare(QLatin1StringView(latin), a)), -expected) << a.toStdString();
        }
    }

    Row r;
    for (const char* name : {"VRLANCLOTE", "cdlote", "CD_LOTE", "CDEMPRESA", "CdLote", "AÇÃO"})
        r[QString::fromUtf8(name)] = Cell::ofText(QString::fromUtf8(name));
    r.insert_or_assign(QStringLiteral("vrlanclote"), Cell::ofInteger(5));
    std::vector<std::string> names, values;
    for (const auto& [name, cell] : r) {
        names.push_back(name.toStdString());
        values.push_back(cell.display().toStdString());
    }
    // The first spelling of a name stays; a later one only sets its cell.
    EXPECT_EQ(joined(names), "AÇÃO,CD_LOTE,CDEMPRESA,cdlote,VRLANCLOTE");
    EXPECT_EQ(joined(values), "AÇÃO,CD_LOTE,CDEMPRESA,CdLote,5");
    EXPECT_EQ(r.at(QLatin1StringView("CDLOTE")).text, "CdLote");
    EXPECT_EQ(r.count(QStringLiteral("ação")), 1u);
    EXPECT_EQ(r.find(QLatin1StringView("CDLOT")), r.end());
    EXPECT_THROW(r.at(QStringLiteral("NRLANCLOTE")), std::out_of_range);
}

using PacketCellsTest = ServerTest;

// Line i of batch A10 (entry 000200 on, two lines an entry), with `extra` fields at its end.
std::string line(int i, const std::string& extra = {}) {
    char nr[16], seq[16];
    std::snprintf(nr, sizeof nr, "%06d", 200 + i / 2);
    std::snprintf(seq, sizeof seq, "%05d", i % 2 + 1);
    return R"({"CDEMPRESA":"01","CDLOTE":"A10","NRLANCLOTE":")" + std::string(nr) + R"(","NRSEQLANLOTE":")" + seq +
           R"(","CDCONTCTBL":"1.1.01.001.0001","VRLANCLOTE":1)" + extra + "}";
}

std::string inserts(const std::vector<std::string>& rows) {
    std::string s = R"([{"table":"LANCLOTE","changes":[)";
    for (size_t i = 0; i < rows.size(); ++i)
        s += (i ? "," : "") + std::string(R"({"op":"insert","new":)") + rows[i] + "}";
    return s + "]}]";
}

// A block of rows (more than a packet writes row by row) sharing their values, and then the
// same value in another column of the last row, where it does not fit or is no date.
TEST_P(PacketCellsTest, ARepeatedTextIsJudgedByEachColumnItIsSentIn) {
    const struct {
        const char* name;
        std::string shared, last;
        std::string message;
    } cases[] = {
        {"wider than the last column", R"(,"NRDOCULOTE":"12345","DSHISTLOTE":"12345")", R"(,"CDHISTPADR":"12345")",
         "Valor inválido para o campo CDHISTPADR: mais de 4 caracteres."},
        {"a date's text where it is no date", R"(,"DSHISTLOTE":"2026-02-30")", R"(,"DTLANCLOTE":"2026-02-30")",
         "Valor inválido para o campo DTLANCLOTE: data não é AAAA-MM-DD."},
    };
    const std::string before = contents();
    for (const auto& c : cases) {
        std::vector<std::string> rows;
        for (int i = 0; i < 40; ++i) rows.push_back(line(i, c.shared));
        rows.push_back(line(40, c.shared + c.last));
        const Reply r = call(ana(), "SetLancLote", inserts(rows));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(contents(), before) << c.name;
    }
}

TEST_P(PacketCellsTest, TextsOutsideAsciiAreStoredAsSentInABlock) {
    // Two-, three- and four-byte characters, alone, mixed and at either end of a text.
    const std::vector<std::string> texts = {"Ação",       "€",  "😀",      "a😀b", "Hist ção € 😀 fim",
                                            "ǅ ß Ω 中文", "😀😀", "tab\t€", "",    "plain"};
    std::vector<std::string> rows;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        const std::string& t = texts[size_t(i) % texts.size()];
        std::string json;
        appendJsonString(json, t);
        rows.push_back(line(i, R"(,"DSHISTLOTE":)" + json + R"(,"NRDOCULOTE":)" + json));
        expected += t + "|" + t + "\n";
    }
    const Reply r = call(ana(), "SetLancLote", inserts(rows));
    ASSERT_TRUE(r.ok) << r.body.substr(0, 300);
    QSqlQuery q(db().db());
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT DSHISTLOTE, NRDOCULOTE FROM LANCLOTE WHERE CDLOTE = 'A10' AND "
                              "NRLANCLOTE >= '000200' ORDER BY NRLANCLOTE, NRSEQLANLOTE")));
    std::string stored;
    while (q.next()) stored += q.value(0).toString().toStdString() + "|" + q.value(1).toString().toStdString() + "\n";
    EXPECT_EQ(stored, expected);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, PacketCellsTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace ctb::server::test
