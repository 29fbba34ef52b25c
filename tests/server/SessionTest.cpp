// Login, tokens, expiry, and the JSON-RPC envelope's refusals.
#include "RawClient.h"
#include "ServerTest.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "server/Sessions.h"

namespace ctb::server::test {
namespace {

using namespace std::chrono_literals;

using SessionTest = ServerTest;

// The parameter list of GetDtIniFiltro, the call these tests use as a probe: it succeeds while a
// token's session lives and gives HTTP 401 once it does not.
const std::string kPeriod = R"(["01"])";

// The three cases are a real name with a wrong password, an unknown name with ana's real password,
// and a real name with an empty one. Status and message must be identical in all three, or a
// caller could find out which names exist.
TEST_P(SessionTest, LoginRefusesWrongPasswordAndUnknownUserAlike) {
    for (const char* params : {R"(["ana","errada"])", R"(["ninguem","senha-da-ana"])", R"(["ana",""])"}) {
        const Reply r =
            post("/rpc/session", std::string(R"({"jsonrpc":"2.0","id":1,"method":"Login","params":)") + params + "}");
        EXPECT_FALSE(r.ok) << params;
        EXPECT_EQ(r.http, 401) << params;
        EXPECT_EQ(r.message, "Usuário ou senha inválidos.") << params;
    }
}

TEST_P(SessionTest, CallsWithoutAValidTokenAreRefusedWith401) {
    // No token at all, one of the right length that belongs to no session, and one that is too
    // short.
    for (const std::string& token : {std::string(), std::string(64, 'a'), std::string("curto")}) {
        const Reply r = call(token, "GetDtIniFiltro", kPeriod);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.http, 401);
        EXPECT_EQ(r.code, -32001);
    }
    // Even an unknown method is not disclosed to a caller without a session.
    EXPECT_EQ(call("", "NaoExiste", "[]").http, 401);
}

// One line per call with the user, the method, the time taken and the outcome; neither a
// password nor a token, good or bad, ever reaches it.
TEST_P(SessionTest, LogHasOneLinePerCallAndNoSecrets) {
    // Declared before the server, so it is destroyed after it: the server keeps only the raw FILE
    // pointer and must not outlive the file.
    std::unique_ptr<FILE, int (*)(FILE*)> log(std::tmpfile(), std::fclose);
    ASSERT_TRUE(log);
    ServeOptions o;
    o.port = 0;
    o.log = log.get();
    // This server is never bound to a port. The test calls handle() directly, so the log holds
    // these calls and nothing else.
    AppServer server(dsn(), o);
    const std::string badToken(64, 'b');
    // Wraps a call in its JSON-RPC envelope. The parameters must already be the text of a JSON
    // list, since they are pasted in unquoted.
    auto rpc = [](const char* method, const std::string& params) {
        return std::string(R"({"jsonrpc":"2.0","id":1,"method":")") + method + R"(","params":)" + params + "}";
    };
    // The last argument is the Authorization header's value, empty here because a login has no
    // session yet.
    server.handle("/rpc/session", rpc("Login", R"(["ana","senha-errada-123"])"), {});
    const HttpAnswer in = server.handle("/rpc/session", rpc("Login", R"(["ana","senha-da-ana"])"), {});
    const auto at = in.body.find(R"("token":")");
    ASSERT_NE(at, std::string::npos) << in.body;
    // The marker "token":" is 9 characters long, so the token starts at at + 9. It is 64
    // characters long.
    const std::string token = in.body.substr(at + 9, 64);
    server.handle("/rpc/CTB12100.rdmCapaLote", rpc("GetDtIniFiltro", kPeriod), "Bearer " + token);
    server.handle("/rpc/CTB12100.rdmCapaLote", rpc("NaoExiste", "[]"), "Bearer " + token);
    // The engine's message for this one spans lines on PostgreSQL.
    server.handle(
        "/rpc/CTB12100.rdmCapaLote",
        rpc("SetCapaLote", "[" + packet("CAPALOTE", "insert", "", R"({"CDEMPRESA":"99","CDLOTE":"0001"})") + "]"),
        "Bearer " + token);
    // No session means no user name to log, so this call's line is expected to read "user=-".
    server.handle("/rpc/CTB12100.rdmCapaLote", rpc("GetDtIniFiltro", kPeriod), "Bearer " + badToken);

    // A stream that was written to needs a flush or a repositioning before it can be read. The
    // rewind then starts the reading at the first line.
    std::fflush(log.get());
    std::rewind(log.get());
    std::vector<std::string> lines;
    char buf[2048];
    while (std::fgets(buf, sizeof buf, log.get())) lines.emplace_back(buf);
    // Six calls, six lines: a database message spanning lines would raise the count if it were
    // written as it came. The check has to be an ASSERT, because the loop below indexes the six
    // rows of expected by line number.
    ASSERT_EQ(lines.size(), 6u);
    // One row per call, in the order of the calls: user, method, outcome. A refused login is
    // logged under the name that was tried, and an unknown method under the name that was asked
    // for.
    const char* expected[][3] = {{"user=ana", "method=Login", "failed code=-32001"},
                                 {"user=ana", "method=Login", " ok"},
                                 {"user=ana", "method=GetDtIniFiltro", " ok"},
                                 {"user=ana", "method=NaoExiste", "failed code=-32601"},
                                 {"user=ana", "method=SetCapaLote", "failed code=-32000"},
                                 {"user=-", "method=GetDtIniFiltro", "failed code=-32001"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const char* part : expected[i]) EXPECT_NE(lines[i].find(part), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" ms="), std::string::npos) << lines[i];
        // Each secret is looked for in all the lines, not just in that of the call which carried
        // it.
        for (const std::string& secret :
             {std::string("senha-errada-123"), std::string("senha-da-ana"), token, badToken})
            EXPECT_EQ(lines[i].find(secret), std::string::npos) << lines[i];
    }
}

// Names and methods come from the caller: a newline or another control character in them is
// written as an escape, so a call can never add a line of its own making to the log.
TEST_P(SessionTest, ControlCharactersCannotForgeALogLine) {
    std::unique_ptr<FILE, int (*)(FILE*)> log(std::tmpfile(), std::fclose);
    ASSERT_TRUE(log);
    ServeOptions o;
    o.log = log.get();
    {
        // The inner block ends the server before the log is read, so both calls' lines are
        // complete by then.
        OwnServer server(dsn(), o);
        // In this raw string \n is a backslash and an n. It becomes a real newline only when the
        // server parses the JSON, and what follows it has the shape of a whole log line.
        const std::string forged = R"(\n2026-01-01T00:00:00.000Z user=admin method=Liberar ms=1.00 ok)";
        RawClient a(server.port());
        ASSERT_TRUE(a.send(RawClient::post(
            "/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["ana)" + forged + R"(","x"]})")));
        const std::string answer = a.answer(5s);
        EXPECT_EQ(RawClient::statusOf(answer), 401) << answer;
        RawClient b(server.port());
        ASSERT_TRUE(b.send(
            RawClient::post("/rpc/CTB12100.rdmCapaLote",
                            R"({"jsonrpc":"2.0","id":1,"method":"Get\r)" + forged + R"(\u0007","params":[]})", ana())));
        // The session is valid, so the HTTP status is 200 even under such a method name; 401 is
        // kept for calls without a session.
        EXPECT_EQ(b.status(5s), 200);
    }
    std::fflush(log.get());
    std::rewind(log.get());
    std::vector<std::string> lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, log.get())) lines.emplace_back(buf);
    // Two calls give two lines. A newline written as it came would have split them into more.
    ASSERT_EQ(lines.size(), 2u);
    // The expected texts are raw strings too: they match a visible backslash and letter in the
    // log, not a control character.
    EXPECT_NE(lines[0].find(R"(user=ana\n2026-01-01T00:00:00.000Z user=admin)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"(method=Get\r\n2026)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(R"(ok\x07 )"), std::string::npos) << lines[1];
}

// Failed logins delay the next attempts on the same name and from the same address; while the
// delay runs even the right password is turned away, and once it has passed it gets in.
class ThrottleTest : public ServerTest {
protected:
    // The delay must outlast the failed logins before it by far, on a busy machine too: each one
    // is a password check of its own.
    static ServeOptions throttled(int userFree, int addressFree, std::chrono::milliseconds firstDelay) {
        ServeOptions o;
        o.log = nullptr;
        // The number of failures on one name that go without a delay: with 3, the fourth attempt
        // is the first to be turned away.
        o.logins.userFree = userFree;
        // The same count for one client address, whatever names it tries. Each test sets the limit
        // it is not about to 1000, so that just one of the two can act.
        o.logins.addressFree = addressFree;
        o.logins.firstDelay = firstDelay;
        return o;
    }
    // One login from a loopback address of its own: the HTTP status and the message.
    static std::pair<int, std::string> login(int port, const std::string& from, const std::string& user,
                                             const std::string& password) {
        // Opens a new connection for each login, bound to the address in "from", so one machine
        // can appear as several clients.
        RawClient c(port, "127.0.0.1", from);
        c.send(RawClient::post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":[")" + user +
                                                   R"(",")" + password + R"("]})"));
        const std::string answer = c.answer(10s);
        // The second value is the whole response body, not the bare message, which is why callers
        // search it instead of comparing it.
        return {RawClient::statusOf(answer), RawClient::bodyOf(answer)};
    }
};

TEST_P(ThrottleTest, FailedLoginsDelayTheNextOnTheSameName) {
    OwnServer server(dsn(), throttled(3, 1000, 5s));
    const std::string kWrong = "Usuário ou senha inválidos.", kWait = "Muitas tentativas";
    // A name nobody has is throttled as a real one is: the answers do not tell them apart.
    for (const std::string user : {"ana", "ninguem"}) {
        // Nobody has the name "ninguem", so no password is right for it; what matters is that its
        // fourth attempt gets the same waiting message as ana's.
        const std::string right = user == "ana" ? "senha-da-ana" : "x";
        for (int i = 0; i < 3; ++i) {
            const auto [status, body] = login(server.port(), "127.0.0.2", user, "errada");
            EXPECT_EQ(status, 401) << user;
            EXPECT_NE(body.find(kWrong), std::string::npos) << user << ": " << body;
        }
        // The fourth attempt is refused with the same status as a wrong password, 401. Only the
        // text shows that it was the delay that refused it.
        const auto [status, body] = login(server.port(), "127.0.0.2", user, right);
        EXPECT_EQ(status, 401) << user;
        EXPECT_NE(body.find(kWait), std::string::npos) << user << ": " << body;
    }
    // Another name from the same address is not held up by them.
    EXPECT_EQ(login(server.port(), "127.0.0.2", "bruno", "senha-do-bruno").first, 200);
    // Ana's 5 s delay began before this point, so 5.1 s from here is sure to outlast it.
    std::this_thread::sleep_for(5100ms);
    EXPECT_EQ(login(server.port(), "127.0.0.2", "ana", "senha-da-ana").first, 200);
    // The success starts the name afresh.
    const auto [status, body] = login(server.port(), "127.0.0.2", "ana", "errada");
    EXPECT_NE(body.find(kWrong), std::string::npos) << body;
}

TEST_P(ThrottleTest, FailedLoginsDelayTheNextFromTheSameAddress) {
    // The limits are the other way round here: three names fail once each, far from the 1000
    // allowed per name, yet together they use up the 3 allowed per address. Nothing waits for the
    // delay to pass, so it can be a long 60 s.
    OwnServer server(dsn(), throttled(1000, 3, 60s));
    for (const char* user : {"u1", "u2", "u3"}) EXPECT_EQ(login(server.port(), "127.0.0.3", user, "x").first, 401);
    const auto [status, body] = login(server.port(), "127.0.0.3", "ana", "senha-da-ana");
    EXPECT_EQ(status, 401);
    EXPECT_NE(body.find("Muitas tentativas"), std::string::npos) << body;
    // The same name and password get in from another address, so it was the address that was held
    // up and not the name.
    EXPECT_EQ(login(server.port(), "127.0.0.4", "ana", "senha-da-ana").first, 200);
}

TEST_P(SessionTest, TokenIsStoredOnlyAsAHash) {
    const std::string token = login("ana", "senha-da-ana");
    // Looks for the token itself in the hash column; a count of zero means it was not stored as it
    // is.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_SESSAO WHERE DSHASHTOKEN = '%1'")
                         .arg(QString::fromStdString(token))),
              "0");
    // The token still opens a session, so the zero above does not come from a login that failed.
    EXPECT_TRUE(call(token, "GetDtIniFiltro", kPeriod).ok);
}

TEST_P(SessionTest, LogoutEndsTheSessionAndFreesItsLocks) {
    // A session of the test's own: logging out the one ana() keeps would end it for other tests.
    const std::string token = login("ana", "senha-da-ana");
    // Bloq_CapaLote answers with the batch number when the caller gets the lock, and with
    // "Capa_Bloq" when someone else holds it.
    ASSERT_EQ(call(token, "Bloq_CapaLote", R"(["01","0001",true])").result, R"("0001")");
    EXPECT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0001",false])").result, R"("Capa_Bloq")");

    const Reply out = post("/rpc/session", R"({"jsonrpc":"2.0","id":2,"method":"Logout","params":[]})", token);
    ASSERT_TRUE(out.ok) << out.body;
    EXPECT_EQ(call(token, "GetDtIniFiltro", kPeriod).http, 401);
    EXPECT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
}

TEST_P(SessionTest, IdleExpiryEndsTheSessionAndItsLocks) {
    // The UPDATE below picks this session as ana's highest CDSESSAO, and so leaves her other
    // sessions, such as the one ana() keeps, unexpired.
    const std::string token = login("ana", "senha-da-ana");
    ASSERT_EQ(call(token, "Bloq_CapaLote", R"(["01","0002",false])").result, R"("0002")");
    // The deadline lives in the database, as every server over it sees it.
    exec(
        QStringLiteral("UPDATE CTB_SESSAO SET DTEXPIRA = 1 WHERE NMUSUARIO = 'ana' AND DTEXPIRA > 1 "
                       "AND CDSESSAO = (SELECT MAX(CDSESSAO) FROM CTB_SESSAO WHERE NMUSUARIO = 'ana')"));
    // Bruno's call must come before the expired token is used again: the lock has to be free
    // because the deadline has passed, not because the old session was turned away first.
    EXPECT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0002",false])").result, R"("0002")");
    EXPECT_EQ(call(token, "GetDtIniFiltro", kPeriod).http, 401);
}

TEST_P(SessionTest, ChangedPasswordEndsTheUsersSessions) {
    const std::string token = login("bruno", "senha-do-bruno");
    // The password is changed directly in the database, not through a server call, so the running
    // server has to notice it from what is stored.
    users::setPassword(db(), QStringLiteral("bruno"), QStringLiteral("outra"));
    EXPECT_EQ(call(token, "GetDtIniFiltro", kPeriod).http, 401);
    EXPECT_FALSE(
        post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["bruno","senha-do-bruno"]})").ok);
    login("bruno", "outra");
    // Puts the first password back, since other tests log in with it on the same database.
    users::setPassword(db(), QStringLiteral("bruno"), QStringLiteral("senha-do-bruno"));
}

struct EnvelopeCase {
    const char* name;
    // Posted exactly as written, since call() could not produce a body that is broken or lacks
    // parts of the envelope.
    std::string body;
    int code;
};

class EnvelopeTest : public ServerTest {};

TEST_P(EnvelopeTest, MalformedCallsAreErrorsNeverCrashes) {
    const std::vector<EnvelopeCase> cases = {
        {"not JSON", "{\"jsonrpc\":", -32700},
        {"array body", "[1,2]", -32700},
        {"no method", R"({"jsonrpc":"2.0","id":1,"params":[]})", -32600},
        {"unknown method", R"({"jsonrpc":"2.0","id":1,"method":"Apagar","params":[]})", -32601},
        {"too few args", R"({"jsonrpc":"2.0","id":1,"method":"GetPesqLote","params":["01"]})", -32602},
        {"too many args", R"({"jsonrpc":"2.0","id":1,"method":"GetPesqLote","params":["01","1","2"]})", -32602},
        {"number for text", R"({"jsonrpc":"2.0","id":1,"method":"GetPesqLote","params":[1,"0001"]})", -32602},
        {"text for Boolean", R"({"jsonrpc":"2.0","id":1,"method":"Bloq_CapaLote","params":["01","0001","-1"]})",
         -32602},
        {"bad date",
         R"({"jsonrpc":"2.0","id":1,"method":"GetLancLote","params":["01","0001","000001",true,"X","2026-02-30"]})",
         -32602},
        {"params not a list", R"({"jsonrpc":"2.0","id":1,"method":"GetPesqLote","params":{"a":1}})", -32602},
        {"text for packet", R"({"jsonrpc":"2.0","id":1,"method":"SetCapaLote","params":["x"]})", -32602},
        {"packet of another table",
         R"({"jsonrpc":"2.0","id":1,"method":"SetCapaLote","params":[{"table":"LANCLOTE","changes":[]}]})", -32602},
        {"packet without changes", R"({"jsonrpc":"2.0","id":1,"method":"SetLancLote","params":[{"table":"LANCLOTE"}]})",
         -32602},
        {"version 1.0", R"({"jsonrpc":"1.0","id":1,"method":"GetDtIniFiltro","params":["01"]})", -32600},
        {"no version", R"({"id":1,"method":"GetDtIniFiltro","params":["01"]})", -32600},
        {"version as a number", R"({"jsonrpc":2.0,"id":1,"method":"GetDtIniFiltro","params":["01"]})", -32600},
        {"method twice", R"({"jsonrpc":"2.0","id":1,"method":"GetDtIniFiltro","method":"Liberar","params":["01"]})",
         -32600},
        {"field twice in a packet's row",
         R"({"jsonrpc":"2.0","id":1,"method":"SetCapaLote","params":[{"table":"CAPALOTE","changes":[{"op":"insert",)"
         R"("new":{"CDEMPRESA":"01","CDLOTE":"0100","IDLOTE":"D","IDLOTE":"L"}}]}]})",
         -32600},
        {"table twice",
         R"({"jsonrpc":"2.0","id":1,"method":"SetCapaLote","params":[{"table":"CAPALOTE","table":"LANCLOTE","changes":[]}]})",
         -32600},
        {"NUL inside a text", R"({"jsonrpc":"2.0","id":1,"method":"GetPesqLote","params":["01","00\u00001"]})", -32602},
    };
    for (const auto& c : cases) {
        // Sent with a valid session, so that the expected code comes from the envelope or its
        // parameters and not from a refused token.
        const Reply r = post("/rpc/CTB12100.rdmCapaLote", c.body, ana());
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.body;
        EXPECT_FALSE(r.message.empty()) << c.name;
    }
    // The server is still there.
    EXPECT_TRUE(call(ana(), "GetDtIniFiltro", kPeriod).ok);
}

TEST_P(EnvelopeTest, AnswerCarriesTheRequestId) {
    const Reply r =
        post("/rpc/CTB12100.rdmCapaLote",
             R"({"jsonrpc":"2.0","id":"abc-9","method":"getVerificacCusto","params":["0001","0010"]})", ana());
    ASSERT_TRUE(r.ok);
    // The id was sent as text and must come back as text, quotes included, not turned into a
    // number.
    EXPECT_NE(r.body.find(R"("id":"abc-9")"), std::string::npos) << r.body;
    EXPECT_EQ(r.result, "true");
}

TEST_P(EnvelopeTest, UnknownObjectPathIs404) {
    // The token is valid and the envelope well formed, so the 404 can only come from the object's
    // name in the path.
    EXPECT_EQ(
        post("/rpc/Outro.Objeto", R"({"jsonrpc":"2.0","id":1,"method":"GetLote","params":["01","T"]})", ana()).http,
        404);
}

// Runs the suite once per engine. The last argument names each run after its engine instead of by
// index, and GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Engines, SessionTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });
INSTANTIATE_TEST_SUITE_P(Engines, ThrottleTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });
// A TEST_P suite runs only if it is instantiated, so a new fixture needs a line like these of its
// own.
INSTANTIATE_TEST_SUITE_P(Engines, EnvelopeTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
