#pragma once
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/Database.h"
#include "server/Dsn.h"

namespace httplib {
class Server;
}

namespace ctb::server {

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8612;          // 0: any free port
    int idleSeconds = 30 * 60;
    int threads = 96;         // each keep-alive client holds one while connected
    FILE* log = stderr;       // one line per call; nullptr: silent
};

struct HttpAnswer {
    int status = 200;
    std::string body;
};

// The application server object: JSON-RPC over HTTP, sessions, the batch methods.
class AppServer {
public:
    AppServer(const Dsn& dsn, ServeOptions options);
    ~AppServer();

    bool bind();          // false when the address cannot be bound
    int port() const { return port_; }
    void run();           // serves until stop(); calls under way are finished first
    void stop();

    // One request, without the transport: what the HTTP handler does.
    HttpAnswer handle(std::string_view path, std::string_view body, std::string_view authorization);

private:
    void logCall(const QString& user, std::string_view method, double ms, const std::string& outcome);

    class Http;
    ConnectionFactory factory_;
    ServeOptions options_;
    std::unique_ptr<Http> http_;
    int port_ = 0;
    // A stop that comes before run() has started listening must not be lost.
    std::atomic<bool> runCalled_{false}, runEnded_{false}, stopping_{false};
    std::mutex logMutex_;
};

}  // namespace ctb::server
