#include "server/HttpTransport.h"

#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <deque>
#include <limits>
#include <list>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "server/TlsCredentials.h"

namespace ctb::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr size_t kHeaderLimit = 16 * 1024;
// A refused client may still be sending: its bytes are read and dropped for a moment, since
// closing with unread bytes resets the connection and the client would lose the answer.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr size_t kMaxRefusing = 256;  // beyond it a newcomer over the limit is closed unanswered
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr unsigned char kTlsHandshakeRecord = 0x16;  // the first byte of every TLS client's hello

// Each connection is an open file: the soft limit goes up to the hard one, and the connection
// limit stays below it (with room for the database connections and the rest), so that a
// newcomer past it is answered instead of left in the backlog by a failing accept.
size_t fitFileLimit(size_t connections) {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return connections;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
        getrlimit(RLIMIT_NOFILE, &r);
    }
    constexpr rlim_t kReserved = 256;
    if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur > connections + kReserved) return connections;
    return std::max<size_t>(16, size_t(r.rlim_cur > kReserved ? r.rlim_cur - kReserved : 0));
}

class WorkerPool {
public:
    explicit WorkerPool(int n) {
        for (int i = 0; i < std::max(1, n); ++i) threads_.emplace_back([this] { loop(); });
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void loop() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return done_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

HttpAnswer internalError() {
    return {500, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Erro interno do servidor."}})",
            nullptr};
}

// What the loop keeps of every connection, whatever its stream.
class Conn {
public:
    explicit Conn(HttpTransport::Impl& t);
    virtual ~Conn();
    // Pending operations end with an error, and the connection with them.
    virtual void close() = 0;
    virtual void stopping() = 0;

protected:
    void enterIdle();
    void leaveIdle();
    HttpTransport::Impl& t_;

private:
    bool inIdle_ = false;
    std::list<Conn*>::iterator idlePos_;
};

std::string refusalAnswer(std::string_view status, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace

// Everything below runs on the loop's thread, except what the workers are given.
class HttpTransport::Impl {
public:
    Impl(HttpService& service, HttpLimits limits, std::string busyBody, std::string plainBody)
        : service(service), limits(limits) {
        busy = refusalAnswer("503 Service Unavailable\r\nRetry-After: 1", busyBody);
        plainRefusal = refusalAnswer("400 Bad Request", plainBody);
        this->limits.maxConnections = fitFileLimit(limits.maxConnections);
        pool = std::make_unique<WorkerPool>(limits.workers);
    }

    void accept();
    void take(tcp::socket socket);
    template <class Stream>
    void refuseBusy(tcp::socket socket);
    void beginStop();
    void maybeFinish() {
        if (stopping && conns.empty() && refusing == 0) guard.reset();
    }

    HttpService& service;
    HttpLimits limits;
    std::string busy, plainRefusal;
    std::unique_ptr<net::ssl::context> tls;  // set: every connection speaks HTTPS
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptPause{ioc};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> guard;
    std::unique_ptr<WorkerPool> pool;
    std::unordered_set<Conn*> conns;
    std::list<Conn*> idle;  // the longest idle first
    size_t refusing = 0;
    bool stopping = false;
    std::array<char, 65536> discard{};

    std::mutex runMutex;
    std::condition_variable runChanged;
    bool running = false, finished = false, stopAsked = false;
};

using Impl = HttpTransport::Impl;

namespace {

Conn::Conn(Impl& t) : t_(t) { t_.conns.insert(this); }

Conn::~Conn() {
    leaveIdle();
    t_.conns.erase(this);
    t_.maybeFinish();
}

void Conn::enterIdle() {
    if (inIdle_) return;
    idlePos_ = t_.idle.insert(t_.idle.end(), this);
    inIdle_ = true;
}

void Conn::leaveIdle() {
    if (!inIdle_) return;
    t_.idle.erase(idlePos_);
    inIdle_ = false;
}

template <class Stream>
Stream openStream(Impl& t, tcp::socket socket);
template <>
PlainStream openStream(Impl&, tcp::socket socket) {
    return PlainStream(std::move(socket));
}
template <>
TlsStream openStream(Impl& t, tcp::socket socket) {
    return TlsStream(std::move(socket), *t.tls);
}

template <class Stream>
constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

// One client's connection over a plain or a TLS stream. Deadlines are kept by the TCP layer
// under it, so that they bound the TLS records and handshake as well as the HTTP they carry.
template <class Stream>
class ConnOver : public Conn, public std::enable_shared_from_this<ConnOver<Stream>> {
public:
    ConnOver(Impl& t, tcp::socket socket) : Conn(t), stream_(openStream<Stream>(t, std::move(socket))) {
        error_code ec;
        peer_ = raw().socket().remote_endpoint(ec).address().to_string();
    }

    void start() {
        if constexpr (kTls<Stream>) handshake();
        else waitForRequest();
    }

    void close() override {
        leaveIdle();
        error_code ec;
        raw().socket().shutdown(tcp::socket::shutdown_both, ec);
        raw().close();
    }

    void stopping() override {
        switch (state_) {
        case State::Handshake:
        case State::Idle:
        case State::Head:
        case State::Body:
        case State::Lingering:
            close();
            break;
        case State::Admitting:
        case State::Working:
        case State::Sending:
            keepAlive_ = false;
            break;
        }
    }

private:
    enum class State { Handshake, Idle, Head, Admitting, Body, Working, Sending, Lingering };

    using std::enable_shared_from_this<ConnOver>::shared_from_this;
    beast::tcp_stream& raw() { return beast::get_lowest_layer(stream_); }

    // The handshake has the head's deadline: a client that starts one and never ends it is
    // dropped as a slow head is. A client that speaks plain HTTP is told to use HTTPS instead.
    void handshake() {
        state_ = State::Handshake;
        raw().expires_after(t_.limits.headerDeadline);
        raw().async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            if (static_cast<const unsigned char*>(self->buffer_.data().data())[0] != kTlsHandshakeRecord)
                return self->refusePlain();
            self->stream_.async_handshake(net::ssl::stream_base::server, self->buffer_.data(),
                                          [self](error_code e, size_t used) {
                                              if (e) return self->close();
                                              self->buffer_.consume(used);
                                              self->waitForRequest();
                                          });
        });
    }

    void refusePlain() {
        state_ = State::Sending;
        buffer_.clear();
        raw().expires_after(t_.limits.sendDeadline);
        net::async_write(raw(), net::buffer(t_.plainRefusal), [self = shared_from_this()](error_code ec, size_t) {
            if (ec) return self->close();
            self->linger();
        });
    }

    void waitForRequest() {
        state_ = State::Idle;
        if (t_.stopping) return close();
        if (buffer_.size() > 0) return readHead();
        enterIdle();
        raw().expires_after(t_.limits.idleTimeout);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, size_t n) {
            if (ec) return;
            self->buffer_.commit(n);
            self->readHead();
        });
    }

    // From the head's first byte on, the whole head has one deadline, however it trickles in.
    void readHead() {
        leaveIdle();
        state_ = State::Head;
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // The service sets the real limit once it has seen the head. (An empty limit reads as
        // zero in this version of the parser.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        raw().expires_after(t_.limits.headerDeadline);
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
            if (ec) return self->close();
            self->onHead();
        });
    }

    void onHead() {
        auto& req = parser_->get();
        head_ = HttpHead{};
        head_.post = req.method() == http::verb::post;
        const auto target = req.target();
        head_.path = std::string(target.substr(0, target.find('?')));
        head_.authorization = std::string(req[http::field::authorization]);
        head_.peer = peer_;
        for (auto [f, end] = req.equal_range("X-Forwarded-For"); f != end; ++f)
            head_.forwardedFor += (head_.forwardedFor.empty() ? "" : ",") + std::string(f->value());
        if (const auto n = parser_->content_length()) head_.contentLength = *n;
        keepAlive_ = req.keep_alive();
        expectContinue_ = beast::iequals(req[http::field::expect], "100-continue");
        state_ = State::Admitting;
        raw().expires_never();
        t_.pool->post([self = shared_from_this()]() mutable {
            auto admission = std::make_shared<Admission>();
            try {
                *admission = self->t_.service.admit(self->head_);
            } catch (...) {
                admission->refusal = internalError();
            }
            Impl& t = self->t_;
            net::post(t.ioc, [self = std::move(self), admission] { self->onAdmitted(std::move(*admission)); });
        });
    }

    void onAdmitted(Admission a) {
        if (t_.stopping) return close();
        admission_ = std::move(a);
        if (admission_.refusal) return send(std::move(*admission_.refusal), true);
        if (head_.contentLength && *head_.contentLength > admission_.bodyLimit) return tooLarge();
        parser_->body_limit(admission_.bodyLimit);
        if (parser_->is_done()) return onBody();
        if (!expectContinue_) return readBody();
        raw().expires_after(t_.limits.sendDeadline);
        net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                         [self = shared_from_this()](error_code ec, size_t) {
                             if (ec) return self->close();
                             self->readBody();
                         });
    }

    void readBody() {
        state_ = State::Body;
        raw().expires_after(t_.limits.bodyDeadline);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
            if (ec == http::error::body_limit) return self->tooLarge();
            if (ec) return self->close();
            self->onBody();
        });
    }

    void tooLarge() {
        state_ = State::Working;
        raw().expires_never();
        t_.pool->post([self = shared_from_this()]() mutable {
            auto answer = std::make_shared<HttpAnswer>();
            try {
                *answer = self->t_.service.tooLarge(self->head_, self->admission_);
            } catch (...) {
                *answer = internalError();
            }
            Impl& t = self->t_;
            net::post(t.ioc, [self = std::move(self), answer] { self->send(std::move(*answer), true); });
        });
    }

    void onBody() {
        state_ = State::Working;
        raw().expires_never();
        auto body = std::make_shared<std::string>(std::move(parser_->get().body()));
        parser_.reset();
        t_.pool->post([self = shared_from_this(), body]() mutable { self->work(std::move(*body), std::move(self)); });
    }

    // On a worker.
    void work(std::string body, std::shared_ptr<ConnOver> self) {
        auto answer = std::make_shared<HttpAnswer>();
        try {
            *answer = t_.service.answer(head_, std::move(body), admission_);
        } catch (...) {
            *answer = internalError();
        }
        admission_ = Admission{};
        if (answer->rest) return streamAnswer(std::move(*answer), std::move(self));
        net::post(t_.ioc, [self = std::move(self), answer] { self->send(std::move(*answer), false); });
    }

    // Runs op on the loop and waits for the outcome it reports.
    bool onLoop(const std::function<void(std::function<void(bool)>)>& op) {
        std::mutex m;
        std::condition_variable reported;
        std::optional<bool> outcome;
        net::post(t_.ioc, [&] {
            op([&](bool ok) {
                std::lock_guard lock(m);
                outcome = ok;
                reported.notify_one();
            });
        });
        std::unique_lock lock(m);
        reported.wait(lock, [&] { return outcome.has_value(); });
        return *outcome;
    }

    // On the worker that made the answer, whose database connection the stream reads: while one
    // part is being written the next is produced, so the engine, this server and the client
    // work at once instead of in turn.
    void streamAnswer(HttpAnswer a, std::shared_ptr<ConnOver> self) {
        std::unique_ptr<AnswerStream> rest = std::move(a.rest);
        http::response<http::empty_body> res;
        http::response_serializer<http::empty_body> serializer(res);
        bool sent = onLoop([&](std::function<void(bool)> done) {
            state_ = State::Sending;
            res.result(unsigned(a.status));
            res.version(11);
            res.set(http::field::content_type, "application/json; charset=utf-8");
            res.chunked(true);
            res.keep_alive(keepAlive_ && !t_.stopping);
            raw().expires_after(t_.limits.sendDeadline);
            http::async_write_header(stream_, serializer, [done](error_code ec, size_t) { done(!ec); });
        });
        // One chunk at most is on its way; waitWritten() tells how it went.
        std::mutex m;
        std::condition_variable written;
        std::optional<bool> outcome = true;
        auto startChunk = [&](std::string_view part) {
            outcome.reset();
            net::post(t_.ioc, [&, part] {
                raw().expires_after(t_.limits.sendDeadline);
                net::async_write(stream_, http::make_chunk(net::buffer(part.data(), part.size())),
                                 [&](error_code ec, size_t) {
                                     std::lock_guard lock(m);
                                     outcome = !ec;
                                     written.notify_one();
                                 });
            });
        };
        auto waitWritten = [&] {
            std::unique_lock lock(m);
            written.wait(lock, [&] { return outcome.has_value(); });
            return *outcome;
        };
        if (sent) startChunk(a.body);
        bool last = false, failed = false;
        while (sent && !last && !failed) {
            std::string_view part;
            try {
                part = rest->next(last);
            } catch (...) {
                failed = true;
            }
            sent = waitWritten();  // nothing is on its way past this line
            if (sent && !failed && !part.empty()) startChunk(part);
        }
        if (sent) sent = waitWritten();
        if (!sent) rest->abandoned();
        const bool whole =
            sent && last && !failed && onLoop([&](std::function<void(bool)> done) {
                raw().expires_after(t_.limits.sendDeadline);
                net::async_write(stream_, http::make_chunk_last(), [done](error_code ec, size_t) { done(!ec); });
            });
        rest.reset();
        const bool keep = whole && res.keep_alive();
        net::post(t_.ioc, [self = std::move(self), keep] {
            if (!keep) return self->close();
            self->waitForRequest();
        });
    }

    // bodyUnread: the request's body was not read, so the connection ends after the answer.
    void send(HttpAnswer a, bool bodyUnread) {
        state_ = State::Sending;
        auto res = std::make_shared<http::response<http::string_body>>();
        res->result(unsigned(a.status));
        res->version(11);
        res->set(http::field::content_type, "application/json; charset=utf-8");
        res->keep_alive(keepAlive_ && !bodyUnread && !t_.stopping);
        res->body() = std::move(a.body);
        res->prepare_payload();
        raw().expires_after(t_.limits.sendDeadline);
        http::async_write(stream_, *res, [self = shared_from_this(), res, bodyUnread](error_code ec, size_t) {
            if (ec) return self->close();
            if (bodyUnread) return self->linger();
            if (!res->keep_alive()) return self->close();
            self->waitForRequest();
        });
    }

    void linger() {
        state_ = State::Lingering;
        if (t_.stopping) return close();
        error_code ec;
        raw().socket().shutdown(tcp::socket::shutdown_send, ec);
        raw().expires_after(kLinger);
        drain();
    }
    // Below TLS: the bytes are dropped unread, so there is nothing to decrypt.
    void drain() {
        raw().async_read_some(net::buffer(t_.discard), [self = shared_from_this()](error_code ec, size_t) {
            if (ec) return self->close();
            self->drain();
        });
    }

    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string peer_;
    HttpHead head_;
    Admission admission_;
    State state_ = State::Idle;
    bool keepAlive_ = true, expectContinue_ = false;
};

}  // namespace

void Impl::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (stopping || ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of files, most likely: try again shortly instead of spinning.
            acceptPause.expires_after(std::chrono::milliseconds(50));
            acceptPause.async_wait([this](error_code e) {
                if (!e && !stopping) accept();
            });
            return;
        }
        take(std::move(socket));
        accept();
    });
}

void Impl::take(tcp::socket socket) {
    if (conns.size() >= limits.maxConnections) {
        if (idle.empty())
            return tls ? refuseBusy<TlsStream>(std::move(socket)) : refuseBusy<PlainStream>(std::move(socket));
        idle.front()->close();  // the longest idle makes room
    }
    error_code ec;
    socket.set_option(tcp::no_delay(true), ec);  // small answers go out at once
    if (tls) std::make_shared<ConnOver<TlsStream>>(*this, std::move(socket))->start();
    else std::make_shared<ConnOver<PlainStream>>(*this, std::move(socket))->start();
}

// Over TLS the refusal needs a handshake first; the same short deadline bounds the whole of it.
template <class Stream>
void Impl::refuseBusy(tcp::socket socket) {
    if (refusing >= kMaxRefusing) return;
    ++refusing;
    struct Refused {
        Stream stream;
        Refused(Impl& t, tcp::socket s) : stream(openStream<Stream>(t, std::move(s))) {}
        beast::tcp_stream& raw() { return beast::get_lowest_layer(stream); }
    };
    auto r = std::make_shared<Refused>(*this, std::move(socket));
    auto finish = [this, r] {
        r->raw().close();
        --refusing;
        maybeFinish();
    };
    auto refuse = [this, r, finish] {
        net::async_write(r->stream, net::buffer(busy), [this, r, finish](error_code ec, size_t) {
            if (ec || stopping) return finish();
            error_code ignored;
            r->raw().socket().shutdown(tcp::socket::shutdown_send, ignored);
            auto drain = std::make_shared<std::function<void()>>();
            *drain = [this, r, finish, drain] {
                r->raw().async_read_some(net::buffer(discard), [finish, drain](error_code e, size_t) {
                    if (e) {
                        finish();
                        *drain = nullptr;
                        return;
                    }
                    (*drain)();
                });
            };
            (*drain)();
        });
    };
    r->raw().expires_after(kLinger);
    if constexpr (kTls<Stream>) {
        r->stream.async_handshake(net::ssl::stream_base::server, [refuse, finish](error_code ec) {
            if (ec) return finish();
            refuse();
        });
    } else {
        refuse();
    }
}

void Impl::beginStop() {
    if (stopping) return;
    stopping = true;
    error_code ec;
    acceptor.close(ec);
    acceptPause.cancel();
    const std::vector<Conn*> open(conns.begin(), conns.end());
    for (Conn* c : open) c->stopping();
    maybeFinish();
}

HttpTransport::HttpTransport(HttpService& service, HttpLimits limits, std::string busyBody, std::string plainBody)
    : d_(std::make_unique<Impl>(service, limits, std::move(busyBody), std::move(plainBody))) {}

HttpTransport::~HttpTransport() {
    stop();
    d_->pool.reset();
    error_code ec;
    d_->acceptor.close(ec);
}

std::string HttpTransport::useTls(const std::string& certFile, const std::string& keyFile) {
    auto ctx = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    SSL_CTX* native = ctx->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    // A client's renegotiation would make the server redo a handshake's work at its call.
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (const std::string why = loadTlsCredentials(native, certFile, keyFile); !why.empty())
        throw std::runtime_error(why);
    std::string warning = tlsCertificateWarning(native, certFile);
    d_->tls = std::move(ctx);
    return warning;
}

int HttpTransport::bind(const std::string& host, int port) {
    error_code ec;
    net::ip::address address = net::ip::make_address(host, ec);
    if (ec) {
        tcp::resolver resolver(d_->ioc);
        const auto found = resolver.resolve(host, std::to_string(port), ec);
        if (ec || found.empty()) return 0;
        address = found.begin()->endpoint().address();
    }
    const tcp::endpoint at(address, static_cast<unsigned short>(port));
    auto& a = d_->acceptor;
    a.open(at.protocol(), ec);
    if (ec) return 0;
    a.set_option(net::socket_base::reuse_address(true), ec);
    if (address.is_v6()) a.set_option(net::ip::v6_only(true), ec);
    a.bind(at, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        a.close(ec);
        return 0;
    }
    return a.local_endpoint(ec).port();
}

void HttpTransport::run() {
    Impl& d = *d_;
    {
        std::lock_guard lock(d.runMutex);
        if (d.stopAsked || d.running || !d.acceptor.is_open()) {
            d.finished = true;
            d.runChanged.notify_all();
            return;
        }
        d.running = true;
    }
    d.guard.emplace(d.ioc.get_executor());
    d.accept();
    d.ioc.run();
    {
        std::lock_guard lock(d.runMutex);
        d.running = false;
        d.finished = true;
    }
    d.runChanged.notify_all();
}

void HttpTransport::stop() {
    Impl& d = *d_;
    std::unique_lock lock(d.runMutex);
    d.stopAsked = true;
    if (!d.running) return;
    net::post(d.ioc, [&d] { d.beginStop(); });
    d.runChanged.wait(lock, [&] { return d.finished; });
}

}  // namespace ctb::server
