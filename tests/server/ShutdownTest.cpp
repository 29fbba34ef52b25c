// Stopping the server: calls under way finish and their answers reach the client, and a client
// idling on a keep-alive connection does not hold the stop until its keep-alive timeout.
#include "ServerTest.h"

#include <chrono>
#include <future>
#include <QSqlQuery>
#include <httplib.h>
#include <thread>

namespace ctb::server::test {
namespace {

using ShutdownTest = ServerTest;
using Clock = std::chrono::steady_clock;

// A server of the test's own on the shared database: any free port, no log.
ServeOptions quietOptions() {
    ServeOptions o;
    o.port = 0;
    o.log = nullptr;
    o.threads = 4;
    return o;
}

TEST_P(ShutdownTest, IdleKeepAliveClientsDoNotHoldTheStop) {
    AppServer server(dsn(), quietOptions());
    ASSERT_TRUE(server.bind());
    auto running = std::async(std::launch::async, [&] { server.run(); });

    // Two clients, each left idle on its open connection after one answered call.
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        c->set_keep_alive(true);
        auto r = c->Post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["ana","errada"]})",
                         "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 401);
        clients.push_back(std::move(c));
    }

    const auto t0 = Clock::now();
    server.stop();
    const bool stopped = running.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_TRUE(stopped) << "run() still going " << seconds << " s after stop()";
    running.wait();  // before the server goes away, however long it takes
    EXPECT_LT(seconds, 2.0);

    // The idle connections were closed, not left open on a server that is gone.
    auto r = clients[0]->Post("/rpc/session", "{}", "application/json");
    EXPECT_FALSE(r);
}

// A stop that comes before the serving loop has started is not lost (the test fixture's servers
// stop right after they start when a test makes no call).
TEST_P(ShutdownTest, AStopRightAfterTheStartEndsTheServer) {
    for (int i = 0; i < 30; ++i) {
        AppServer server(dsn(), quietOptions());
        ASSERT_TRUE(server.bind());
        auto running = std::async(std::launch::async, [&] { server.run(); });
        server.stop();
        const bool stopped = running.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        ASSERT_TRUE(stopped) << "run() still going 3 s after stop(), round " << i;
    }
}

// A call held up by another connection's lock is under way when the stop comes: the stop waits
// for it, and its answer is written before the connection is closed.
TEST_P(ShutdownTest, ACallUnderWayIsAnsweredBeforeTheServerStops) {
    const std::string token = ana();
    AppServer server(dsn(), quietOptions());
    ASSERT_TRUE(server.bind());
    auto running = std::async(std::launch::async, [&] { server.run(); });

    QSqlQuery hold(db().db());
    ASSERT_TRUE(hold.exec(GetParam() == Engine::Sqlite ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN")));
    if (GetParam() == Engine::Postgres) {
        ASSERT_TRUE(hold.exec(QStringLiteral("LOCK TABLE CTB_BLOQLOTE IN ACCESS EXCLUSIVE MODE")));
    }

    auto answer = std::async(std::launch::async, [&] {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(30);
        return c.Post("/rpc/CTB12100.rdmCapaLote", {{"Authorization", "Bearer " + token}},
                      R"({"jsonrpc":"2.0","id":7,"method":"Bloq_CapaLote","params":["01","0001",true]})",
                      "application/json");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto stopping = std::async(std::launch::async, [&] { server.stop(); });
    EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the stop did not wait for the call under way";
    ASSERT_TRUE(hold.exec(QStringLiteral("ROLLBACK")));

    auto r = answer.get();
    ASSERT_TRUE(r) << "the call under way got no answer";
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find(R"("id":7,"result":)"), std::string::npos) << r->body;
    stopping.wait();
    EXPECT_EQ(running.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    running.wait();
}

INSTANTIATE_TEST_SUITE_P(Engines, ShutdownTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

}  // namespace
}  // namespace ctb::server::test
