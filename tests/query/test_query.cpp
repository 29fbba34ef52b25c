// The look-up query component on a real SQLite file and a real PostgreSQL database
// (CTB_TEST_PG, started by scripts/test.sh). The master-data tables are made by the fixture with
// a writing connection of its own; the component only ever reads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include "platform/query/TADOIBQuery.h"
#include "CTB12100/LookupQueries.h"

using namespace ctb;

namespace {

// The columns stand in the order in which fixtureRows() lists its values, because the inserts name
// no columns; moving a column here means moving its value in every row of that table. The types
// are kept to VARCHAR and DATE, so the same statements run on both engines.
const char* kSchema[] = {
    "CREATE TABLE EMPRESA (CDEMPRESA VARCHAR(2) PRIMARY KEY, NMEMPRESA VARCHAR(40))",
    "CREATE TABLE CONTCTBL (CDCONTCTBL VARCHAR(20) PRIMARY KEY, NMCONTCTBL VARCHAR(40), "
    "CDNVCONTCTBL VARCHAR(1), CDCONTREDU VARCHAR(20), IDCONTCCUS VARCHAR(1), CDRATEIO VARCHAR(3), "
    "IDTIPOCOME VARCHAR(1), IDTIPOCONT VARCHAR(1))",
    "CREATE TABLE HISTPADR (CDHISTPADR VARCHAR(4) PRIMARY KEY, DSHISTPADR VARCHAR(60))",
    "CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30), CDEMPRESA VARCHAR(2))",
    "CREATE TABLE CENTCUST (CDCENTCUST VARCHAR(4) PRIMARY KEY, NMCENTCUST VARCHAR(40))",
    "CREATE TABLE CENTCUSTFIL (CDCENTCUST VARCHAR(4), CDFILIAL VARCHAR(4), PRIMARY KEY (CDCENTCUST, CDFILIAL))",
    "CREATE TABLE CLIENTE (CDCLIENTE VARCHAR(21) PRIMARY KEY, IDTPIJURCLIE VARCHAR(1), "
    "NRINSJURCLIE VARCHAR(20), NMRAZSOCCLIE VARCHAR(50))",
    "CREATE TABLE FORNECEDOR (CDFORNECED VARCHAR(21) PRIMARY KEY, IDTPIJURFORN VARCHAR(1), "
    "NRINSJURFORN VARCHAR(20), NMRAZSOCFORN VARCHAR(40))",
    "CREATE TABLE BANCO (CDBANCO VARCHAR(3) PRIMARY KEY, NMBANCO VARCHAR(30))",
    "CREATE TABLE CONTCORR (CDBANCO VARCHAR(3), CDAGENCIA VARCHAR(5), CDCONTCORR VARCHAR(10), "
    "DSCONTCORR VARCHAR(20), CDREDUCONT VARCHAR(3) PRIMARY KEY)",
    "CREATE TABLE CONTOPECTBL (CDEMPRESA VARCHAR(2) PRIMARY KEY, DTINICLANC DATE, DTFINALANC DATE, "
    "IDCONTCOME VARCHAR(1), IDCONTGERE VARCHAR(1))",
};

// One insert: the table's name and a value for each of its columns, in the order of kSchema.
struct Row {
    const char* table;
    std::vector<QVariant> values;
};

// Both engines are filled from this one list, and the tests' expected codes are read off it. The
// rows are chosen to tell results apart: account 1.1.01 has "S" in its last column and must be
// left out of the account look-up, while cost centre 0005 is linked to branch 0002 but not to
// 0001. Adding or removing a row changes the expected lists and counts below.
const std::vector<Row>& fixtureRows() {
    static const std::vector<Row> rows = {
        {"EMPRESA", {"01", "Comercial Boa Safra Ltda."}},
        {"EMPRESA", {"02", "Serra Azul Serviços S.A."}},
        {"CONTCTBL", {"1.1.01", "DISPONÍVEL", "3", "", "", "", "", "S"}},
        {"CONTCTBL", {"1.1.01.001.0001", "Caixa Geral", "5", "101", "O", "", "", "A"}},
        {"CONTCTBL", {"1.1.01.002.0001", "Banco c/c", "5", "102", "", "", "B", "A"}},
        {"CONTCTBL", {"4.2.01.001.0001", "Salários", "5", "103", "G", "002", "", "A"}},
        {"HISTPADR", {"0001", "Venda de mercadorias"}},
        {"HISTPADR", {"0005", "Folha de Pagamento do mês"}},
        {"FILIAL", {"0001", "Matriz São Paulo", "01"}},
        {"FILIAL", {"0002", "Filial Campinas", "01"}},
        {"CENTCUST", {"0001", "Administração"}},
        {"CENTCUST", {"0003", "Comercial"}},
        {"CENTCUST", {"0005", "Produção"}},
        {"CENTCUSTFIL", {"0001", "0001"}},
        {"CENTCUSTFIL", {"0003", "0001"}},
        {"CENTCUSTFIL", {"0005", "0002"}},
        {"CLIENTE", {"000001", "J", "11.222.333/0001-81", "Supermercado Bom Preço Ltda."}},
        {"CLIENTE", {"000005", "F", "123.456.789-09", "Maria Aparecida dos Santos"}},
        {"FORNECEDOR", {"000101", "J", "77.888.999/0001-10", "Laticínios Serra da Canastra"}},
        {"BANCO", {"010", "Banco Nacional do Comércio"}},
        {"CONTCORR", {"010", "1234", "56789-0", "Movimento Matriz", "001"}},
        {"CONTOPECTBL", {"01", QDate(2026, 1, 1), QDate(2026, 12, 31), "S", "S"}},
        {"CONTOPECTBL", {"02", QDate(2026, 1, 1), QDate(2026, 12, 31), "N", "N"}},
    };
    return rows;
}

// Throws instead of using a gtest assertion, since the fixture is built from main before the tests
// run; main catches the exception and prints it. The statement is put in front of the driver's
// message so that the failing one can be told.
void execOrFail(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
}

// Expects an empty database: the CREATE TABLE statements have no IF NOT EXISTS, so a second call
// on the same one throws.
void fillFixture(QSqlDatabase& db, bool sqlite) {
    for (const char* ddl : kSchema) execOrFail(db, QString::fromLatin1(ddl));
    for (const Row& r : fixtureRows()) {
        QStringList marks;
        // One mark per value: a row of EMPRESA has two, which gives "INSERT INTO EMPRESA VALUES
        // (?,?)".
        for (size_t i = 0; i < r.values.size(); ++i) marks << "?";
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(r.table, marks.join(',')));
        // SQLite has no date type of its own, so a date is bound there as ISO text, QDate(2026, 1,
        // 1) as "2026-01-01". PostgreSQL gets the QDate itself for its DATE column.
        for (const QVariant& v : r.values)
            q.addBindValue(sqlite && v.typeId() == QMetaType::QDate ? QVariant(v.toDate().toString(Qt::ISODate)) : v);
        if (!q.exec()) throw std::runtime_error(q.lastError().text().toStdString());
    }
}

// The two databases of the run, made once.
struct Databases {
    // Holds the SQLite file and is deleted with this object, so the object must outlive the test
    // run.
    QTemporaryDir dir;
    QString sqliteDsn;
    QString pgDsn;       // empty when CTB_TEST_PG is not set
    QString pgAdminUrl;  // the server's own database, for setup and cleanup
    // Both names end in the process id, so that two runs against one server do not drop each
    // other's database or role.
    QString pgDatabase, pgRole;

    // Builds the SQLite file in any case and the PostgreSQL database when a server is given. pgDsn
    // is assigned last, so a value in it means that the database, the role and the grants are all
    // in place; the tests take an empty one as the sign to skip.
    void setUp() {
        const QString file = dir.filePath("lookups.db");
        {
            // The handle lives in a block of its own because Qt wants no QSqlDatabase or QSqlQuery
            // of a connection left when removeDatabase() is called with its name. The other blocks
            // around connections serve the same end.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-sqlite");
            db.setDatabaseName(file);
            if (!db.open()) throw std::runtime_error("sqlite fixture");
            fillFixture(db, true);
            db.close();
        }
        QSqlDatabase::removeDatabase("fixture-sqlite");
        sqliteDsn = "sqlite:" + file;

        pgAdminUrl = qEnvironmentVariable("CTB_TEST_PG");
        if (pgAdminUrl.isEmpty()) return;
        const QString tag = QString::number(QCoreApplication::applicationPid());
        pgDatabase = "ctb_query_" + tag;
        pgRole = "ctb_query_ro_" + tag;
        {
            // A database can be neither created nor dropped from a connection to itself, so this
            // one goes to the database in the URL's path; mid(1) cuts the slash, "/postgres"
            // becoming "postgres".
            QSqlDatabase admin = connectPg("fixture-pg-admin", QUrl(pgAdminUrl).path().mid(1));
            execOrFail(admin, "DROP DATABASE IF EXISTS " + pgDatabase);
            execOrFail(admin, "CREATE DATABASE " + pgDatabase);
            QSqlQuery q(admin);
            // Comes after the database is dropped, because PostgreSQL refuses to drop a role that
            // still holds rights on tables. The result is not looked at: a role left standing
            // makes the CREATE ROLE below fail with its own message.
            q.exec("DROP ROLE IF EXISTS " + pgRole);
            // NOLOGIN means nobody can sign in as this role. The component signs in as the user of
            // the URL and then takes the role on, as its name in the DSN asks.
            execOrFail(admin, "CREATE ROLE " + pgRole + " NOLOGIN");
            admin.close();
        }
        QSqlDatabase::removeDatabase("fixture-pg-admin");
        {
            QSqlDatabase db = connectPg("fixture-pg", pgDatabase);
            fillFixture(db, false);
            // ALL TABLES covers the tables that exist at this moment, so the grant has to follow
            // fillFixture().
            execOrFail(db, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + pgRole);
            db.close();
        }
        QSqlDatabase::removeDatabase("fixture-pg");
        // Host, user and password stay those of the setup URL; the path and the query are
        // replaced. With process id 4711 the result ends in
        // "/ctb_query_4711?role=ctb_query_ro_4711".
        QUrl dsn(pgAdminUrl);
        dsn.setPath("/" + pgDatabase);
        QUrlQuery query;
        query.addQueryItem("role", pgRole);
        dsn.setQuery(query);
        pgDsn = dsn.toString();
    }

    // Undoes the PostgreSQL part of setUp(); the SQLite file goes with dir. The database is
    // dropped before the role, which holds rights on its tables until then.
    void tearDown() {
        if (pgDsn.isEmpty()) return;
        {
            QSqlDatabase admin = connectPg("fixture-pg-admin", QUrl(pgAdminUrl).path().mid(1));
            QSqlQuery q(admin);
            // FORCE ends sessions still open on the database, which would otherwise make the drop
            // fail.
            q.exec("DROP DATABASE IF EXISTS " + pgDatabase + " WITH (FORCE)");
            q.exec("DROP ROLE IF EXISTS " + pgRole);
            admin.close();
        }
        QSqlDatabase::removeDatabase("fixture-pg-admin");
    }

    // Opens a connection with full rights under the given Qt name, taking server and user from
    // pgAdminUrl. The caller has to let go of the returned handle before it removes the name, and
    // the name must be free again before the next call with it.
    QSqlDatabase connectPg(const QString& name, const QString& database) {
        const QUrl url(pgAdminUrl);
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(url.host());
        // 5432 is used when the URL names no port.
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(database);
        if (!db.open()) throw std::runtime_error(("postgresql fixture: " + db.lastError().text()).toStdString());
        return db;
    }
};

// Points at the object in main for the whole run. It is set only after gtest has expanded the
// parameter lists, so those lists carry engine names and the fixtures turn them into DSNs at run
// time.
Databases* databases = nullptr;

// Codes of the open query's rows, in order.
QStringList column(TADOIBQuery& q, const QString& field) {
    QStringList out;
    RecordSet& rs = q.Query();
    const int f = rs.fieldIndex(field);
    // Goes through the rows by index instead of stepping the current record along.
    for (int i = 0; i < rs.recordCount(); ++i) out << rs.valueAt(i, f).toText();
    return out;
}

// Runs each of its tests once per engine, on a connection opened for that test alone, so that
// nothing a test does to its session reaches the next one.
class Lookup : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string engine = GetParam();
        QString dsn = engine == "sqlite" ? databases->sqliteDsn : databases->pgDsn;
        // A skip in SetUp() also keeps the test body from running, so the bodies can use db
        // without testing it for null.
        if (dsn.isEmpty()) GTEST_SKIP() << "CTB_TEST_PG is not set";
        db = DbConnection::open(dsn);
    }
    std::shared_ptr<DbConnection> db;
};

INSTANTIATE_TEST_SUITE_P(Engines, Lookup, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// Runs over the whole list of look-ups, so one added there is tested here too, provided the
// fixture has a row for it and its "all" switch follows the P_T naming.
TEST_P(Lookup, EveryLookupOpensAndFillsEveryField) {
    for (const LookupSql& l : lookupQueries()) {
        SCOPED_TRACE(l.name.toStdString());
        auto q = makeLookup(l.name, db);
        // The switches are found by name: of P_CDEMPRESA and P_TCDEMPRESA only the second starts
        // with "P_T". Setting it to "T" lifts the filter on the code, which is left unset.
        for (const QString& p : q->parameterNames(q->SQL.join('\n'))) {
            if (p.startsWith("P_T")) q->ParamByName(p).setAsString("T");
        }
        // The branch filter has no switch that lifts it, so without a branch the cost centres
        // would come back empty.
        if (l.name == "qryCentCust") q->ParamByName(u"P_CDFILIAL").setAsString("0001");
        ASSERT_NO_THROW(q->Open());
        ASSERT_FALSE(q->IsEmpty());
        // A field the result does not carry under its name would stay null in every row.
        RecordSet& rs = q->Query();
        for (int f = 0; f < rs.fieldCount(); ++f) {
            bool seen = false;
            // One filled row is enough, and the scan stops there. It has to look past the first
            // row because some columns have text in a single one, such as IDTIPOCOME, which is "B"
            // for account 1.1.01.002.0001 alone.
            for (int r = 0; r < rs.recordCount() && !seen; ++r) seen = !rs.valueAt(r, f).isNull();
            EXPECT_TRUE(seen) << rs.fieldDef(f).name.toStdString();
        }
        EXPECT_TRUE(rs.valid());
    }
}

// One pairing of code and switch for qryEmpresa, with the codes it must return.
struct SwitchCase {
    const char* value;  // nullptr: never set
    // Text for the switch; an upper-case "T" turns it on, and the other texts tried here leave the
    // filter on the code in force.
    const char* all;
    // In the order of the result; empty when no row may come back.
    QStringList codes;
};

// Takes engine and case together, so it cannot share the Lookup fixture and opens its connection
// in the test body.
class EmpresaSwitch : public ::testing::TestWithParam<std::tuple<const char*, SwitchCase>> {};

TEST_P(EmpresaSwitch, ValueAndAllSwitch) {
    const auto& [engine, c] = GetParam();
    const QString dsn = std::string(engine) == "sqlite" ? databases->sqliteDsn : databases->pgDsn;
    if (dsn.isEmpty()) GTEST_SKIP() << "CTB_TEST_PG is not set";
    auto q = makeLookup(u"qryEmpresa", DbConnection::open(dsn));
    // A null value leaves the parameter untouched, which is a different case from setting it to
    // the empty string.
    if (c.value) q->ParamByName(u"P_CDEMPRESA").setAsString(c.value);
    // Written in lower case on purpose of the check: parameter names are found whatever their
    // case.
    q->ParamByName(u"p_tcdempresa").setAsString(c.all);
    q->Open();
    EXPECT_EQ(column(*q, "CDEMPRESA"), c.codes);
    EXPECT_EQ(q->IsEmpty(), c.codes.isEmpty());
}

// The 13 cases run on both engines, 26 tests in all. The last list varies fastest, so sqlite_3 and
// postgresql_16 are the same case, an empty code with the switch on. The names use the index
// because the values hold characters that a gtest name may not have.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmpresaSwitch,
    ::testing::Combine(::testing::Values("sqlite", "postgresql"),
                       ::testing::Values(SwitchCase{"01", "", {"01"}}, SwitchCase{"02", "", {"02"}},
                                         SwitchCase{"99", "", {}}, SwitchCase{"", "T", {"01", "02"}},
                                         SwitchCase{"01", "T", {"01", "02"}}, SwitchCase{nullptr, "T", {"01", "02"}},
                                         SwitchCase{nullptr, "", {}},
                                         // the value "T" is a code, not the switch
                                         SwitchCase{"T", "", {}}, SwitchCase{"01", "t", {"01"}},
                                         // injection attempts stay values
                                         SwitchCase{"01' OR '1'='1", "", {}},
                                         SwitchCase{"x'); DELETE FROM EMPRESA; --", "", {}},
                                         SwitchCase{"01", "' OR 'T'='T", {"01"}}, SwitchCase{":P_TCDEMPRESA", "", {}})),
    [](const auto& info) { return std::string(std::get<0>(info.param)) + "_" + std::to_string(info.index); });

// The whole text, quote and semicolon included, is compared as one code and matches no row. The
// second opening is the real proof: with the switch on, both rows must still be in the table.
TEST_P(Lookup, InjectionThroughParameterChangesNothing) {
    auto q = makeLookup(u"qryHistPadr", db);
    q->ParamByName(u"P_CDHISTPADR").setAsString("0001'; DROP TABLE HISTPADR; --");
    q->ParamByName(u"P_TCDHISTPADR").setAsString("");
    q->Open();
    EXPECT_TRUE(q->IsEmpty());
    // Needed before the new switch value can count, because Open() on an open query keeps the rows
    // it has.
    q->Close();
    q->ParamByName(u"P_TCDHISTPADR").setAsString("T");
    q->Open();
    EXPECT_EQ(column(*q, "CDHISTPADR"), QStringList({"0001", "0005"}));
}

// The branch narrows the list even with the switch on: 0001 is linked to centres 0001 and 0003, so
// 0005 must be missing.
TEST_P(Lookup, CostCentresOfOneBranch) {
    auto q = makeLookup(u"qryCentCust", db);
    q->ParamByName(u"P_TCDCENTCUST").setAsString("T");
    q->ParamByName(u"P_CDFILIAL").setAsString("0001");
    q->Open();
    EXPECT_EQ(column(*q, "CDCENTCUST"), QStringList({"0001", "0003"}));
    q->Close();
    // A check of one code: linked to 0002 but not to 0001.
    q->ParamByName(u"P_TCDCENTCUST").setAsString("");
    q->ParamByName(u"P_CDCENTCUST").setAsString("0005");
    q->Open();
    EXPECT_TRUE(q->IsEmpty());
    q->Close();
    // Only the branch changes; the code 0005 set before is still in force, and in branch 0002 it
    // finds its row.
    q->ParamByName(u"P_CDFILIAL").setAsString("0002");
    q->Open();
    EXPECT_EQ(column(*q, "NMCENTCUST"), QStringList({"Produção"}));
}

// The first opening lists the accounts with "A" in their last column, sorted by code. The second
// asks for 1.1.01 by its exact code, to show that the account type is checked with the switch off
// as well.
TEST_P(Lookup, AnalyticAccountsOnlyInLevelOrder) {
    auto q = makeLookup(u"qryContCtbl", db);
    q->ParamByName(u"P_TCDCONTCTBL").setAsString("T");
    q->Open();
    EXPECT_EQ(column(*q, "CDCONTCTBL"), QStringList({"1.1.01.001.0001", "1.1.01.002.0001", "4.2.01.001.0001"}));
    q->Close();
    q->ParamByName(u"P_CDCONTCTBL").setAsString("1.1.01");  // synthetic: not offered
    q->ParamByName(u"P_TCDCONTCTBL").setAsString("");
    q->Open();
    EXPECT_TRUE(q->IsEmpty());
}

// The query is built by hand to put parameter-like text where it must not count: in a string
// literal and behind a comment mark. The comment runs to the end of its line, so the statement's
// lines have to stay separated by line breaks, or ORDER BY would be lost in it.
TEST_P(Lookup, SameParameterTwiceAndInsideQuotes) {
    TADOIBQuery q("qryTeste", db);
    q.SQL << "SELECT CDEMPRESA, ':P_NAO' AS LITERAL FROM EMPRESA"
          << "WHERE (CDEMPRESA = :P_COD OR :P_TODOS = 'T')"
          << "  AND (:P_COD <> '' OR :P_TODOS = 'T') -- :P_COMENTARIO"
          << "ORDER BY CDEMPRESA";
    // A name that occurs only inside quotes or a comment is no parameter, so asking for it throws.
    EXPECT_THROW(q.ParamByName(u"P_NAO"), QueryError);
    EXPECT_THROW(q.ParamByName(u"P_COMENTARIO"), QueryError);
    // Each name stands twice in the statement and is set once. With "02" and an empty switch, the
    // first condition keeps company 02 and the second holds because "02" is not empty.
    q.ParamByName(u"P_COD").setAsString("02");
    q.ParamByName(u"P_TODOS").setAsString("");
    q.Open();
    EXPECT_EQ(column(q, "CDEMPRESA"), QStringList({"02"}));
    EXPECT_EQ(q.FieldByName(u"LITERAL").asString(), ":P_NAO");
}

TEST_P(Lookup, TypedFieldsAndCaseInsensitiveLocate) {
    auto ope = makeLookup(u"qryContOpe", db);
    ope->Open();
    ASSERT_EQ(ope->RecordCount(), 2);
    ASSERT_TRUE(ope->Locate("CDEMPRESA", Value("02"), {.caseInsensitive = true}));
    // The SQLite file holds this date as text and PostgreSQL as a DATE, yet both must read back as
    // the same QDate.
    EXPECT_EQ(ope->FieldByName(u"DTINICLANC").asDate(), QDate(2026, 1, 1));
    EXPECT_EQ(ope->FieldByName(u"DTFINALANC").asDate(), QDate(2026, 12, 31));
    EXPECT_EQ(ope->FieldByName(u"IDCONTGERE").asString(), "N");

    auto hist = makeLookup(u"qryHistPadr", db);
    hist->ParamByName(u"P_TCDHISTPADR").setAsString("T");
    hist->Open();
    // Without the option, case counts: the stored text starts with a capital F.
    EXPECT_FALSE(hist->Locate("DSHISTPADR", Value("folha de pagamento do mês")));
    EXPECT_EQ(hist->Query().recNo(), 1);  // a failed locate does not move
    // The match covers accented letters too, Ê against ê, which a comparison folding ASCII letters
    // alone would miss.
    EXPECT_TRUE(hist->Locate("DSHISTPADR", Value("FOLHA DE PAGAMENTO DO MÊS"), {.caseInsensitive = true}));
    EXPECT_EQ(hist->FieldByName(u"CDHISTPADR").asString(), "0005");
    // Several fields are separated by semicolons and need one value each, in the same order. The
    // record found is the first, so the search also reaches rows before the current one, which was
    // the second.
    EXPECT_TRUE(hist->Locate("CDHISTPADR;DSHISTPADR", {Value("0001"), Value("venda DE mercadorias")},
                             {.caseInsensitive = true}));
    EXPECT_EQ(hist->Query().recNo(), 1);
}

// Follows one query through its states: a parameter changed while it is open shows no effect until
// Close() and Open(), and closing drops the rows but keeps the parameter values.
TEST_P(Lookup, ParametersSurviveCloseAndOpenOnlyReloadsWhenClosed) {
    auto q = makeLookup(u"qryEmpresa", db);
    q->ParamByName(u"P_CDEMPRESA").setAsString("02");
    q->ParamByName(u"P_TCDEMPRESA").setAsString("");
    q->Open();
    EXPECT_EQ(q->RecordCount(), 1);
    q->ParamByName(u"P_TCDEMPRESA").setAsString("T");
    q->Open();  // already open: keeps its rows
    EXPECT_EQ(q->RecordCount(), 1);
    q->Close();
    EXPECT_TRUE(q->IsEmpty());
    q->Open();
    EXPECT_EQ(q->RecordCount(), 2);
    q->Close();
    q->ParamByName(u"P_TCDEMPRESA").setAsString("");
    q->Open();  // the value set before the switch was turned on is still there
    EXPECT_EQ(column(*q, "CDEMPRESA"), QStringList({"02"}));
}

// The statements go straight to the driver, past the component, so the refusal has to come from
// the connection itself. The count afterwards shows that no company was added.
TEST_P(Lookup, ConnectionRefusesWrites) {
    QSqlQuery q(db->database());
    EXPECT_FALSE(q.exec("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('09', 'Invasora')"));
    EXPECT_FALSE(q.exec("DELETE FROM HISTPADR"));
    auto check = makeLookup(u"qryEmpresa", db);
    check->ParamByName(u"P_TCDEMPRESA").setAsString("T");
    check->Open();
    EXPECT_EQ(check->RecordCount(), 2);
}

TEST(LookupPostgreSQL, SessionTakesTheReadRoleWhoseRightsStopAWrite) {
    if (databases->pgDsn.isEmpty()) GTEST_SKIP() << "CTB_TEST_PG is not set";
    auto db = DbConnection::open(databases->pgDsn);
    EXPECT_EQ(db->role(), databases->pgRole);
    QSqlQuery q(db->database());
    ASSERT_TRUE(q.exec("SELECT current_user"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), databases->pgRole);
    // Even with the transaction made writable, the role itself may not write.
    ASSERT_TRUE(q.exec("BEGIN"));
    // Lifts the read-only mode for this transaction, so that the missing rights are all that can
    // stop the INSERT. It has to come before the first query of the transaction, or PostgreSQL
    // rejects it.
    ASSERT_TRUE(q.exec("SET TRANSACTION READ WRITE"));
    EXPECT_FALSE(q.exec("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('09', 'Invasora')"));
    // The server words its messages in its own language setting, so the English and the Portuguese
    // text both count. The check tells a refusal for lack of rights from a failure of another
    // kind.
    EXPECT_TRUE(q.lastError().text().contains("permission denied", Qt::CaseInsensitive) ||
                q.lastError().text().contains("permissão negada", Qt::CaseInsensitive))
        << q.lastError().text().toStdString();
    // The refused INSERT leaves the transaction aborted, and nothing but its end makes the session
    // usable again.
    q.exec("ROLLBACK");
}

TEST(LookupPostgreSQL, MissingRoleRefusesTheConnection) {
    if (databases->pgDsn.isEmpty()) GTEST_SKIP() << "CTB_TEST_PG is not set";
    // Starts from the DSN that works and swaps the role alone, so the role is the one reason left
    // for the refusal.
    QUrl url(databases->pgDsn);
    QUrlQuery query;
    query.addQueryItem("role", "ctb_no_such_role");
    url.setQuery(query);
    EXPECT_THROW(DbConnection::open(url.toString()), QueryError);
    // addQueryItem() appends, so without clearing the DSN would name two roles.
    query.clear();
    query.addQueryItem("role", "x; DROP TABLE EMPRESA");
    url.setQuery(query);
    EXPECT_THROW(DbConnection::open(url.toString()), QueryError);
}

TEST(LookupConnection, MissingSqliteFileIsAnErrorAndIsNotCreated) {
    QTemporaryDir dir;
    const QString file = dir.filePath("absent.db");
    EXPECT_THROW(DbConnection::open("sqlite:" + file), QueryError);
    // SQLite by default creates a file that is not there, and a mistyped path would then look like
    // an empty database.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_THROW(DbConnection::open("mysql://u@h/db"), QueryError);
}

TEST(LookupStatement, MsSqlVariantOnlyOnMsSql) {
    // No connection is needed to ask for a statement, so the MSSQL text can be checked without
    // such a server.
    auto q = makeLookup(u"qryContCtbl", nullptr);
    const LookupSql* l = lookupSql(u"qryContCtbl");
    EXPECT_EQ(q->statementFor(DbConnection::Engine::SQLite), l->sql());
    EXPECT_EQ(q->statementFor(DbConnection::Engine::PostgreSQL), l->sql());
    EXPECT_EQ(q->statementFor(DbConnection::Engine::MSSQL), l->mssql());
    EXPECT_TRUE(q->statementFor(DbConnection::Engine::MSSQL).contains("CHARINDEX"));
    auto e = makeLookup(u"qryEmpresa", nullptr);
    // A look-up without a variant of its own gives MSSQL the same statement as the others.
    EXPECT_EQ(e->statementFor(DbConnection::Engine::MSSQL), e->statementFor(DbConnection::Engine::SQLite));
    EXPECT_THROW(makeLookup(u"qryNada", nullptr), QueryError);
}

// Only the placeholders outside quotes and comments become question marks, and the double colon of
// a cast is left alone. The names come back once per mark, as spelled and in order, so :P_A and
// :p_a give two entries to bind. parameterNames() instead lists each parameter once, ignoring case
// and keeping the first spelling.
TEST(LookupStatement, PositionalPlaceholders) {
    QStringList names;
    const QString sql = TADOIBQuery::positional(
        "SELECT a::text, ':P_X', \"c:P_Y\" /* :P_Z */ FROM t WHERE a = :P_A OR :P_B = 'T' AND a = :p_a", &names);
    EXPECT_EQ(sql, "SELECT a::text, ':P_X', \"c:P_Y\" /* :P_Z */ FROM t WHERE a = ? OR ? = 'T' AND a = ?");
    EXPECT_EQ(names, QStringList({"P_A", "P_B", "p_a"}));
    EXPECT_EQ(TADOIBQuery::parameterNames("x = :P_A OR :p_a = :P_B"), QStringList({"P_A", "P_B"}));
}

#ifdef CTB_SERVER_EXE
// The look-ups over the schema and demo data the server itself creates, read with the role the
// server's schema grants to clients.
class ServerSchema : public ::testing::TestWithParam<const char*> {
protected:
    // Runs the server program to its end. A failed ASSERT leaves just this function, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    static void run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(CTB_SERVER_EXE), args);
        // Waits up to 120 seconds; the result is also false when the program could not be started.
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    void SetUp() override {
        if (std::string(GetParam()) == "sqlite") {
            dsn = "sqlite:" + dir.filePath("servidor.db");
        } else {
            if (databases->pgAdminUrl.isEmpty()) GTEST_SKIP() << "CTB_TEST_PG is not set";
            // Set after the skip check, so an empty name tells TearDown() that no database was
            // made. The suffix keeps it apart from the fixture's own database.
            pgName = databases->pgDatabase + "_srv";
            {
                QSqlDatabase admin =
                    databases->connectPg("fixture-srv-admin", QUrl(databases->pgAdminUrl).path().mid(1));
                execOrFail(admin, "DROP DATABASE IF EXISTS " + pgName);
                execOrFail(admin, "CREATE DATABASE " + pgName);
                admin.close();
            }
            QSqlDatabase::removeDatabase("fixture-srv-admin");
            // This DSN gets no role added, unlike pgDsn, so that a client opening it falls back on
            // the default read role.
            QUrl url(databases->pgAdminUrl);
            url.setPath("/" + pgName);
            dsn = url.toString();
        }
        // The order matters: init creates the schema that demo then fills.
        ASSERT_NO_FATAL_FAILURE(run({"init", "--db", dsn}));
        ASSERT_NO_FATAL_FAILURE(run({"demo", "--db", dsn}));
    }
    // gtest calls this after a skipped or failed SetUp() too, so it has to cope with a database
    // that was never created.
    void TearDown() override {
        if (pgName.isEmpty()) return;
        {
            QSqlDatabase admin = databases->connectPg("fixture-srv-admin", QUrl(databases->pgAdminUrl).path().mid(1));
            QSqlQuery q(admin);
            q.exec("DROP DATABASE IF EXISTS " + pgName + " WITH (FORCE)");
            admin.close();
        }
        QSqlDatabase::removeDatabase("fixture-srv-admin");
    }
    QTemporaryDir dir;
    QString dsn, pgName;
};

INSTANTIATE_TEST_SUITE_P(Engines, ServerSchema, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(ServerSchema, EveryLookupReadsTheDemoData) {
    auto db = DbConnection::open(dsn);
    for (const LookupSql& l : lookupQueries()) {
        SCOPED_TRACE(l.name.toStdString());
        auto q = makeLookup(l.name, db);
        for (const QString& p : q->parameterNames(q->SQL.join('\n')))
            if (p.startsWith("P_T")) q->ParamByName(p).setAsString("T");
        if (l.name == "qryCentCust") q->ParamByName(u"P_CDFILIAL").setAsString("0001");
        ASSERT_NO_THROW(q->Open());
        EXPECT_FALSE(q->IsEmpty());
    }
    auto accounts = makeLookup(u"qryContCtbl", db);
    accounts->ParamByName(u"P_TCDCONTCTBL").setAsString("T");
    accounts->Open();
    // A lower bound, so the demo chart of accounts may grow without breaking the test.
    EXPECT_GE(accounts->RecordCount(), 60);
    ASSERT_TRUE(accounts->Locate("CDCONTCTBL", Value("1.1.01.002.0001")));
    EXPECT_EQ(accounts->FieldByName(u"IDTIPOCOME").asString(), "B");
    EXPECT_EQ(accounts->FieldByName(u"CDNVCONTCTBL").asString(), "5");

    auto ope = makeLookup(u"qryContOpe", db);
    ope->Open();
    ASSERT_TRUE(ope->Locate("CDEMPRESA", Value("01"), {.caseInsensitive = true}));
    EXPECT_EQ(ope->FieldByName(u"DTINICLANC").asDate(), QDate(2026, 1, 1));
    EXPECT_EQ(ope->FieldByName(u"IDCONTGERE").asString(), "S");
}

TEST_P(ServerSchema, ReadRoleSeesNoSecretsAndWritesNothing) {
    if (std::string(GetParam()) == "sqlite") GTEST_SKIP() << "roles are PostgreSQL's";
    auto db = DbConnection::open(dsn);  // the default read role
    EXPECT_EQ(db->role(), DbConnection::kDefaultReadRole);
    QSqlQuery q(db->database());
    // The role must be refused even reading these two tables, not just writing to them.
    EXPECT_FALSE(q.exec("SELECT * FROM CTB_USUARIO"));
    EXPECT_FALSE(q.exec("SELECT * FROM CTB_SESSAO"));
    ASSERT_TRUE(q.exec("BEGIN"));
    ASSERT_TRUE(q.exec("SET TRANSACTION READ WRITE"));
    EXPECT_FALSE(q.exec("UPDATE CONTOPECTBL SET IDCONTGERE = 'N'"));
    q.exec("ROLLBACK");
}
#endif

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Declared after app and so destroyed before it; both have to live until the last test is
    // done, since the tests reach this object through the global pointer.
    Databases dbs;
    databases = &dbs;
    // A fixture that cannot be built ends the run with code 1 before any test starts, instead of
    // letting every test fail for the same reason.
    try {
        dbs.setUp();
    } catch (const std::exception& e) {
        fprintf(stderr, "fixture: %s\n", e.what());
        dbs.tearDown();
        return 1;
    }
    const int rc = RUN_ALL_TESTS();
    dbs.tearDown();
    return rc;
}
