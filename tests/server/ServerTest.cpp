/*
 * Builds a database, a server and an HTTP client for an engine when a test first asks for it, and
 * keeps them until the global teardown. SetUp empties and reloads the tables while that server
 * goes on running. Requests leave as JSON text through post or postTo, replyOf turns the answer
 * into a Reply, and parseRows turns a result into text cells. Checks of what was stored go around
 * the server, over a direct connection to the same database.
 */
#include "ServerTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>
#include <httplib.h>
#include <simdjson.h>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "records/JsonWriter.h"
#include "server/Import.h"
#include "server/Money.h"
#include "server/Rows.h"
#include "server/Schema.h"
#include "server/Sessions.h"

namespace ctb::server::test {
namespace {

// SetUp deletes from these from top to bottom, so a table whose rows refer to another's has to
// stand before it. The three ledger tables among them are passed over there and left to
// clearLedger.
const char* kTables[] = {"CTB_IMPORTACAOPARTE",
                         "CTB_IMPORTACAO",
                         "CTB_BLOQLOTE",
                         "CTB_RESERVALANC",
                         "CTB_AUDITORIA",
                         "CTB_RAZAORATEIO",
                         "CTB_RAZAO",
                         "CTB_LIBERACAO",
                         "RATECCUS",
                         "LANCLOTE",
                         "CAPALOTE",
                         "CENTCUSTFIL",
                         "CENTCUST",
                         "FILIAL",
                         "CONTCORR",
                         "BANCO",
                         "CLIENTE",
                         "FORNECEDOR",
                         "HISTPADR",
                         "CONTCTBL",
                         "CONTOPECTBL",
                         "EMPRESA"};

// Lives on the heap and stays at one address, because the server keeps a pointer to conference and
// the client is tied to the server's port.
struct EngineState {
    Dsn dsn;
    std::string dropUri, dbName;  // PostgreSQL: where to drop the database at the end
    std::unique_ptr<ConnectionFactory> factory;
    ConferenceCounts conference;  // before the server, which reports to it
    std::unique_ptr<AppServer> server;
    std::thread thread;
    std::unique_ptr<httplib::Client> client;
    std::string ana, bruno;
};

std::map<Engine, std::unique_ptr<EngineState>>& states() {
    static std::map<Engine, std::unique_ptr<EngineState>> s;
    return s;
}

// Removed with its files when the static is destroyed at exit, which is after Cleanup has closed
// the connections to the SQLite file inside.
QTemporaryDir& tempDir() {
    static QTemporaryDir d;
    return d;
}

// The superuser URI of CTB_TEST_PG with another database.
QString withDatabase(const QString& uri, const QString& database) {
    QUrl u(uri);
    u.setPath(QLatin1Char('/') + database);
    return u.toString();
}

// The first call for an engine does all the work below; later calls return the same state, so
// sessions and counters carry over from test to test.
EngineState& state(Engine e) {
    auto& slot = states()[e];
    if (slot) return *slot;
    auto s = std::make_unique<EngineState>();
    if (e == Engine::Sqlite) {
        s->dsn = Dsn::parse(QStringLiteral("sqlite:") + tempDir().filePath(QStringLiteral("server.db")));
    } else {
        const char* pg = std::getenv("CTB_TEST_PG");
        if (!pg || !*pg) throw std::runtime_error("CTB_TEST_PG is not set (scripts/test.sh sets it)");
        // The process id keeps two test runs on the same PostgreSQL apart. A database left by an
        // earlier process with the same id is dropped first.
        s->dbName = "ctb_test_server_" + std::to_string(getpid());
        s->dropUri = pg;
        ConnectionFactory admin(Dsn::parse(QString::fromUtf8(pg)));
        auto c = admin.open();
        c->exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QString::fromStdString(s->dbName)));
        c->exec(QStringLiteral("CREATE DATABASE %1").arg(QString::fromStdString(s->dbName)));
        s->dsn = Dsn::parse(withDatabase(QString::fromUtf8(pg), QString::fromStdString(s->dbName)));
    }
    s->factory = std::make_unique<ConnectionFactory>(s->dsn);
    Connection& c = s->factory->forThisThread();
    // The schema has to exist before the users are added, and both before the server starts. SetUp
    // does not add the users again, so they are made once per engine.
    migrate(c);
    users::add(c, QStringLiteral("ana"), QStringLiteral("senha-da-ana"));
    users::add(c, QStringLiteral("bruno"), QStringLiteral("senha-do-bruno"));
    ServeOptions o;
    o.port = 0;
    o.log = nullptr;
    o.threads = 40;
    o.conferenceObserver = &s->conference;
    s->server = std::make_unique<AppServer>(s->dsn, o);
    // Port 0 lets the system choose, so port() has a number to give the client only after bind.
    if (!s->server->bind()) throw std::runtime_error("cannot bind a loopback port");
    // Captures the server's plain pointer, not s, which is moved into the slot below; the server
    // object itself stays where it is.
    s->thread = std::thread([srv = s->server.get()] { srv->run(); });
    s->client = std::make_unique<httplib::Client>("127.0.0.1", s->server->port());
    s->client->set_keep_alive(true);
    s->client->set_read_timeout(60);
    slot = std::move(s);
    return *slot;
}

class Cleanup : public ::testing::Environment {
public:
    void TearDown() override {
        for (auto& [engine, s] : states()) {
            // The order matters: the client's keep-alive connection goes first, the thread is
            // joined before the server it runs in is destroyed, and this thread's connection is
            // closed before the database is dropped.
            s->client.reset();
            s->server->stop();
            if (s->thread.joinable()) s->thread.join();
            s->server.reset();
            s->factory->closeForThisThread();
            s->factory.reset();
            if (engine == Engine::Postgres) {
                // A failed drop is swallowed, since the tests are over by now and their results
                // should stand; the database then stays behind.
                try {
                    ConnectionFactory admin(Dsn::parse(QString::fromStdString(s->dropUri)));
                    admin.open()->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                                           .arg(QString::fromStdString(s->dbName)));
                } catch (...) {
                }
            }
        }
        states().clear();
    }
};

// A string loses its quotes and escapes, and anything else keeps its JSON spelling, so a null and
// the string "null" read alike.
std::string unquote(simdjson::dom::element e) {
    if (e.is_string()) return std::string(e.get_string().value_unsafe());
    return simdjson::minify(e);
}

}  // namespace

std::string engineName(Engine e) { return e == Engine::Sqlite ? "SQLite" : "PostgreSQL"; }

// With no rows the name is not looked up, so an empty column does not prove that the field exists.
std::vector<std::string> Rows::column(const std::string& name) const {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.size(); ++r) out.push_back(cell(r, name));
    return out;
}

// An unknown field fails the test and reads as "", while a row past the end throws from at().
std::string Rows::cell(size_t row, const std::string& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == name) return rows.at(row).at(i);
    ADD_FAILURE() << "no field " << name;
    return {};
}

std::string joined(const std::vector<std::string>& values) {
    std::string s;
    for (const auto& v : values) s += (s.empty() ? "" : ",") + v;
    return s;
}

Rows parseRows(const std::string& json) {
    simdjson::dom::parser p;
    Rows out;
    simdjson::dom::element doc;
    // get returns an error code, zero on success, so the branch is taken on failure. ASSERT macros
    // need a void function, so helpers like this one record the failure and return an empty value.
    if (p.parse(json).get(doc)) {
        ADD_FAILURE() << "not JSON: " << json;
        return out;
    }
    simdjson::dom::array fields, rows;
    if (doc["fields"].get_array().get(fields) || doc["rows"].get_array().get(rows)) {
        ADD_FAILURE() << "not a data packet: " << json.substr(0, 200);
        return out;
    }
    // Copies the names, because the parser owns the text and goes away when the function returns.
    for (auto f : fields) out.fields.emplace_back(f["name"].get_string().value_unsafe());
    for (auto r : rows) {
        std::vector<std::string> row;
        simdjson::dom::array cells = r.get_array().value_unsafe();
        for (auto c : cells) row.push_back(unquote(c));
        EXPECT_EQ(row.size(), out.fields.size()) << json.substr(0, 600);
        out.rows.push_back(std::move(row));
    }
    return out;
}

OwnServer::OwnServer(const Dsn& dsn, ServeOptions options) {
    // Overrides the caller's port, so servers of several tests cannot collide. The constructor
    // binds before it starts the thread, so port() is valid as soon as it returns.
    options.port = 0;
    server_ = std::make_unique<AppServer>(dsn, std::move(options));
    if (!server_->bind()) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([s = server_.get()] { s->run(); });
}

OwnServer::~OwnServer() {
    // The thread uses the server through a plain pointer, so it has to end before the members are
    // destroyed; destroying a thread not yet joined would end the whole program.
    server_->stop();
    thread_.join();
}

// The counters are atomic because the server works on other threads than the test reading them.
// They are not reset between tests, so a test has to compare with a count it read beforehand.
void ConferenceCounts::evaluated(const conference::Answers&) { ++evaluations; }
void ConferenceCounts::reused() { ++reuses; }

const ConferenceCounts& ServerTest::conferenceCounts() { return state(GetParam()).conference; }

void ServerTest::SetUp() {
    EngineState& s = state(GetParam());
    Connection& c = s.factory->forThisThread();
    Transaction tx(c);
    for (const char* t : kTables) {
        if (QByteArray(t).startsWith("CTB_RAZAO") || QByteArray(t) == "CTB_LIBERACAO") continue;
        c.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    }
    // Uses this thread's connection, the one tx was begun on, so the ledger, the other tables and
    // the fixture rows change together at the commit.
    clearLedger();
    loadDataSet(c, QStringLiteral(CTB_TEST_FIXTURE_DIR));
    tx.commit();
}

// Past the server's guard, the way an operator with the database's password would go; on
// PostgreSQL the row triggers do not see a TRUNCATE.
void ServerTest::clearLedger() {
    for (const char* t :
         {"CTB_RAZAORATEIO", "CTB_RAZAO", "CTB_LIBERACAO", "CTB_RAZAOELO", "CTB_RAZAOELOBLOCO", "CTB_RAZAOCADEIA"}) {
        QSqlQuery q(db().db());
        const QString sql =
            (dsn().engine == Engine::Postgres ? QStringLiteral("TRUNCATE %1") : QStringLiteral("DELETE FROM %1"))
                .arg(QLatin1String(t));
        // Reports the failure and goes on to the next table, so one run names each statement that
        // failed.
        if (!q.exec(sql)) ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
}

namespace {

Reply replyOf(const httplib::Result& res) {
    Reply r;
    if (!res) {
        ADD_FAILURE() << "no answer from the server";
        return r;
    }
    r.http = res->status;
    r.body = res->body;
    simdjson::dom::parser p;
    simdjson::dom::element doc;
    if (p.parse(res->body).get(doc)) {
        ADD_FAILURE() << "answer is not JSON: " << res->body;
        return r;
    }
    simdjson::dom::element result, error;
    // A result counts as ok whatever the HTTP status, which tests check through http; even
    // "result": null is ok, with the text "null". An error answer is no test failure here, so that
    // tests can expect refusals.
    if (!doc["result"].get(result)) {
        r.ok = true;
        r.result = simdjson::minify(result);
    } else if (!doc["error"].get(error)) {
        r.code = int(error["code"].get_int64().value_unsafe());
        r.message = std::string(error["message"].get_string().value_unsafe());
    } else {
        ADD_FAILURE() << "neither result nor error: " << res->body;
    }
    return r;
}

httplib::Headers bearer(const std::string& token) {
    httplib::Headers h;
    // An empty token sends no header at all, which is how the login calls and calls without a
    // session are made.
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return h;
}

// params is pasted in as it stands, so it must already be a JSON array, such as ["01","0001"].
std::string batchCall(const std::string& method, const std::string& params) {
    return R"({"jsonrpc":"2.0","id":7,"method":")" + method + R"(","params":)" + params + "}";
}

std::string loginCall(const std::string& user, const std::string& password) {
    return R"({"jsonrpc":"2.0","id":1,"method":"Login","params":[")" + user + R"(",")" + password + R"("]})";
}

// Takes the token out of the result of a login. A refused login fails the test and gives "", with
// which later calls go out without a header.
std::string tokenOf(const Reply& r) {
    EXPECT_TRUE(r.ok) << r.body;
    if (!r.ok) return {};
    simdjson::dom::parser p;
    return std::string(p.parse(r.result)["token"].get_string().value_unsafe());
}

}  // namespace

Reply ServerTest::post(const std::string& path, const std::string& body, const std::string& token) {
    return replyOf(state(GetParam()).client->Post(path, bearer(token), body, "application/json"));
}

Reply ServerTest::postTo(int port, const std::string& path, const std::string& body, const std::string& token) {
    // A client for this call alone: its connection closes on return, and calls from several
    // threads share no client.
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60);
    return replyOf(c.Post(path, bearer(token), body, "application/json"));
}

Reply ServerTest::callAt(int port, const std::string& token, const std::string& method, const std::string& params) {
    return postTo(port, "/rpc/CTB12100.rdmCapaLote", batchCall(method, params), token);
}

std::string ServerTest::loginAt(int port, const std::string& user, const std::string& password) {
    return tokenOf(postTo(port, "/rpc/session", loginCall(user, password)));
}

Reply ServerTest::call(const std::string& token, const std::string& method, const std::string& params) {
    return post("/rpc/CTB12100.rdmCapaLote", batchCall(method, params), token);
}

std::string ServerTest::login(const std::string& user, const std::string& password) {
    return tokenOf(post("/rpc/session", loginCall(user, password)));
}

Rows ServerTest::rows(const std::string& token, const std::string& method, const std::string& params) {
    const Reply r = call(token, method, params);
    EXPECT_TRUE(r.ok) << method << ": " << r.body;
    return r.ok ? parseRows(r.result) : Rows{};
}

// Logs in on first use, per engine, since a token belongs to that engine's server. A failed login
// leaves the text empty, so the next call tries again.
const std::string& ServerTest::ana() {
    EngineState& s = state(GetParam());
    if (s.ana.empty()) s.ana = login("ana", "senha-da-ana");
    return s.ana;
}

const std::string& ServerTest::bruno() {
    EngineState& s = state(GetParam());
    if (s.bruno.empty()) s.bruno = login("bruno", "senha-do-bruno");
    return s.bruno;
}

// The connection belongs to the calling thread, as Qt requires; a test that starts threads must
// not hand it to them.
Connection& ServerTest::db() { return state(GetParam()).factory->forThisThread(); }
const Dsn& ServerTest::dsn() { return state(GetParam()).dsn; }
int ServerTest::port() { return state(GetParam()).server->port(); }

std::string ServerTest::scalar(const QString& sql) {
    QSqlQuery q(db().db());
    if (!q.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    // A NULL also reads as "", so the text alone does not tell it from a missing row.
    return q.next() ? q.value(0).toString().toStdString() : std::string();
}

void ServerTest::exec(const QString& sql) { db().exec(sql); }

std::unique_ptr<Connection> ServerTest::scratchDatabase(const std::string& name) {
    if (GetParam() == Engine::Sqlite) {
        if (!scratchDir_) scratchDir_ = std::make_unique<QTemporaryDir>();
        return ConnectionFactory(
                   Dsn::parse(QStringLiteral("sqlite:") +
                              scratchDir_->filePath(QString::fromStdString(name) + QStringLiteral(".db"))))
            .open();
    }
    // The name goes into the SQL unquoted, so it has to be a plain lower-case identifier:
    // PostgreSQL folds capitals, and the DSN below would then ask for another name. It must not be
    // "server" either, which gives the shared database's own name.
    const std::string dbName = "ctb_test_" + name + "_" + std::to_string(::getpid());
    exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QString::fromStdString(dbName)));
    exec(QStringLiteral("CREATE DATABASE %1").arg(QString::fromStdString(dbName)));
    // Noted only after the creation succeeded, so TearDown, which drops without IF EXISTS, finds
    // each one there.
    scratchNames_.push_back(dbName);
    Dsn d = dsn();
    d.database = QString::fromStdString(dbName);
    return ConnectionFactory(d).open();
}

// The test's own connections to its scratch databases are gone by now.
void ServerTest::TearDown() {
    for (const std::string& n : scratchNames_)
        exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(QString::fromStdString(n)));
    scratchNames_.clear();
    scratchDir_.reset();
}

QString ServerTest::dsnArgument() {
    if (dsn().engine == Engine::Sqlite) return QStringLiteral("sqlite:") + dsn().path;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(dsn().user, dsn().host).arg(dsn().port).arg(dsn().database);
}

std::string heldByOf(const Reply& r) {
    simdjson::dom::parser p;
    simdjson::dom::element doc, holder;
    if (p.parse(r.body).get(doc)) return {};
    // Tries the place beside a result first, then the one inside an error; only when both lookups
    // fail is there no holder. A holder lacking one of its four texts gives "malformed", so that
    // it cannot pass for none.
    if (doc.at_pointer("/data/heldBy").get(holder) && doc.at_pointer("/error/data/heldBy").get(holder)) return {};
    std::string_view company, batch, user, since;
    if (holder["company"].get_string().get(company) || holder["batch"].get_string().get(batch) ||
        holder["user"].get_string().get(user) || holder["since"].get_string().get(since))
        return "malformed";
    return std::string(company) + "/" + std::string(batch) + " " + std::string(user) + " since " + std::string(since);
}

CommandRun runServerCommand(const QStringList& args) {
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    ctb::test::ChildProcess p(CTB_SERVER_EXE, argv);
    // A command that reads standard input sees its end at once instead of waiting until the
    // timeout.
    p.closeInput();
    CommandRun r;
    if (!p.waitForFinished(ctb::test::scaled(std::chrono::seconds(120)))) {
        ADD_FAILURE() << "ctb12100-server " << args.join(QLatin1Char(' ')).toStdString() << " did not finish";
        return r;  // the child is killed as it goes
    }
    r.exit = p.exitCode();
    r.out = p.output();
    r.err = p.errors();
    return r;
}

std::string ServerTest::storedRow(const std::string& table, const std::vector<std::string>& key) {
    const Table* t = findTable(QString::fromStdString(table));
    Row k;
    size_t i = 0;
    // Pairs the values with the key columns in the table's column order. Too few values throw from
    // at(), and surplus ones are ignored.
    for (const auto& c : t->columns)
        if (c.key) k[c.name] = Cell::ofText(QString::fromStdString(key.at(i++)));
    const auto r = rows::fetch(db(), *t, k);
    if (!r) {
        ADD_FAILURE() << "no stored row " << table << " " << joined(key);
        return "{}";
    }
    JsonWriter w;
    w.beginObject();
    for (const auto& c : t->columns) {
        if (!c.loaded) continue;
        w.key(c.name.toStdString());
        const Cell& v = r->at(c.name);
        if (v.isNull()) {
            w.null();
        } else if (c.kind == ColumnKind::Money) {
            // The amount goes in as ready JSON text, without the detour through double that
            // integers take below, where values are exact up to 2^53.
            std::string amount;
            money::appendJson(amount, v.integer);
            w.raw(amount);
        } else if (c.kind == ColumnKind::Integer) {
            w.number(double(v.integer));
        } else {
            w.string(v.text);
        }
    }
    w.endObject();
    return w.take();
}

std::string ServerTest::contents() {
    std::string out;
    // The numbers are column positions to sort by. Without a fixed order, two readings of
    // unchanged tables could differ as text.
    const std::pair<const char*, const char*> tables[] = {{"CAPALOTE", "1, 2"},
                                                          {"LANCLOTE", "1, 2, 3, 4"},
                                                          {"RATECCUS", "1, 2, 3, 4, 5, 6"},
                                                          {"CTB_OPCSALVA", "1, 2, 3, 4, 5, 6"},
                                                          {"CTB_BLOQLOTE", "1, 2"}};
    for (const auto& [table, order] : tables) {
        QSqlQuery q(db().db());
        EXPECT_TRUE(
            q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(QLatin1String(table), QLatin1String(order))));
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i) out += q.value(i).toString().toStdString() + '|';
            out += '\n';
        }
    }
    // The audit log enters by its size alone, so an added entry shows while a changed one does
    // not.
    return out + scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA"));
}

// The rows are JSON objects already, and an empty one leaves its key out: a delete with no new row
// gives {"op":"delete","old":{...}} as its change.
std::string packet(const std::string& table, const std::string& op, const std::string& oldRow,
                   const std::string& newRow) {
    std::string s = R"({"table":")" + table + R"(","changes":[{"op":")" + op + '"';
    if (!oldRow.empty()) s += R"(,"old":)" + oldRow;
    if (!newRow.empty()) s += R"(,"new":)" + newRow;
    return s + "}]}";
}

std::string OverviewArgs::json() const {
    // Quotes the text arguments. Dates and amounts go in bare, so that null and 0 stay JSON
    // values, and a date has to bring its own quotes. The defaults begin
    // ["01","0001","","","T",null,null,"T".
    auto q = [](const std::string& v) { return '"' + v + '"'; };
    return "[" + q(company) + "," + q(batch) + "," + q(contIni) + "," + q(contFim) + "," + q(tCont) + "," + dtIni +
           "," + dtFim + "," + q(tDt) + "," + q(hist) + "," + q(tHist) + "," + vrIni + "," + vrFim + "," + q(tVr) +
           "," + q(come) + "," + q(tCome) + "," + q(doc) + "," + q(tDoc) + "," + q(lanc) + "," + q(tLanc) + "," +
           q(mov) + "," + q(tMov) + "," + (ordena ? "true" : "false") + "," + q(ordem) + "]";
}

}  // namespace ctb::server::test

int main(int argc, char** argv) {
    // Qt needs the application object to load its SQL drivers. It outlives RUN_ALL_TESTS, inside
    // which Cleanup, owned by GoogleTest once added, still uses the connections.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ctb::server::test::Cleanup);
    return RUN_ALL_TESTS();
}
