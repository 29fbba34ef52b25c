// The server's HTTP side against clients that would wear it out: bodies sent before anyone
// knows who sends them, heads and bodies that trickle in, connections that idle or pile up.
#include <httplib.h>
#include <thread>

#include "RawClient.h"
#include "ServerTest.h"

namespace ctb::server::test {
namespace {

using namespace std::chrono_literals;

class TransportTest : public ServerTest {
protected:
    // Limits small enough for a test to reach; a server of the test's own on the shared database.
    static ServeOptions small() {
        ServeOptions o;
        o.port = 0;
        o.log = nullptr;
        o.threads = 4;
        o.maxConnections = 8;
        o.maxBodyBytes = size_t(1) << 20;
        o.headerDeadline = 500ms;
        o.bodyDeadline = 1000ms;
        return o;
    }
    void start(const ServeOptions& o) { server_ = std::make_unique<OwnServer>(dsn(), o); }
    int serverPort() const { return server_->port(); }

    // GetDtIniFiltro with its body padded by blanks to about `size` bytes.
    static std::string paddedCall(size_t size) {
        std::string body = R"({"jsonrpc":"2.0","id":1,"method":"GetDtIniFiltro","params":["01"])";
        if (size > body.size() + 1) body.append(size - body.size() - 1, ' ');
        return body + "}";
    }

    std::unique_ptr<OwnServer> server_;
};

struct HeadCase {
    const char* name;
    std::string path;
    bool withToken;
    uint64_t announced;  // the Content-Length of a body that is never sent
    int status;
    const char* message;  // part of the error's message
};

// The answer comes from the head alone: a body of 100 MB announced and never sent is not
// waited for when the caller has no session, asks for an unknown object or announces more
// than the object takes.
TEST_P(TransportTest, ARequestIsJudgedByItsHeadBeforeItsBodyIsRead) {
    start(small());
    const std::vector<HeadCase> cases = {
        {"no session", "/rpc/CTB12100.rdmCapaLote", false, 100000000, 401, "Sessão inválida"},
        {"login of 100 MB", "/rpc/session", false, 100000000, 413, "o limite é de 64 KB"},
        {"call over the limit", "/rpc/CTB12100.rdmCapaLote", true, 2u << 20, 413, "o limite é de 1 MB"},
        {"unknown object", "/rpc/Outro.Objeto", false, 100000000, 404, "Objeto desconhecido"},
    };
    for (const auto& c : cases) {
        RawClient client(serverPort());
        ASSERT_TRUE(client.connected());
        std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        if (c.withToken) head += "Authorization: Bearer " + ana() + "\r\n";
        head += "Content-Length: " + std::to_string(c.announced) + "\r\n\r\n{";
        ASSERT_TRUE(client.send(head));
        const std::string answer = client.answer(5s);
        EXPECT_EQ(RawClient::statusOf(answer), c.status) << c.name << ": " << answer;
        EXPECT_NE(RawClient::bodyOf(answer).find(c.message), std::string::npos) << c.name << ": " << answer;
    }
}

// Whole bodies: the limits refuse what is over them, with or without a length in the head,
// and take what is under them.
TEST_P(TransportTest, BodiesOverTheirLimitAreRefusedAndBodiesUnderItServed) {
    start(small());
    httplib::Client http("127.0.0.1", serverPort());
    http.set_read_timeout(10);
    const std::string login =
        R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["ana","senha-da-ana"]})" + std::string(100000, ' ');
    auto r = http.Post("/rpc/session", login, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413) << r->body;

    const httplib::Headers auth{{"Authorization", "Bearer " + ana()}};
    r = http.Post("/rpc/CTB12100.rdmCapaLote", auth, paddedCall(900000), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find(R"("result")"), std::string::npos) << r->body.substr(0, 200);

    // Chunked, the body's size shows only while it is read.
    RawClient chunked(serverPort());
    ASSERT_TRUE(
        chunked.send("POST /rpc/CTB12100.rdmCapaLote HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                     "application/json\r\nAuthorization: Bearer " +
                     ana() + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    for (int i = 0; i < 24 && chunked.send(chunk); ++i) {
    }
    const std::string answer = chunked.answer(5s);
    EXPECT_EQ(RawClient::statusOf(answer), 413) << answer;
    EXPECT_NE(answer.find("o limite é de 1 MB"), std::string::npos) << answer;
}

struct TrickleCase {
    const char* name;
    std::string start;  // sent at once
    char drip;          // then one of these every 100 ms
};

// A head and a body each have one deadline for the whole of them: a client that sends a byte
// now and then is cut off at the deadline, not kept as long as it keeps dripping.
TEST_P(TransportTest, ATrickleIsCutOffAtTheDeadline) {
    start(small());
    const std::vector<TrickleCase> cases = {
        {"head", "POST /rpc/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: ", 'x'},
        {"body",
         "POST /rpc/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
         "5000\r\n\r\n",
         ' '},
    };
    for (const auto& c : cases) {
        RawClient client(serverPort());
        ASSERT_TRUE(client.send(c.start));
        bool cut = false;
        for (int i = 0; i < 60 && !cut; ++i) {  // 6 s of dripping at most
            cut = !client.send(std::string_view(&c.drip, 1)) || client.closedWithin(100ms);
        }
        EXPECT_TRUE(cut) << c.name << " still open after 6 s";
    }
}

// Connections that are only half through their head hold every place: the next client is
// told so at once instead of waiting. Once they are gone, clients are served again.
TEST_P(TransportTest, PastTheConnectionLimitANewcomerIsRefusedAtOnce) {
    ServeOptions o = small();
    o.headerDeadline = 30s;
    start(o);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (size_t i = 0; i < o.maxConnections; ++i) {
        slow.push_back(std::make_unique<RawClient>(serverPort()));
        ASSERT_TRUE(slow.back()->send("POST /rpc/session HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    std::this_thread::sleep_for(200ms);  // all of them accepted
    RawClient late(serverPort());
    ASSERT_TRUE(
        late.send(RawClient::post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Logout","params":[]})")));
    const std::string answer = late.answer(3s);
    EXPECT_EQ(RawClient::statusOf(answer), 503) << answer;
    EXPECT_NE(answer.find("Servidor ocupado"), std::string::npos) << answer;

    slow.clear();
    std::this_thread::sleep_for(200ms);
    RawClient next(serverPort());
    ASSERT_TRUE(next.send(RawClient::post("/rpc/CTB12100.rdmCapaLote", paddedCall(0), ana())));
    EXPECT_EQ(next.status(5s), 200);
}

// Idle keep-alive connections, and connections that never sent a byte, make room for a
// client with a call: the longest idle one is closed.
TEST_P(TransportTest, IdleConnectionsMakeRoomForAClientWithACall) {
    const ServeOptions o = small();
    start(o);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (size_t i = 0; i < o.maxConnections; ++i) {
        idle.push_back(std::make_unique<RawClient>(serverPort()));
        if (i % 2 == 0) {  // one call answered, then idle on the open connection
            ASSERT_TRUE(idle.back()->send(RawClient::post("/rpc/CTB12100.rdmCapaLote", paddedCall(0), ana())));
            ASSERT_EQ(idle.back()->status(5s), 200);
        }
        std::this_thread::sleep_for(20ms);
    }
    RawClient caller(serverPort());
    ASSERT_TRUE(caller.send(RawClient::post("/rpc/CTB12100.rdmCapaLote", paddedCall(0), ana())));
    EXPECT_EQ(caller.status(5s), 200);
    EXPECT_TRUE(idle.front()->closedWithin(2s)) << "the longest idle connection was kept";
}

INSTANTIATE_TEST_SUITE_P(Engines, TransportTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

}  // namespace
}  // namespace ctb::server::test
