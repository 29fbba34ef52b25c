// Behind a reverse proxy: the client a trusted proxy names in X-Forwarded-For is the one the
// login throttle and the session go by; from any other peer the header changes nothing.
#include <chrono>

#include "RawClient.h"
#include "ServerProcess.h"
#include "ServerTest.h"

namespace ctb::server::test {
namespace {

using namespace std::chrono_literals;

const std::string kWait = "Muitas tentativas";

class TrustedProxyTest : public ServerTest {
protected:
    // Two failures of an address are free, the third attempt waits a minute; names are not held up.
    static ServeOptions throttled(const std::vector<std::string>& proxies) {
        ServeOptions o;
        o.log = nullptr;
        o.logins.userFree = 1000;
        o.logins.addressFree = 2;
        o.logins.firstDelay = 60s;
        for (const auto& p : proxies) EXPECT_TRUE(o.trustedProxies.add(p)) << p;
        return o;
    }
    // One login from a loopback address, with X-Forwarded-For when given: status and body.
    static std::pair<int, std::string> login(int port, const std::string& from, const std::string& forwardedFor,
                                             const std::string& user, const std::string& password) {
        RawClient c(port, "127.0.0.1", from);
        c.send(RawClient::post(
            "/rpc/session",
            R"({"jsonrpc":"2.0","id":1,"method":"Login","params":[")" + user + R"(",")" + password + R"("]})", {},
            forwardedFor.empty() ? std::string() : "X-Forwarded-For: " + forwardedFor + "\r\n"));
        const std::string answer = c.answer(10s);
        return {RawClient::statusOf(answer), RawClient::bodyOf(answer)};
    }
    // Two wrong guesses under one X-Forwarded-For, then the right password under another:
    // whether that last login was held back.
    bool heldBack(int port, const std::string& from, const std::string& guessedAs, const std::string& loginAs) {
        for (const char* user : {"u1", "u2"}) EXPECT_EQ(login(port, from, guessedAs, user, "x").first, 401);
        const auto [status, body] = login(port, from, loginAs, "ana", "senha-da-ana");
        EXPECT_EQ(status == 200, body.find(kWait) == std::string::npos) << body;
        return status != 200;
    }
    std::string lastSessionAddress() {
        return scalar(QStringLiteral("SELECT DSENDERECO FROM CTB_SESSAO ORDER BY CDSESSAO DESC LIMIT 1"));
    }
};

TEST_P(TrustedProxyTest, ClientsForwardedByATrustedProxyAreThrottledApart) {
    const struct {
        const char* what;
        std::string guessedAs, loginAs;
        bool held;
    } cases[] = {
        {"the same client", "10.0.0.1", "10.0.0.1", true},
        {"another client", "10.0.0.1", "10.0.0.2", false},
        // The proxy appends the address it saw; what came before is the client's word.
        {"a client naming the guesser first", "10.0.0.3", "10.0.0.3, 10.0.0.4", false},
        {"the guesser naming another client first", "10.0.0.5", "10.0.0.6,10.0.0.5", true},
        {"the same client, as an IPv4-mapped address", "10.0.0.7", "::ffff:10.0.0.7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh guesser for each case; the proxy itself is never throttled.
        OwnServer server(dsn(), throttled({"127.0.0.2", "::1"}));
        EXPECT_EQ(heldBack(server.port(), "127.0.0.2", c.guessedAs, c.loginAs), c.held);
    }
    OwnServer server(dsn(), throttled({"127.0.0.2"}));
    ASSERT_EQ(login(server.port(), "127.0.0.2", "192.0.2.10", "ana", "senha-da-ana").first, 200);
    EXPECT_EQ(lastSessionAddress(), "192.0.2.10");
}

TEST_P(TrustedProxyTest, FromAnyOtherPeerOrWithoutTheOptionTheHeaderChangesNothing) {
    for (const bool withOption : {true, false}) {
        SCOPED_TRACE(withOption ? "another peer than the proxy" : "no trusted proxy");
        OwnServer server(dsn(),
                         throttled(withOption ? std::vector<std::string>{"127.0.0.2"} : std::vector<std::string>{}));
        EXPECT_TRUE(heldBack(server.port(), "127.0.0.3", "10.0.0.1", "10.0.0.2"));
        ASSERT_EQ(login(server.port(), "127.0.0.4", "10.0.0.9", "ana", "senha-da-ana").first, 200);
        EXPECT_EQ(lastSessionAddress(), "127.0.0.4");
    }
    // A trusted proxy that forwards no address, or no address at all, is taken for the client.
    OwnServer server(dsn(), throttled({"127.0.0.2"}));
    for (const char* header : {"", "unknown", "10.0.0.1, not-an-address"}) {
        ASSERT_EQ(login(server.port(), "127.0.0.2", header, "ana", "senha-da-ana").first, 200) << header;
        EXPECT_EQ(lastSessionAddress(), "127.0.0.2") << header;
    }
}

TEST_P(TrustedProxyTest, ServeTakesTheProxiesFromItsCommandLine) {
    ServerProcess server(dsnArgument().toStdString(), {"--trusted-proxy", "127.0.0.5", "--trusted-proxy", "::1"});
    ASSERT_EQ(login(server.port(), "127.0.0.5", "203.0.113.9", "ana", "senha-da-ana").first, 200);
    EXPECT_EQ(lastSessionAddress(), "203.0.113.9");
    ASSERT_EQ(login(server.port(), "127.0.0.6", "203.0.113.9", "ana", "senha-da-ana").first, 200);
    EXPECT_EQ(lastSessionAddress(), "127.0.0.6");

    const CommandRun named = runServerCommand({QStringLiteral("serve"), QStringLiteral("--db"), dsnArgument(),
                                               QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                               QStringLiteral("--trusted-proxy"), QStringLiteral("proxy.example")});
    EXPECT_EQ(named.exit, 2);
    EXPECT_NE(named.err.find("--trusted-proxy proxy.example: not an IP address"), std::string::npos) << named.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, TrustedProxyTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
