// Stopping the server: calls under way finish, and a client idling on a keep-alive connection
// does not hold the stop until its keep-alive timeout.
#include "ServerTest.h"

#include <chrono>
#include <future>
#include <httplib.h>
#include <thread>

namespace ctb::server::test {
namespace {

using ShutdownTest = ServerTest;
using Clock = std::chrono::steady_clock;

TEST_P(ShutdownTest, IdleKeepAliveClientsDoNotHoldTheStop) {
    ServeOptions o;
    o.port = 0;
    o.log = nullptr;
    o.threads = 4;
    AppServer server(dsn(), o);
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

INSTANTIATE_TEST_SUITE_P(Engines, ShutdownTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

}  // namespace
}  // namespace ctb::server::test
