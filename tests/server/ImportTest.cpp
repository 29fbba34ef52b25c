// CSV import, migrations, the demo loader and the read-only role.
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

TEST(Money, AcceptsTwoDecimalsAndRefusesMore) {
    EXPECT_EQ(money::fromDouble(150.25), 15025);
    EXPECT_EQ(money::fromDouble(0.3), 30);
    EXPECT_FALSE(money::fromDouble(0.1 + 0.2)) << "binary noise is no amount of two decimals";
    EXPECT_FALSE(money::fromDouble(1.0000000001));
    EXPECT_EQ(money::fromDouble(-0.07), -7);
    EXPECT_FALSE(money::fromDouble(10.005));
    // Large amounts: value * 100 is no longer within a millionth of a cent of the whole cent.
    EXPECT_EQ(money::fromDouble(1234567890.12), 123456789012);
    EXPECT_EQ(money::fromDouble(-9999999999999.99), -999999999999999);
    EXPECT_FALSE(money::fromDouble(1234567890.125));
    EXPECT_FALSE(money::fromDouble(10000000000000.0));
    EXPECT_EQ(money::fromText("1234567890123.45"), 123456789012345);
    EXPECT_EQ(money::fromText("-3"), -300);
    EXPECT_EQ(money::fromText("0.5"), 50);
    EXPECT_EQ(money::fromText("1.500"), 150);
    EXPECT_FALSE(money::fromText("1.505"));
    EXPECT_FALSE(money::fromText("1,5"));
    EXPECT_FALSE(money::fromText("12345678901234"));
    std::string s;
    for (int64_t c : {15025, -50, 1300, 0, -1})
        money::appendJson(s += ' ', c);
    EXPECT_EQ(s, " 150.25 -0.5 13 0 -0.01");
}

TEST(Csv, QuotedFieldsCommasQuotesAndNewlines) {
    const auto r = parseCsv("A,B\r\n\"x, y\",\"diz \"\"oi\"\"\"\n\"duas\nlinhas\",z\n\n1,\n");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].fields, (QStringList{QStringLiteral("x, y"), QStringLiteral("diz \"oi\"")}));
    EXPECT_EQ(r[2].fields[0], QStringLiteral("duas\nlinhas"));
    EXPECT_EQ(r[3].line, 6);
    EXPECT_EQ(r[3].fields, (QStringList{QStringLiteral("1"), QString()}));
    EXPECT_THROW(parseCsv("A\n\"aberto\n"), ImportError);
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
    for (const auto& c : cases) {
        try {
            importCsv(db(), QStringLiteral("HISTPADR"), c.csv);
            ADD_FAILURE() << "accepted: " << c.csv;
        } catch (const ImportError& e) {
            EXPECT_EQ(e.line(), c.line) << c.csv;
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reason))) << e.what();
        }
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
        {"header created released", "CAPALOTE",
         "CDEMPRESA,CDLOTE,IDLOTE\n01,0901,D\n01,0902,L\n", 3, "somente pela liberação"},
        {"line into a released batch", "LANCLOTE",
         std::string(lineHeader) + "01,0001,000050,00001,1,1.1.01.001.0001\n01,0003,000050,00001,1,1.1.01.001.0001\n", 3, "liberado"},
        {"line into a missing batch", "LANCLOTE",
         std::string(lineHeader) + "01,0001,000050,00001,1,1.1.01.001.0001\n01,0999,000001,00001,1,1.1.01.001.0001\n", 3, "Lote não cadastrado"},
        {"line without its key", "LANCLOTE", std::string(lineHeader) + "01,0001,000050,,1,1.1.01.001.0001\n", 2, "NRSEQLANLOTE"},
        {"line on a synthetic account", "LANCLOTE",
         std::string(lineHeader) + "01,0001,000050,00001,1,1.1.01.001.0001\n01,0001,000050,00002,-1,1\n", 3,
         "Lançamento 000050, partida 00002: conta contábil 1 é sintética e não recebe lançamentos."},
        {"line on an account not in the chart", "LANCLOTE", std::string(lineHeader) + "01,0001,000050,00001,1,7.7\n",
         2, "Lançamento 000050, partida 00001: conta contábil 7.7 não cadastrada no plano de contas."},
        {"line on no account", "LANCLOTE", std::string(lineHeader) + "01,0001,000050,00001,1,\n", 2,
         "Lançamento 000050, partida 00001: a conta contábil deve ser informada."},
        {"apportionment in a released batch", "RATECCUS",
         std::string(shareHeader) + "01,0001,000001,00002,0002,0010,1\n01,0003,000001,00002,0002,0010,1\n", 3,
         "liberado"},
        {"apportionment of a missing line", "RATECCUS",
         std::string(shareHeader) + "01,0001,000001,00002,0002,0010,1\n01,0001,000001,00009,0001,0010,1\n", 3,
         "00009"},
    };
    for (const auto& c : cases) {
        const QString count = QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table));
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

TEST_P(ImportTest, ImportedLinesKeepAmountsAndDefaults) {
    EXPECT_EQ(importCsv(db(), QStringLiteral("CAPALOTE"),
                        "CDEMPRESA,CDLOTE,VRTOTCRDIGI,DTINICLOTE\n01,0900,9999999999999.99,2026-07-01\n"),
              1);
    EXPECT_EQ(importCsv(db(), QStringLiteral("lanclote"),
                        "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,VRLANCLOTE,CDCONTCTBL\n01,0900,000001,00001,-0.01,1.1.01.001.0001\n"),
              1);
    const Rows h = rows(ana(), "GetCapaLote", R"(["01","","0900","0900","N",null,null,0,0,"T","","T"])");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h.cell(0, "VRTOTCRDIGI"), "9999999999999.99");
    EXPECT_EQ(h.cell(0, "VRTOTDBDIGI"), "0");
    EXPECT_EQ(h.cell(0, "IDLOTE"), "D");
    EXPECT_EQ(rows(ana(), "GetLancLote", R"(["01","0900","000001",false,"",null])").cell(0, "VRLANCLOTE"), "-0.01");
    // Lines need their batch.
    EXPECT_THROW(importCsv(db(), QStringLiteral("LANCLOTE"),
                           "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE\n01,0901,000001,00001\n"),
                 ImportError);
}

TEST_P(ImportTest, MigrationIsIdempotentAndAtTheLatestVersion) {
    EXPECT_EQ(migrate(db()), latestSchemaVersion());
    EXPECT_EQ(migrate(db()), latestSchemaVersion());
    EXPECT_GE(latestSchemaVersion(), 1);
}

TEST_P(ImportTest, DemoLoaderRefusesADatabaseWithData) {
    EXPECT_THROW(loadDemo(db(), QStringLiteral(CTB_TEST_FIXTURE_DIR)), std::runtime_error);
}

// A data set's released batch reaches the ledger only as a release would take it.
TEST_P(ImportTest, ADataSetsReleasedBatchKeepsTheReleasesRules) {
    QTemporaryDir dir;
    const auto write = [&](const char* name, const char* text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("ORDER", "CAPALOTE\nLANCLOTE\n");
    write("CAPALOTE.csv", "CDEMPRESA,CDLOTE,IDLOTE,QTERROLOTE,DTINICLOTE,DTFINALOTE\n01,R9,C,0,2026-07-01,2026-07-31\n");
    write("LANCLOTE.csv",
          "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,VRLANCLOTE,CDCONTCTBL\n"
          "01,R9,000001,00001,2026-07-01,5.00,1.1.01.001.0001\n01,R9,000001,00002,2026-07-02,-5.00,3.1.01.001.0002\n");
    write("RELEASED", "01/R9\n");
    std::string message;
    {
        Transaction tx(db());
        try {
            loadDataSet(db(), dir.path());
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "RELEASED: 01/R9: Lançamento 000001: partidas com datas diferentes (de 01/07/2026 a 02/07/2026); "
                       "um lançamento contábil tem uma só data.");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAO WHERE CDLOTE = 'R9'")), "0");
}

// Roles are a PostgreSQL matter: SQLite files are protected by the file system.
using ReadOnlyRoleTest = ServerTest;

TEST_P(ReadOnlyRoleTest, ReadsMasterDataAndWritesNothing) {
    auto c = ConnectionFactory(dsn()).open();
    c->exec(QStringLiteral("SET ROLE ctb_leitura"));
    QSqlQuery q(c->db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT CDEMPRESA, NMEMPRESA FROM EMPRESA WHERE "
                                      "(CDEMPRESA = '01' OR 'T' = 'T') ORDER BY CDEMPRESA")));
    EXPECT_TRUE(q.next());
    EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO HISTPADR (CDHISTPADR) VALUES ('0999')")));
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM CTB_USUARIO")));
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM LANCLOTE")));
}

// The demo loader on a database of its own (the shared one holds the fixture).
TEST_P(ImportTest, DemoLoadsIntoANewDatabaseAndCreatesTheDemoUser) {
    QTemporaryDir dir;
    std::unique_ptr<Connection> c;
    std::string dropName;
    if (GetParam() == Engine::Sqlite) {
        c = ConnectionFactory(Dsn::parse(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("demo.db")))).open();
    } else {
        dropName = "ctb_test_demo_" + std::to_string(::getpid());
        exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QString::fromStdString(dropName)));
        exec(QStringLiteral("CREATE DATABASE %1").arg(QString::fromStdString(dropName)));
        Dsn d = dsn();
        d.database = QString::fromStdString(dropName);
        c = ConnectionFactory(d).open();
    }
    migrate(*c);
    loadDemo(*c, QStringLiteral(CTB_TEST_FIXTURE_DIR));
    QSqlQuery q(c->db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 7);
    // Released batches come with their postings, and only they.
    const auto count = [&](const char* sql) {
        EXPECT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
        return q.next() ? q.value(0).toInt() : -1;
    };
    const int releasedLines = count("SELECT COUNT(*) FROM LANCLOTE L JOIN CAPALOTE H ON H.CDEMPRESA = L.CDEMPRESA "
                                    "AND H.CDLOTE = L.CDLOTE WHERE H.IDLOTE = 'L'");
    EXPECT_GT(releasedLines, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CTB_RAZAO R JOIN CAPALOTE H ON H.CDEMPRESA = R.CDEMPRESA "
                    "AND H.CDLOTE = R.CDLOTE WHERE H.IDLOTE = 'L'"),
              releasedLines);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CTB_RAZAO"), releasedLines);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CTB_LIBERACAO"), count("SELECT COUNT(*) FROM CAPALOTE WHERE IDLOTE = 'L'"));
    Session s;
    EXPECT_NO_THROW(sessions::login(*c, QStringLiteral("demo"), QStringLiteral("demo"), 60, &s));
    EXPECT_EQ(s.user, QStringLiteral("demo"));
    EXPECT_THROW(loadDemo(*c, QStringLiteral(CTB_TEST_FIXTURE_DIR)), std::runtime_error);
    q.finish();
    c.reset();
    if (!dropName.empty())
        exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(QString::fromStdString(dropName)));
}

INSTANTIATE_TEST_SUITE_P(Engines, ReadOnlyRoleTest, ::testing::Values(Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });
INSTANTIATE_TEST_SUITE_P(Engines, ImportTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
