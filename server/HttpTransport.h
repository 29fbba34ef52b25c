#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/Sessions.h"

namespace ctb::server {

// The rest of an answer that goes out while it is produced.
class AnswerStream {
public:
    virtual ~AnswerStream() = default;
    // The next part, valid until the call after the next one; last is set with the part that
    // completes the answer. A throw ends the answer unfinished (the connection is closed without its end).
    virtual std::string_view next(bool& last) = 0;
    // The client went away, or could not take the answer in time, before its end.
    virtual void abandoned() = 0;
};

struct HttpAnswer {
    int status = 200;
    std::string body;  // the whole answer, or the beginning of a streamed one
    std::unique_ptr<AnswerStream> rest;
};

// What the transport knows of a request before its body is read.
struct HttpHead {
    bool post = true;
    std::string path;
    std::string authorization;
    std::string peer;          // the client's address
    std::string forwardedFor;  // every X-Forwarded-For line, joined with commas
    std::optional<uint64_t> contentLength;
};

// The service's answer to a head: a refusal, sent at once with the body left unread, or the
// size the body may have and what the service wants to keep for the call.
struct Admission {
    std::optional<HttpAnswer> refusal;
    size_t bodyLimit = 0;
    std::optional<Session> session;
};

class HttpService {
public:
    virtual ~HttpService() = default;
    // Both run on a worker thread, which may block on the database.
    virtual Admission admit(const HttpHead& head) = 0;
    virtual HttpAnswer answer(const HttpHead& head, std::string body, const Admission& admission) = 0;
    // A body that outgrew its limit while it was read (one without a length in its head).
    virtual HttpAnswer tooLarge(const HttpHead& head, const Admission& admission) = 0;
};

struct HttpLimits {
    int workers = 32;              // calls run at once, each on its own thread (and database connection)
    size_t maxConnections = 1024;  // beyond it an idle connection is closed, or the newcomer gets 503
    std::chrono::milliseconds headerDeadline{std::chrono::seconds(10)};  // for a whole head
    std::chrono::milliseconds bodyDeadline{std::chrono::seconds(120)};   // for a whole body
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(120)};    // between requests
    std::chrono::milliseconds sendDeadline{std::chrono::seconds(120)};   // for each part of an answer
};

// HTTP/1.1 with keep-alive over one event loop, in the clear or over TLS: no connection holds a
// thread while it waits or sends slowly; calls run on a pool of workers. The loop runs on the
// thread that calls run().
class HttpTransport {
public:
    // busyBody answers a newcomer past the connection limit; plainBody, over TLS, a client that
    // speaks plain HTTP.
    HttpTransport(HttpService& service, HttpLimits limits, std::string busyBody, std::string plainBody = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // HTTPS (TLS 1.2 or newer) with a certificate chain and its key, PEM files; before bind().
    // Throws std::runtime_error with the reason the pair cannot serve; returns a warning for
    // the operator (a certificate expired or about to), or nothing.
    std::string useTls(const std::string& certFile, const std::string& keyFile);

    // host is an address ("127.0.0.1", "::1") or a name; port 0 takes any free one. The bound
    // port, or 0 when the address cannot be bound.
    int bind(const std::string& host, int port);
    void run();  // until stop()
    // Ends listening and the connections that wait or are still sending their request; the
    // calls under way are finished and answered first. Returns when run() has returned.
    void stop();

    class Impl;

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace ctb::server
