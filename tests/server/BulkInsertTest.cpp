// Bulk loads on both engines: rows given as cells and rows given as bytes, mixed in one load
// over several of SQLite's statements, arrive as given (texts that COPY escapes, amounts in
// cents), and a row of the wrong width is refused.
#include <QSqlQuery>

#include "ServerTest.h"
#include "server/BulkInsert.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Tables.h"

namespace ctb::server::test {
namespace {

class BulkInsertTest : public ServerTest {};

TEST_P(BulkInsertTest, RowsOfCellsAndOfBytesGoInAsGiven) {
    // The ledger's apportionment rows: no key of another table to satisfy, an amount column.
    const auto text = [](const char* name, int width) {
        return Column{QLatin1String(name), ColumnKind::Text, width, false, {}};
    };
    const Table t{
        QStringLiteral("CTB_RAZAORATEIO"),
        {text("CDEMPRESA", 2), text("CDLOTE", 20), text("NRLANCLOTE", 6), text("NRSEQLANLOTE", 5), text("CDFILIAL", 4),
         text("CDCENTCUST", 4), Column{QStringLiteral("VRRATECCUS"), ColumnKind::Money, 0, false, {}},
         Column{QStringLiteral("DTCOMPRATECCUS"), ColumnKind::Date, 0, false, {}},
         Column{QStringLiteral("NRLIBERACAO"), ColumnKind::Integer, 0, false, {}}},
        {}};
    std::vector<const Column*> columns;
    for (const Column& c : t.columns) columns.push_back(&c);
    const std::string batch = "L\t\\Ação\n1";  // a tab, a backslash, a line break, two letters out of ASCII
    const QString batchText = QString::fromStdString(batch);
    constexpr int kRows = 1201;  // past two of SQLite's statements of 500 rows, and one part-filled
    Transaction tx(db());
    {
        BulkInsert bulk(db(), t, columns);
        for (int i = 0; i < kRows; ++i) {
            char entry[8];
            std::snprintf(entry, sizeof entry, "%06d", i);
            if (i % 3 == 0) {
                bulk.add({Cell::ofText(QStringLiteral("01")), Cell::ofText(batchText),
                          Cell::ofText(QLatin1String(entry)), Cell::ofText(QStringLiteral("00001")),
                          Cell::ofText(QStringLiteral("0001")), Cell::ofText(QStringLiteral("0010")),
                          Cell::ofInteger(-i), Cell::ofText(QStringLiteral("2026-03-05")), Cell::ofInteger(900 + i)});
            } else {
                bulk.addRow({{"01", {}},
                             {batch, {}},
                             {entry, {}},
                             {"00001", {}},
                             {"0001", {}},
                             {"0010", {}},
                             {{}, -i},
                             {"2026-03-05", {}},
                             {{}, 900 + i}});
            }
        }
        bulk.finish();
        EXPECT_THROW(bulk.addRow({{"01", {}}, {batch, {}}}), std::logic_error);
    }
    const Dialect& d = db().dialect();
    QSqlQuery q(db().db());
    ASSERT_TRUE(q.prepare(
        QStringLiteral("SELECT COUNT(DISTINCT NRLANCLOTE), SUM(%1), MIN(CDLOTE), MAX(CDLOTE), "
                       "MIN(%2), SUM(NRLIBERACAO) FROM CTB_RAZAORATEIO WHERE CDEMPRESA = '01' AND CDLOTE = :b")
            .arg(d.cents(QStringLiteral("VRRATECCUS")), d.dateText(QStringLiteral("DTCOMPRATECCUS")))));
    q.bindValue(QStringLiteral(":b"), batchText);
    ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
    EXPECT_EQ(q.value(0).toInt(), kRows);
    EXPECT_EQ(q.value(1).toLongLong(), -int64_t(kRows) * (kRows - 1) / 2);
    EXPECT_EQ(q.value(2).toString(), batchText);
    EXPECT_EQ(q.value(3).toString(), batchText);
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("2026-03-05"));
    EXPECT_EQ(q.value(5).toLongLong(), 900 * int64_t(kRows) + int64_t(kRows) * (kRows - 1) / 2);
    // Left uncommitted: the shared database keeps none of it.
}

INSTANTIATE_TEST_SUITE_P(Engines, BulkInsertTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

}  // namespace
}  // namespace ctb::server::test
