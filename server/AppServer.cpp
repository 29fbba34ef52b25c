#include "server/AppServer.h"

#include <QDateTime>
#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <set>
#include <random>
#include <sys/socket.h>
#include <simdjson.h>
#include <thread>

#include "records/JsonWriter.h"
#include "server/Errors.h"
#include "server/Rpc.h"
#include "server/Sessions.h"

namespace ctb::server {
namespace {

constexpr std::string_view kSessionPath = "/rpc/session";
constexpr std::string_view kBatchPath = "/rpc/CTB12100.rdmCapaLote";
constexpr int kAttempts = 10;

std::string errorBody(std::string_view id, int code, const QString& message) {
    JsonWriter w;
    w.beginObject();
    w.key("jsonrpc");
    w.string(std::string_view("2.0"));
    w.key("id");
    w.raw(id);
    w.key("error");
    w.beginObject();
    w.key("code");
    w.number(code);
    w.key("message");
    w.string(message);
    w.endObject();
    w.endObject();
    return w.take();
}

// The answer up to its result, which the caller appends, then closes with '}'.
std::string resultHead(std::string_view id) {
    std::string out;
    out.reserve(id.size() + 40);
    out += "{\"jsonrpc\":\"2.0\",\"id\":";
    out += id;
    out += ",\"result\":";
    return out;
}

QString bearerToken(std::string_view authorization) {
    constexpr std::string_view prefix = "Bearer ";
    if (authorization.size() <= prefix.size() || authorization.substr(0, prefix.size()) != prefix)
        return {};
    const auto t = authorization.substr(prefix.size());
    return QString::fromLatin1(t.data(), qsizetype(t.size())).trimmed();
}

bool argsFit(simdjson::dom::array params, const std::vector<Arg>& kinds, QString& why) {
    if (params.size() != kinds.size()) {
        why = QStringLiteral("Número de argumentos inválido: esperados %1, recebidos %2.")
                  .arg(kinds.size())
                  .arg(params.size());
        return false;
    }
    size_t i = 0;
    for (auto e : params) {
        if (!argumentFits(e, kinds[i])) {
            why = QStringLiteral("Argumento %1 de tipo inválido.").arg(i + 1);
            return false;
        }
        ++i;
    }
    return true;
}

bool sameEndpoint(const sockaddr_storage& listener, const sockaddr_storage& local) {
    if (listener.ss_family != local.ss_family) return false;
    if (local.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(listener);
        const auto& b = reinterpret_cast<const sockaddr_in&>(local);
        return a.sin_port == b.sin_port &&
               (a.sin_addr.s_addr == htonl(INADDR_ANY) || a.sin_addr.s_addr == b.sin_addr.s_addr);
    }
    if (local.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(listener);
        const auto& b = reinterpret_cast<const sockaddr_in6&>(local);
        return a.sin6_port == b.sin6_port &&
               (IN6_IS_ADDR_UNSPECIFIED(&a.sin6_addr) ||
                std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0);
    }
    return false;
}

// A call whose result goes out as it is produced (see ResultStream): what handle() leaves for
// the HTTP route that called it, on the same thread. Set only while that route calls handle(),
// so that handle() called without the transport always answers whole.
struct Streamed {
    std::string head;  // the answer up to where the stream's parts go
    std::unique_ptr<ResultStream> rest;
    std::chrono::steady_clock::time_point started;
    QString user;
    std::string method;
    bool headSent = false;
};
thread_local Streamed* tStreamed = nullptr;

}  // namespace

// The HTTP server, and the connections it accepted. The library's stop() ends the accept loop
// and each connection after its current call, but a keep-alive connection waiting idle for its
// next request holds its thread, and so the stop, until the keep-alive timeout. Those waits
// are ended by shutting down the reading side of every accepted connection: an idle one reads
// the end of the stream and closes at once. The library also takes a connection whose reading
// side has ended for one whose client went away, and writes no answer on it: so the shutdown
// waits until every call under way has written its answer, and a call that starts after it
// is refused before it runs.
class AppServer::Http : public httplib::Server {
public:
    void rememberListener() {
        socklen_t n = sizeof listener_;
        haveListener_ = getsockname(svr_sock_, reinterpret_cast<sockaddr*>(&listener_), &n) == 0;
    }

    // A call begins (before its body is read) and ends (after its answer is written).
    bool beginCall(const httplib::Request& req) {
        std::lock_guard lock(callsMutex_);
        if (closing_) return false;
        calls_.insert(peerOf(req));
        return true;
    }
    void endCall(const httplib::Request& req) {
        std::lock_guard lock(callsMutex_);
        auto it = calls_.find(peerOf(req));
        if (it != calls_.end()) calls_.erase(it);
    }

    void stopAndCloseConnections() {
        stop();
        if (!haveListener_) return;
        // A call whose answer could not be written leaves no end mark, but its connection is
        // gone: only calls on connections still open are waited for.
        while (true) {
            const auto open = connections();
            {
                std::lock_guard lock(callsMutex_);
                for (auto it = calls_.begin(); it != calls_.end();) {
                    if (std::find_if(open.begin(), open.end(), [&](const auto& c) { return c.second == *it; }) == open.end())
                        it = calls_.erase(it);
                    else
                        ++it;
                }
                if (calls_.empty()) {
                    closing_ = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const auto& [fd, peer] : connections()) ::shutdown(fd, SHUT_RD);
    }

    // One more part of a streamed answer; false ends the connection.
    static bool sendPart(AppServer& self, Streamed& s, httplib::DataSink& sink);

private:
    static std::string peerOf(const httplib::Request& req) {
        return req.remote_addr + ' ' + std::to_string(req.remote_port);
    }

    // The accepted connections, with their peers. The library keeps no list of them: they
    // are the sockets of this process whose own address is the listener's and that have a peer.
    std::vector<std::pair<int, std::string>> connections() const {
        std::vector<std::pair<int, std::string>> out;
        DIR* dir = opendir("/proc/self/fd");
        if (!dir) return out;
        const int own = dirfd(dir);
        while (const dirent* e = readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end != '\0' || fd == own) continue;
            sockaddr_storage local{}, peer{};
            socklen_t n = sizeof local, m = sizeof peer;
            if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &n) != 0) continue;
            if (!sameEndpoint(listener_, local)) continue;
            if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &m) != 0) continue;
            out.emplace_back(int(fd), peerText(peer));
        }
        closedir(dir);
        return out;
    }

    // As the library writes a request's remote_addr and remote_port.
    static std::string peerText(const sockaddr_storage& peer) {
        char host[NI_MAXHOST] = {};
        char port[NI_MAXSERV] = {};
        if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, port,
                        sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            return {};
        return std::string(host) + ' ' + port;
    }

    sockaddr_storage listener_{};
    bool haveListener_ = false;
    std::mutex callsMutex_;
    std::multiset<std::string> calls_;
    bool closing_ = false;
};

AppServer::AppServer(const Dsn& dsn, ServeOptions options)
    : factory_(dsn), options_(std::move(options)), http_(std::make_unique<Http>()) {
    const int threads = options_.threads;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    http_->set_tcp_nodelay(true);  // small answers go out at once, not after a delayed ACK
    http_->set_keep_alive_max_count(1u << 30);
    http_->set_keep_alive_timeout(120);
    http_->set_read_timeout(120);
    http_->set_payload_max_length(256u << 20);
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (http_->beginCall(req)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 503;
        return httplib::Server::HandlerResponse::Handled;
    });
    // The library calls its logger once the answer is written.
    http_->set_logger([this](const httplib::Request& req, const httplib::Response&) { http_->endCall(req); });
    http_->Post(R"(/rpc/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto streamed = std::make_shared<Streamed>();
        tStreamed = streamed.get();
        HttpAnswer a = handle(req.path, req.body, req.get_header_value("Authorization"));
        tStreamed = nullptr;
        res.status = a.status;
        if (streamed->rest) {
            // Chunked: the answer is whole only with its closing chunk, which follows the
            // envelope's closing brace; a failure on the way ends the connection without either.
            streamed->head = std::move(a.body);
            res.set_chunked_content_provider(
                "application/json; charset=utf-8",
                [this, streamed](size_t, httplib::DataSink& sink) {
                    return Http::sendPart(*this, *streamed, sink);
                });
            return;
        }
        // What set_content does, without copying a body that may be a million rows.
        res.body = std::move(a.body);
        res.set_header("Content-Type", "application/json; charset=utf-8");
    });
}

AppServer::~AppServer() { stop(); }

bool AppServer::Http::sendPart(AppServer& self, Streamed& s, httplib::DataSink& sink) {
    auto end = [&](const std::string& outcome) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s.started).count();
        self.logCall(s.user, s.method, ms, outcome);
        s.rest.reset();
    };
    if (!s.headSent) {
        s.headSent = true;
        if (sink.write(s.head.data(), s.head.size())) return true;
        end("failed while sending: the client went away");
        return false;
    }
    if (!s.rest) return false;
    try {
        bool last = false;
        const std::string_view part = s.rest->next(last);
        if (!part.empty() && !sink.write(part.data(), part.size())) {
            end("failed while sending: the client went away");
            return false;
        }
        if (last) {
            if (!sink.write("}", 1)) {
                end("failed while sending: the client went away");
                return false;
            }
            sink.done();
            end("ok");
        }
        return true;
    } catch (const DatabaseError& e) {
        end("failed while sending code=" + std::to_string(e.code()) + " " + e.detail().toStdString());
    } catch (const ServerError& e) {
        end("failed while sending code=" + std::to_string(e.code()) + " " + e.message().toStdString());
    } catch (const std::exception& e) {
        end(std::string("failed while sending ") + e.what());
    }
    return false;
}

bool AppServer::bind() {
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port(options_.host.c_str());
        if (port_ > 0) http_->rememberListener();
        return port_ > 0;
    }
    if (!http_->bind_to_port(options_.host.c_str(), options_.port)) return false;
    http_->rememberListener();
    port_ = options_.port;
    return true;
}

void AppServer::run() {
    runCalled_ = true;
    if (!stopping_) http_->listen_after_bind();
    runEnded_ = true;
}

// The HTTP library ignores a stop until its loop runs, so a stop that overtakes run() waits for
// the loop to start (or for run() to see the stop and return).
void AppServer::stop() {
    if (!http_) return;
    stopping_ = true;
    if (runCalled_)
        while (!http_->is_running() && !runEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stopAndCloseConnections();
}

void AppServer::logCall(const QString& user, std::string_view method, double ms,
                        const std::string& outcome) {
    if (!options_.log) return;
    const std::string when =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    // One line per call: a database's message may span several.
    std::string line = outcome;
    std::replace_if(line.begin(), line.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
    std::lock_guard lock(logMutex_);
    std::fprintf(options_.log, "%s user=%s method=%.*s ms=%.2f %s\n", when.c_str(),
                 user.isEmpty() ? "-" : user.toUtf8().constData(), int(method.size()),
                 method.data(), ms, line.c_str());
    std::fflush(options_.log);
}

HttpAnswer AppServer::handle(std::string_view path, std::string_view body,
                             std::string_view authorization) {
    thread_local simdjson::dom::parser parser;
    const auto started = std::chrono::steady_clock::now();
    std::string id = "null";
    std::string methodName;
    QString user;
    HttpAnswer answer;

    auto finish = [&](int status, std::string text, const std::string& outcome) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        logCall(user, methodName.empty() ? std::string_view("-") : methodName, ms, outcome);
        answer.status = status;
        answer.body = std::move(text);
        return answer;
    };
    auto fail = [&](int status, int code, const QString& message, const std::string& logText = {}) {
        return finish(status, errorBody(id, code, message),
                      "failed code=" + std::to_string(code) + " " +
                          (logText.empty() ? message.toStdString() : logText));
    };

    simdjson::dom::element request;
    if (parser.parse(body.data(), body.size()).get(request) || !request.is_object())
        return fail(400, rpc_code::ParseError, QStringLiteral("Requisição JSON inválida."));
    simdjson::dom::element idElement;
    if (!request["id"].get(idElement)) id = simdjson::minify(idElement);
    std::string_view method;
    if (request["method"].get_string().get(method))
        return fail(400, rpc_code::InvalidRequest, QStringLiteral("Requisição sem método."));
    methodName = std::string(method);
    simdjson::dom::array params;
    {
        simdjson::dom::element p;
        if (request["params"].get(p)) {
            // A call without params has no arguments.
            static thread_local simdjson::dom::parser emptyParser;
            params = emptyParser.parse(std::string_view("[]")).get_array().value_unsafe();
        } else if (p.get_array().get(params)) {
            return fail(400, rpc_code::InvalidParams, QStringLiteral("Os argumentos devem ser uma lista."));
        }
    }

    const bool sessionPath = path == kSessionPath;
    if (!sessionPath && path != kBatchPath)
        return fail(404, rpc_code::MethodNotFound, QStringLiteral("Objeto desconhecido no servidor."));

    if (sessionPath && method != "Login" && method != "Logout")
        return fail(200, rpc_code::MethodNotFound,
                    QStringLiteral("Método desconhecido: %1.").arg(QString::fromUtf8(method.data(), qsizetype(method.size()))));

    for (int attempt = 1;; ++attempt) {
        try {
            Connection& db = factory_.forThisThread();
            std::string text = resultHead(id);
            const size_t headSize = text.size();
            std::string result;
            if (sessionPath && method == "Login") {
                QString why;
                if (!argsFit(params, {Arg::Text, Arg::Text}, why))
                    return fail(200, rpc_code::InvalidParams, why);
                const Args a(params);
                user = a.text(0);
                const QString token =
                    sessions::login(db, a.text(0), a.text(1), options_.idleSeconds);
                JsonWriter w;
                w.beginObject();
                w.key("token");
                w.string(token);
                w.key("user");
                w.string(a.text(0));
                w.endObject();
                result = w.take();
            } else {
                const Session s = sessions::authenticate(db, bearerToken(authorization),
                                                         options_.idleSeconds);
                user = s.user;
                if (sessionPath) {  // Logout
                    if (params.size() != 0)
                        return fail(200, rpc_code::InvalidParams,
                                    QStringLiteral("Logout não recebe argumentos."));
                    sessions::logout(db, s);
                } else {
                    // Who may call is settled before what is called: an unknown caller
                    // learns nothing about the methods.
                    const auto& table = batchMethods();
                    auto it = table.find(method);
                    if (it == table.end())
                        return fail(200, rpc_code::MethodNotFound,
                                    QStringLiteral("Método desconhecido: %1.")
                                        .arg(QString::fromUtf8(method.data(), qsizetype(method.size()))));
                    const Method* target = &it->second;
                    QString why;
                    if (!argsFit(params, target->args, why))
                        return fail(200, rpc_code::InvalidParams, why);
                    std::unique_ptr<ResultStream> rest;
                    CallContext ctx{db, s, methodName.c_str(), &text, tStreamed ? &rest : nullptr};
                    JsonWriter w;
                    target->handler(ctx, Args(params), w);
                    if (rest) {  // the call is logged when its answer is through
                        tStreamed->rest = std::move(rest);
                        tStreamed->started = started;
                        tStreamed->user = user;
                        tStreamed->method = methodName;
                        answer.status = 200;
                        answer.body = std::move(text);
                        return answer;
                    }
                    if (text.size() == headSize) result = w.take();
                }
            }
            if (text.size() == headSize) text += result.empty() ? std::string_view("null") : std::string_view(result);
            text += '}';
            return finish(200, std::move(text), "ok");
        } catch (const Unauthorized& e) {
            return fail(401, e.code(), e.message());
        } catch (const DatabaseError& e) {
            if (e.retryable() && attempt < kAttempts) {
                // Spread out so that the same callers do not collide again in step.
                thread_local std::minstd_rand spread(std::random_device{}());
                const int cap = std::min(2 << attempt, 200);
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + int(spread() % unsigned(cap))));
                continue;
            }
            if (e.errorClass() == DbErrorClass::UniqueViolation)
                return fail(200, rpc_code::Refused, QStringLiteral("Registro já cadastrado."),
                            e.detail().toStdString());
            if (e.errorClass() == DbErrorClass::ForeignKeyViolation)
                return fail(200, rpc_code::Refused,
                            QStringLiteral("Registro relacionado não cadastrado ou ainda em uso."),
                            e.detail().toStdString());
            return fail(500, e.code(), e.message(), e.detail().toStdString());
        } catch (const ServerError& e) {
            return fail(200, e.code(), e.message());
        } catch (const std::exception& e) {
            return fail(500, rpc_code::Internal, QStringLiteral("Erro interno do servidor."), e.what());
        }
    }
}

}  // namespace ctb::server
