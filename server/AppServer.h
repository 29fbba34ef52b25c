#pragma once
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/ClientAddress.h"
#include "server/Conference.h"
#include "server/Database.h"
#include "server/Dsn.h"
#include "server/HttpTransport.h"
#include "server/LoginThrottle.h"
#include "server/Rpc.h"

namespace ctb::server {

struct RpcCall;

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8612;              // 0: any free port
    std::string tlsCert, tlsKey;  // PEM files: HTTPS when given (the constructor throws when they cannot serve)
    int idleSeconds = 30 * 60;
    int threads = 32;  // calls served at once, each with a database connection of its own
    size_t maxConnections = 1024;
    size_t maxBodyBytes = size_t(64) << 20;       // a method call's body: the largest change packet
    size_t maxLoginBodyBytes = size_t(64) << 10;  // the session object's
    int64_t maxUploadBytes = int64_t(1) << 30;    // the files one session sends in parts for import
    std::chrono::milliseconds headerDeadline{std::chrono::seconds(10)};
    std::chrono::milliseconds bodyDeadline{std::chrono::seconds(120)};
    std::chrono::milliseconds keepAlive{std::chrono::seconds(120)};
    LoginThrottle::Policy logins;
    TrustedProxies trustedProxies;  // whose X-Forwarded-For names the client
    FILE* log = stderr;             // one line per call; nullptr: silent
    conference::Options conference;
    conference::Observer* conferenceObserver = nullptr;  // told what the answer cache does
};

// The application server object: JSON-RPC over HTTP, sessions, the batch methods.
class AppServer : private HttpService {
public:
    AppServer(const Dsn& dsn, ServeOptions options);
    ~AppServer() override;

    bool bind();  // false when the address cannot be bound
    int port() const { return port_; }
    void run();  // serves until stop(); calls under way are finished first
    void stop();

    // One request, without the transport: what a call over HTTP runs. The answer is whole
    // unless mayStream, when a large result may follow in `rest`.
    HttpAnswer handle(std::string_view path, std::string_view body, std::string_view authorization,
                      std::string_view peer = {}, bool mayStream = false);

private:
    struct CallLog;
    class LoggedStream;

    Admission admit(const HttpHead& head) override;
    HttpAnswer answer(const HttpHead& head, std::string body, const Admission& admission) override;
    HttpAnswer tooLarge(const HttpHead& head, const Admission& admission) override;

    HttpAnswer call(std::string_view path, std::string_view body, std::string_view authorization, std::string_view peer,
                    const Session* known, bool mayStream);
    HttpAnswer dispatch(const MethodTable& table, const RpcCall& c, std::string_view authorization,
                        std::string_view peer, const Session* known, bool mayStream, CallLog& log);
    HttpAnswer failed(CallLog& log, std::string_view id, std::exception_ptr error);
    void logCall(const CallLog& log, const std::string& outcome);

    ConnectionFactory factory_;
    ServeOptions options_;
    LoginThrottle logins_;
    conference::AnswerCache conference_;
    MethodTable sessionMethods_;
    std::unique_ptr<HttpTransport> http_;
    int port_ = 0;
    std::mutex logMutex_;
};

}  // namespace ctb::server
