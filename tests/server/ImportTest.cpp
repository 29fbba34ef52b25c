// CSV import, migrations, the demo loader and the read-only role.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "ServerTest.h"
#include "server/Errors.h"
#include "server/Import.h"
#include "server/Money.h"
#include "server/Schema.h"
#include "server/Sessions.h"
#include <unistd.h>

namespace ctb::server::test {
namespace {

// Amounts are held as whole cents in a 64-bit integer. An accepted value compares equal to its
// count of cents; a refused one tests as false, so no special number marks a refusal.
TEST(Money, AcceptsTwoDecimalsAndRefusesMore) {
    EXPECT_EQ(money::fromDouble(150.25), 15025);
    // The literal 0.3 is the double nearest to 30 cents and passes, though 0.3 * 100 need not be a
    // whole number in binary. The sum on the next line is a different double, 0.30000000000000004,
    // and must not be rounded into the same amount.
    EXPECT_EQ(money::fromDouble(0.3), 30);
    EXPECT_FALSE(money::fromDouble(0.1 + 0.2)) << "binary noise is no amount of two decimals";
    EXPECT_FALSE(money::fromDouble(1.0000000001));
    EXPECT_EQ(money::fromDouble(-0.07), -7);
    // 10.005 is 1000.5 cents: the third decimal is refused, not rounded up or down.
    EXPECT_FALSE(money::fromDouble(10.005));
    // Large amounts: value * 100 is no longer within a millionth of a cent of the whole cent.
    EXPECT_EQ(money::fromDouble(1234567890.12), 123456789012);
    // Thirteen digits before the decimal point are the most an amount may have, with either sign.
    // Two lines below, 10000000000000.0 has fourteen and is refused although it is a whole number.
    EXPECT_EQ(money::fromDouble(-9999999999999.99), -999999999999999);
    // 0.125 is exact in binary, so this refusal can come from nothing but the third decimal. It
    // keeps the tolerance for large amounts from growing so wide that half a cent slips through.
    EXPECT_FALSE(money::fromDouble(1234567890.125));
    EXPECT_FALSE(money::fromDouble(10000000000000.0));
    // Text takes the full fifteen digits: 1234567890123.45 becomes 123456789012345 cents.
    EXPECT_EQ(money::fromText("1234567890123.45"), 123456789012345);
    EXPECT_EQ(money::fromText("-3"), -300);
    EXPECT_EQ(money::fromText("0.5"), 50);
    // Zeros after the second decimal change nothing, so 1.500 is 150 cents, while the 5 in 1.505
    // is a real third decimal. The count of characters after the point does not decide.
    EXPECT_EQ(money::fromText("1.500"), 150);
    EXPECT_FALSE(money::fromText("1.505"));
    // The point is the one decimal mark taken; a comma is refused and not read as a separator of
    // thousands or decimals.
    EXPECT_FALSE(money::fromText("1,5"));
    EXPECT_FALSE(money::fromText("12345678901234"));
    std::string s;
    // `s += ' '` yields s itself, so the blank is appended before appendJson adds its number to
    // the same string. The result shows the written form: 1300 gives 13 and -50 gives -0.5 without
    // closing zeros, and -1 keeps its sign although its whole part is zero.
    for (int64_t c : {15025, -50, 1300, 0, -1}) money::appendJson(s += ' ', c);
    EXPECT_EQ(s, " 150.25 -0.5 13 0 -0.01");
}

// Reads the whole text through CsvReader and collects its records, stopping when next() returns
// false. An ImportError passes through to the caller, which loses the records read before it.
// blockSize changes how the bytes are fetched and must not change the result.
std::vector<CsvRecord> readCsv(const QByteArray& bytes, qsizetype blockSize = 65536) {
    QBuffer in;
    // QBuffer ignores setData while it is open, so the bytes have to go in before open().
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    CsvReader reader(in, blockSize);
    std::vector<CsvRecord> out;
    for (CsvRecord r; reader.next(r);) out.push_back(r);
    return out;
}

// Read a block at a time, a record may end, a quote may be doubled and the byte-order mark may
// be split anywhere: every block size reads the same records.
TEST(Csv, QuotedFieldsCommasQuotesAndNewlinesAtEveryBlockSize) {
    const QByteArray text =
        "\xEF\xBB\xBF"
        "A,B\r\n\"x, y\",\"diz \"\"oi\"\"\"\n\"duas\nlinhas\",z\n\n1,\n\"\",\"ç\"\r\n,";
    // Size 1 puts a block edge between any two bytes, including those of the mark, of a doubled
    // quote, of \r\n and of the two-byte ç. Sizes 2 to 4 move the edges along, and 65536 takes the
    // text in one piece.
    for (qsizetype block : {1, 2, 3, 4, 7, 65536}) {
        const auto r = readCsv(text, block);
        // An ASSERT, since the checks below index up to r[5] and would read past the end of a
        // shorter result.
        ASSERT_EQ(r.size(), 6u) << block;
        EXPECT_EQ(r[0].fields, (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << block;
        EXPECT_EQ(r[1].fields, (QStringList{QStringLiteral("x, y"), QStringLiteral("diz \"oi\"")})) << block;
        EXPECT_EQ(r[2].fields[0], QStringLiteral("duas\nlinhas")) << block;
        EXPECT_EQ(r[3].line, 6) << block;
        // A comma at the end of the line opens one more field, so "1," has two. QString() compares
        // equal to an empty string, so this proves the field empty, not null.
        EXPECT_EQ(r[3].fields, (QStringList{QStringLiteral("1"), QString()})) << block;
        EXPECT_EQ(r[4].fields, (QStringList{QString(), QStringLiteral("ç")})) << block;
        EXPECT_EQ(r[5].line, 8) << block;
        // A comma alone makes two empty fields, and the end of the file closes the record just as
        // a line end would.
        EXPECT_EQ(r[5].fields, (QStringList{QString(), QString()})) << block;
    }
    const struct {
        const char* text;
        int line;
    } bad[] = {{"A\n\"aberto\n", 2}, {"A\nx\n\"fechado\"depois\n", 3}, {"A\n\"a\nb\"\"\" c\n", 3}};
    for (const auto& b : bad) {
        for (qsizetype block : {1, 65536}) {
            try {
                readCsv(b.text, block);
                ADD_FAILURE() << "accepted: " << b.text;
            } catch (const ImportError& e) {
                EXPECT_EQ(e.line(), b.line) << b.text;
            }
        }
    }
}

using ImportTest = ServerTest;

TEST_P(ImportTest, BadRowNamesItsLineAndNothingOfTheFileIsWritten) {
    const struct {
        const char* csv;
        int line;
        const char* reason;
    } cases[] = {
        {"CDHISTPADR,DSHISTPADR\n0100,Um\n0101,\"Dois\"\n01234,Longo\n", 4, "CDHISTPADR"},
        {"CDHISTPADR,DSHISTPADR\n0100,Um\n0001,Repetido\n", 3, "já cadastrada"},
        {"CDHISTPADR,DSHISTPADR\n0100,Um\n0102\n", 3, "campos"},
        {"CDHISTPADR,NOME\n0100,Um\n", 1, "NOME"},
        {"DSHISTPADR\nSem chave\n", 1, "CDHISTPADR"},
    };
    // The cases share one database without a reset in between. That works because a refused import
    // leaves the table as it was, so the next case starts from the same two rows.
    for (const auto& c : cases) {
        try {
            importCsv(db(), QStringLiteral("HISTPADR"), c.csv);
            ADD_FAILURE() << "accepted: " << c.csv;
        } catch (const ImportError& e) {
            EXPECT_EQ(e.line(), c.line) << c.csv;
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reason))) << e.what();
        }
        // scalar() gives its result as text, hence "2" in quotes: the number of rows the table
        // held before the first case.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM HISTPADR")), "2") << c.csv;
    }
}

// The rules the change packets apply to the same rows; the good rows before the bad one are not
// kept either.
TEST_P(ImportTest, RowsTheMethodsRefuseAreRefusedWithTheirLine) {
    const char* lineHeader = "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,VRLANCLOTE,CDCONTCTBL\n";
    const char* shareHeader = "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,CDFILIAL,CDCENTCUST,VRRATECCUS\n";
    const struct {
        const char* name;
        const char* table;
        std::string csv;
        int line;
        const char* reason;
    } cases[] = {
        {"header created released", "CAPALOTE", "CDEMPRESA,CDLOTE,IDLOTE\n01,0901,D\n01,0902,L\n", 3,
         "somente pela liberação"},
        {"line into a released batch", "LANCLOTE",
         std::string(lineHeader) + "01,0001,000050,00001,1,1.1.01.001.0001\n01,0003,000050,00001,1,1.1.01.001.0001\n",
         3, "liberado"},
        {"line into a missing batch", "LANCLOTE",
         std::string(lineHeader) + "01,0001,000050,00001,1,1.1.01.001.0001\n01,0999,000001,00001,1,1.1.01.001.0001\n",
         3, "Lote não cadastrado"},
        {"line without its key", "LANCLOTE", std::string(lineHeader) + "01,0001,000050,,1,1.1.01.001.0001\n", 2,
         "NRSEQLANLOTE"},
        {"line on a synthetic account", "LANCLOTE",
         std::string(lineHeader) + "01,0001,000050,00001,1,1.1.01.001.0001\n01,0001,000050,00002,-1,1\n", 3,
         "Lançamento 000050, partida 00002: conta contábil 1 é sintética e não recebe lançamentos."},
        {"line on an account not in the chart", "LANCLOTE", std::string(lineHeader) + "01,0001,000050,00001,1,7.7\n", 2,
         "Lançamento 000050, partida 00001: conta contábil 7.7 não cadastrada no plano de contas."},
        {"line on no account", "LANCLOTE", std::string(lineHeader) + "01,0001,000050,00001,1,\n", 2,
         "Lançamento 000050, partida 00001: a conta contábil deve ser informada."},
        {"apportionment in a released batch", "RATECCUS",
         std::string(shareHeader) + "01,0001,000001,00002,0002,0010,1\n01,0003,000001,00002,0002,0010,1\n", 3,
         "liberado"},
        {"apportionment of a missing line", "RATECCUS",
         std::string(shareHeader) + "01,0001,000001,00002,0002,0010,1\n01,0001,000001,00009,0001,0010,1\n", 3, "00009"},
    };
    for (const auto& c : cases) {
        const QString count = QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table));
        // Counted anew for each case because the table differs from case to case.
        const std::string before = scalar(count);
        try {
            importCsv(db(), QString::fromLatin1(c.table), QByteArray::fromStdString(c.csv));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ImportError& e) {
            EXPECT_EQ(e.line(), c.line) << c.name << ": " << e.what();
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reason))) << c.name << ": " << e.what();
        }
        EXPECT_EQ(scalar(count), before) << c.name;
    }
}

// A file of many blocks: the first row at fault is named whichever way it is found (by a rule
// before writing, by the engine while writing a block, by the reader), and nothing is kept.
TEST_P(ImportTest, BigFileStopsAtItsFirstBadRowWhereverItIsFound) {
    // Files built here have 3001 lines, header included. Data rows are numbered by their line in
    // the file, so a case's key in `replaced` is also the line the error has to name.
    constexpr int kRows = 3000;
    // Line n (2 to kRows + 1) is entry 100000 + n of batch 0001, one cent times n.
    const auto line = [](int n, const char* batch = "0001") {
        // For n = 2321 this gives entry 102321, day 2321 % 28 + 1 = 26 and amount 23.21. The
        // remainder keeps the day between 1 and 28, valid in January, and the entry numbers from
        // 100002 up stay distinct, so no two generated rows share a key.
        return QStringLiteral("01,%1,%2,00001,2026-01-%3,%4.%5,1.1.01.001.0001\n")
            .arg(QLatin1String(batch))
            .arg(100000 + n)
            .arg(n % 28 + 1, 2, 10, QLatin1Char('0'))
            .arg(n / 100)
            .arg(n % 100, 2, 10, QLatin1Char('0'));
    };
    // The map comes by value because operator[] is not available on a const map; count() is asked
    // first so that lines without a replacement get the generated row. A replacement must bring
    // its own line end, or it would run into the next row.
    const auto file = [&](std::map<int, QString> replaced) {
        QString csv = QStringLiteral("CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,VRLANCLOTE,CDCONTCTBL\n");
        for (int n = 2; n <= kRows + 1; ++n) csv += replaced.count(n) ? replaced[n] : line(n);
        return csv.toUtf8();
    };
    // Has the key of a line the fixture already holds, so the row is well formed and fails just
    // for being there twice.
    const QString stored = QStringLiteral("01,0001,000001,00001,2026-01-05,1,1.1.01.001.0001\n");
    const struct {
        const char* name;
        std::map<int, QString> replaced;
        int line;
        const char* reason;
    } cases[] = {
        {"key already stored", {{2321, stored}}, 2321, "já cadastrada"},
        {"key twice in the file", {{2500, line(10)}}, 2500, "já cadastrada"},
        {"refused by the engine before a rule refuses",
         {{2100, stored}, {2150, line(2150, "0003")}},
         2100,
         "já cadastrada"},
        {"released batch late in the file", {{2999, line(2999, "0003")}}, 2999, "liberado"},
        {"refused by the engine before a quote is left open",
         {{2100, stored}, {2200, QStringLiteral("01,\"0001\n")}},
         2100,
         "já cadastrada"},
        {"short row on a block's edge", {{2002, QStringLiteral("01,0001\n")}}, 2002, "campos"},
    };
    const QString count = QStringLiteral("SELECT COUNT(*) FROM LANCLOTE");
    // Taken once, before the loop: a refused file keeps nothing, so the same count holds after
    // each case and serves as the base for the good import below.
    const std::string before = scalar(count);
    for (const auto& c : cases) {
        try {
            importCsv(db(), QStringLiteral("LANCLOTE"), file(c.replaced));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ImportError& e) {
            EXPECT_EQ(e.line(), c.line) << c.name << ": " << e.what();
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reason))) << c.name << ": " << e.what();
        }
        EXPECT_EQ(scalar(count), before) << c.name;
    }

    // With no replacements the file is sound, and the result counts data rows without the header.
    // That it passes after the refused files also shows that none of their keys stayed behind.
    EXPECT_EQ(importCsv(db(), QStringLiteral("LANCLOTE"), file({})), kRows);
    EXPECT_EQ(scalar(count), std::to_string(std::stoi(before) + kRows));
    // Sum of n for n = 2 .. kRows + 1, in cents.
    const long long cents = (long long)(kRows + 1) * (kRows + 2) / 2 - 1;
    // The filter on the entry number leaves out the fixture's own lines. The expected sum is 3001
    // * 3002 / 2 - 1 = 4504500 cents; the 1 is taken off because n starts at 2. It is compared in
    // whole cents so that the engines' number formats do not matter.
    EXPECT_EQ(scalar(QStringLiteral("SELECT %1 FROM LANCLOTE WHERE NRLANCLOTE >= '100002'")
                         .arg(db().dialect().cents(QStringLiteral("SUM(VRLANCLOTE)")))),
              std::to_string(cents));
    // Follows one row through by hand: 2999 % 28 is 3, so the day is 4. A date shifted or swapped
    // on the way in would show here.
    EXPECT_EQ(scalar(QStringLiteral("SELECT %1 FROM LANCLOTE WHERE NRLANCLOTE = '102999'")
                         .arg(db().dialect().dateText(QStringLiteral("DTLANCLOTE")))),
              "2026-01-04");

    // Apportionment rows of those lines, one naming a line that is not there.
    QString shares = QStringLiteral("CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,CDFILIAL,CDCENTCUST,VRRATECCUS\n");
    for (int n = 2; n <= 2101; ++n)
        shares += QStringLiteral("01,0001,%1,%2,0001,0010,0.01\n").arg(100000 + n).arg(n == 2050 ? "00002" : "00001");
    try {
        importCsv(db(), QStringLiteral("RATECCUS"), shares.toUtf8());
        ADD_FAILURE() << "apportionment of a missing line accepted";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.line(), 2050) << e.what();
        // The message has to give the key of the missing line, entry and sequence, besides the
        // file line.
        EXPECT_TRUE(e.reason().contains(QStringLiteral("102050/00002"))) << e.what();
    }
    // The 2048 good shares before the bad one are gone too. The filter keeps the fixture's own
    // shares out of the count.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM RATECCUS WHERE NRLANCLOTE >= '100002'")), "0");
}

// Texts reach the table as they were in the file, whatever the engine's bulk load has to escape.
TEST_P(ImportTest, TextsAreStoredAsTheFileHasThem) {
    // Pairs of the field as spelled in CSV and the text expected in the table. Tab, backslash, \N
    // and line breaks have meanings of their own in PostgreSQL's COPY text format, so a missing
    // escape would change or split the value.
    const std::vector<std::pair<const char*, QString>> texts = {
        {"\"tab\there\"", QStringLiteral("tab\there")},
        {"back\\slash \\N \\t", QStringLiteral("back\\slash \\N \\t")},
        {"\"two\nlines\r\nand \"\"quotes\"\"\"", QStringLiteral("two\nlines\r\nand \"quotes\"")},
        {"ação, não", QStringLiteral("ação")},
    };
    QByteArray csv = "CDHISTPADR,DSHISTPADR\n";
    // The codes run from 0910 to 0913; starting at 10 keeps them four characters long without
    // padding.
    for (size_t i = 0; i < texts.size(); ++i)
        csv += "09" + QByteArray::number(int(10 + i)) + "," + texts[i].first + "\n";
    // The last one has a comma outside quotes: one field too many.
    EXPECT_THROW(importCsv(db(), QStringLiteral("HISTPADR"), csv), ImportError);
    // Mends just the row at fault. The import that follows reuses the same codes, so it would fail
    // on a duplicate key had the refused attempt kept any row.
    csv.replace("ação, não", "ação");
    EXPECT_EQ(importCsv(db(), QStringLiteral("HISTPADR"), csv), int(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(QString::fromStdString(
                      scalar(QStringLiteral("SELECT DSHISTPADR FROM HISTPADR WHERE CDHISTPADR = '09%1'").arg(10 + i))),
                  texts[i].second);
}

TEST_P(ImportTest, ImportedLinesKeepAmountsAndDefaults) {
    // The largest amount allowed goes in, to show that no digit is lost between file, column and
    // reply. Columns the file does not name are left to their defaults, which the checks below
    // read back.
    EXPECT_EQ(importCsv(db(), QStringLiteral("CAPALOTE"),
                        "CDEMPRESA,CDLOTE,VRTOTCRDIGI,DTINICLOTE\n01,0900,9999999999999.99,2026-07-01\n"),
              1);
    // The table name is given in lower case on purpose: it is matched without regard to case. The
    // batch has to exist by now, as lines are refused without one.
    EXPECT_EQ(importCsv(db(), QStringLiteral("lanclote"),
                        "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,VRLANCLOTE,CDCONTCTBL\n01,0900,000001,00001,-0.01,1."
                        "1.01.001.0001\n"),
              1);
    // Read back through the server's own method as a logged-in user, so the amounts are checked in
    // the form a client receives.
    const Rows h = rows(ana(), "GetCapaLote", R"(["01","","0900","0900","N",null,null,0,0,"T","","T"])");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h.cell(0, "VRTOTCRDIGI"), "9999999999999.99");
    EXPECT_EQ(h.cell(0, "VRTOTDBDIGI"), "0");
    EXPECT_EQ(h.cell(0, "IDLOTE"), "D");
    // An empty field is a null: the column's default where it has one, null where it has none.
    EXPECT_EQ(
        importCsv(db(), QStringLiteral("CAPALOTE"), "CDEMPRESA,CDLOTE,IDLOTE,DSOBSELOTE,VRTOTAINFO\n01,0902,,,\n"), 1);
    // COALESCE is needed because joining a null with || makes the whole text null, which would
    // hide the other two values. The result shows default D, a null remark and zero cents.
    EXPECT_EQ(scalar(QStringLiteral("SELECT IDLOTE || '/' || COALESCE(DSOBSELOTE, 'null') || '/' || %1 FROM CAPALOTE "
                                    "WHERE CDLOTE = '0902'")
                         .arg(db().dialect().cents(QStringLiteral("VRTOTAINFO")))),
              "D/null/0");
    EXPECT_EQ(rows(ana(), "GetLancLote", R"(["01","0900","000001",false,"",null])").cell(0, "VRLANCLOTE"), "-0.01");
    // Lines need their batch.
    EXPECT_THROW(
        importCsv(db(), QStringLiteral("LANCLOTE"), "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE\n01,0901,000001,00001\n"),
        ImportError);
}

TEST_P(ImportTest, MigrationIsIdempotentAndAtTheLatestVersion) {
    EXPECT_EQ(migrate(db()), latestSchemaVersion());
    // The second call finds the schema at the latest version and must report the same version
    // without failing on what already exists.
    EXPECT_EQ(migrate(db()), latestSchemaVersion());
    EXPECT_GE(latestSchemaVersion(), 1);
}

TEST_P(ImportTest, DemoLoaderRefusesADatabaseWithData) {
    // The shared test database already holds the fixture, so the loader has to stop instead of
    // mixing its rows with existing ones.
    EXPECT_THROW(loadDemo(db(), QStringLiteral(CTB_TEST_FIXTURE_DIR)), std::runtime_error);
}

// A data set's released batch reaches the ledger only as a release would take it.
TEST_P(ImportTest, ADataSetsReleasedBatchKeepsTheReleasesRules) {
    // The directory and the files written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    // The ASSERT leaves just the lambda, not the test, and compiles there because the lambda
    // returns nothing. The file is closed when f is destroyed, so its text is on disk before the
    // loader reads it.
    const auto write = [&](const char* name, const char* text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Gives the loading order: the batches come before the lines, which are refused without their
    // batch.
    write("ORDER", "CAPALOTE\nLANCLOTE\n");
    write("CAPALOTE.csv",
          "CDEMPRESA,CDLOTE,IDLOTE,QTERROLOTE,DTINICLOTE,DTFINALOTE\n01,R9,C,0,2026-07-01,2026-07-31\n");
    // The two lines add up to zero and both dates lie within the batch's period. The one fault is
    // that entry 000001 has two dates, so no other rule can cause the refusal.
    write("LANCLOTE.csv",
          "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,VRLANCLOTE,CDCONTCTBL\n"
          "01,R9,000001,00001,2026-07-01,5.00,1.1.01.001.0001\n01,R9,000001,00002,2026-07-02,-5.00,3.1.01.001.0002\n");
    // Names the batch to release as company/batch. The CSV itself has it with status C, since an
    // import does not accept a released header.
    write("RELEASED", "01/R9\n");
    std::string message;
    {
        // No commit is called, and the block closes before the ledger is counted below. The
        // message is declared outside so that it outlives the transaction; it stays empty, and
        // fails the comparison, if nothing is thrown.
        Transaction tx(db());
        try {
            loadDataSet(db(), dir.path());
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message,
              "RELEASED: 01/R9: Lançamento 000001: partidas com datas diferentes (de 01/07/2026 a 02/07/2026); "
              "um lançamento contábil tem uma só data.");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAO WHERE CDLOTE = 'R9'")), "0");
}

// Roles are a PostgreSQL matter: SQLite files are protected by the file system.
using ReadOnlyRoleTest = ServerTest;

TEST_P(ReadOnlyRoleTest, ReadsMasterDataAndWritesNothing) {
    // SET ROLE lasts for the session, so the test opens a connection of its own; on the shared
    // one, later statements would run with the reduced rights.
    auto c = ConnectionFactory(dsn()).open();
    c->exec(QStringLiteral("SET ROLE ctb_leitura"));
    QSqlQuery q(c->db());
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT CDEMPRESA, NMEMPRESA FROM EMPRESA WHERE "
                              "(CDEMPRESA = '01' OR 'T' = 'T') ORDER BY CDEMPRESA")));
    EXPECT_TRUE(q.next());
    // No transaction is opened around these statements. Inside one, PostgreSQL would refuse
    // whatever follows the first error, and the two SELECTs would fail without their rights being
    // tested.
    EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO HISTPADR (CDHISTPADR) VALUES ('0999')")));
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM CTB_USUARIO")));
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM LANCLOTE")));
}

// The demo loader on a database of its own (the shared one holds the fixture).
TEST_P(ImportTest, DemoLoadsIntoANewDatabaseAndCreatesTheDemoUser) {
    std::unique_ptr<Connection> c = scratchDatabase("demo");
    // The new database has no tables yet; the loader needs the schema in place before it can fill
    // it.
    migrate(*c);
    loadDemo(*c, QStringLiteral(CTB_TEST_FIXTURE_DIR));
    QSqlQuery q(c->db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 7);
    // Released batches come with their postings, and only they.
    const auto count = [&](const char* sql) {
        // The lambda shares q with the test, so each run replaces the previous result; returning a
        // plain int makes it fine to call it twice in one comparison. -1 stands for no row, a
        // value COUNT cannot give.
        EXPECT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
        return q.next() ? q.value(0).toInt() : -1;
    };
    const int releasedLines = count(
        "SELECT COUNT(*) FROM LANCLOTE L JOIN CAPALOTE H ON H.CDEMPRESA = L.CDEMPRESA "
        "AND H.CDLOTE = L.CDLOTE WHERE H.IDLOTE = 'L'");
    // Without this check the comparisons below could hold as 0 = 0, with nothing released at all.
    EXPECT_GT(releasedLines, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CTB_RAZAO R JOIN CAPALOTE H ON H.CDEMPRESA = R.CDEMPRESA "
                    "AND H.CDLOTE = R.CDLOTE WHERE H.IDLOTE = 'L'"),
              releasedLines);
    // The count above covers the postings of released batches; the same number without the join
    // means no posting belongs to any other batch.
    EXPECT_EQ(count("SELECT COUNT(*) FROM CTB_RAZAO"), releasedLines);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CTB_LIBERACAO"), count("SELECT COUNT(*) FROM CAPALOTE WHERE IDLOTE = 'L'"));
    Session s;
    EXPECT_NO_THROW(sessions::login(*c, QStringLiteral("demo"), QStringLiteral("demo"), 60, &s));
    EXPECT_EQ(s.user, QStringLiteral("demo"));
    // The database that was empty a moment ago now has data, so a second load is refused like one
    // over the fixture.
    EXPECT_THROW(loadDemo(*c, QStringLiteral(CTB_TEST_FIXTURE_DIR)), std::runtime_error);
    // Ends the last SELECT, of which one row was read, before the connection closes.
    q.finish();
}

// ReadOnlyRoleTest and ImportTest are aliases of one class, but GoogleTest keeps suites by the
// name written in TEST_P. That is what lets this one run on PostgreSQL alone while the other runs
// on both engines.
INSTANTIATE_TEST_SUITE_P(Engines, ReadOnlyRoleTest, ::testing::Values(Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });
INSTANTIATE_TEST_SUITE_P(Engines, ImportTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
