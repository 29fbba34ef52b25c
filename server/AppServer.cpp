/*
 * Turns an HTTP request into a JSON-RPC answer with one log line. The transport first asks admit,
 * which settles path, body limit and, for the batch object, the session; answer then passes the
 * body to call, which parses it and runs dispatch under withRetries. Failures travel as exceptions
 * up to failed, which logs them and builds the error body. A large result leaves dispatch as a
 * LoggedStream, which writes its own log line when sending ends. Workers share the server's
 * members, while the parser is per thread.
 */
#include "server/AppServer.h"

#include <QDateTime>
#include <algorithm>
#include <malloc.h>
#include <random>
#include <simdjson.h>
#include <thread>

#include "records/JsonWriter.h"
#include "server/Errors.h"
#include "server/RpcCall.h"
#include "server/Sessions.h"

namespace ctb::server {
namespace {

constexpr std::string_view kSessionPath = "/rpc/session";
constexpr std::string_view kBatchPath = "/rpc/CTB12100.rdmCapaLote";
// Counts the first run too: after the tenth failure the error goes to the caller, so there are at
// most nine waits.
constexpr int kAttempts = 10;
// After a call this large, the memory it took goes back to the system instead of staying with
// the worker that ran it.
constexpr size_t kReleaseAbove = size_t(1) << 20;

// `id` and `data` go in unescaped, so both must already be JSON text; callers with no call id to
// echo pass "null".
std::string errorBody(std::string_view id, int code, const QString& message, std::string_view data = {}) {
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
    if (!data.empty()) {
        w.key("data");
        w.raw(data);
    }
    w.endObject();
    w.endObject();
    return w.take();
}

// The answer up to its result, which the caller appends, then closes with '}'.
std::string resultHead(std::string_view id) {
    std::string out;
    // The fixed text around the id is 32 characters long, so 40 leaves a little room before the
    // string has to grow.
    out.reserve(id.size() + 40);
    out += "{\"jsonrpc\":\"2.0\",\"id\":";
    out += id;
    out += ",\"result\":";
    return out;
}

// The prefix must match exactly, letter case included. A missing header, another scheme or the
// bare prefix gives an empty token, which authenticate then has to judge.
QString bearerToken(std::string_view authorization) {
    constexpr std::string_view prefix = "Bearer ";
    if (authorization.size() <= prefix.size() || authorization.substr(0, prefix.size()) != prefix) return {};
    const auto t = authorization.substr(prefix.size());
    return QString::fromLatin1(t.data(), qsizetype(t.size())).trimmed();
}

QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The count is compared first, which keeps kinds[i] within range in the loop. Positions in the
// message start at 1, so a misfit at i = 0 is reported as argument 1.
void checkArgs(simdjson::dom::array params, const std::vector<Arg>& kinds) {
    if (params.size() != kinds.size())
        throw BadParams(QStringLiteral("Número de argumentos inválido: esperados %1, recebidos %2.")
                            .arg(kinds.size())
                            .arg(params.size()));
    size_t i = 0;
    for (auto e : params) {
        if (!argumentFits(e, kinds[i])) throw BadParams(QStringLiteral("Argumento %1 de tipo inválido.").arg(i + 1));
        ++i;
    }
}

// The one place that retries: a serialization failure or a busy database runs the whole call
// again, a bounded number of times.
template <class F>
auto withRetries(F&& f) {
    // Only a DatabaseError is caught; anything else leaves at once. Since `f` runs again from its
    // beginning, it must build its state anew on each run and not rely on what a failed one left.
    for (int attempt = 1;; ++attempt) {
        try {
            return f();
        } catch (const DatabaseError& e) {
            if (!e.retryable() || attempt >= kAttempts) throw;
            // Spread out so that the same callers do not collide again in step.
            thread_local std::minstd_rand spread(std::random_device{}());
            // The ceiling doubles with each failure: 4 ms after the first, 8 after the second, 128
            // after the sixth, and 200 from the seventh on. The wait is drawn from 1 up to that
            // ceiling, so nine waits ask for at most 852 ms in all.
            const int cap = std::min(2 << attempt, 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + int(spread() % unsigned(cap))));
        }
    }
}

struct Failure {
    int status = 500;
    int code = rpc_code::Internal;
    QString message;
    std::string logText;  // when the log says more than the client is told
    std::string data;     // the error's data, a JSON object
};

// The one mapping from what a call threw to what the client is answered.
Failure failureOf(const std::exception_ptr& error) {
    // Rethrowing lets the catch clauses sort the error by type. They are tried from top to bottom,
    // so a type derived from another has to stand above it, and the catch-all stays last.
    try {
        std::rethrow_exception(error);
    } catch (const Unauthorized& e) {
        return {401, e.code(), e.message(), {}, {}};
    } catch (const RequestRefused& e) {
        return {e.status(), e.code(), e.message(), {}, {}};
    } catch (const DatabaseError& e) {
        // Broken constraints are answered as refusals with status 200 and a general sentence; the
        // database's own detail goes into logText, which only the log sees.
        if (e.errorClass() == DbErrorClass::UniqueViolation)
            return {200, rpc_code::Refused, QStringLiteral("Registro já cadastrado."), e.detail().toStdString(), {}};
        if (e.errorClass() == DbErrorClass::ForeignKeyViolation)
            return {200,
                    rpc_code::Refused,
                    QStringLiteral("Registro relacionado não cadastrado ou ainda em uso."),
                    e.detail().toStdString(),
                    {}};
        return {500, e.code(), e.message(), e.detail().toStdString(), {}};
    } catch (const ServerError& e) {
        // Status 200 with the error inside the JSON body. This is the one branch that passes on
        // the exception's data.
        return {200, e.code(), e.message(), {}, e.data()};
    } catch (const std::exception& e) {
        return {500, rpc_code::Internal, QStringLiteral("Erro interno do servidor."), e.what(), {}};
    } catch (...) {
        return {500, rpc_code::Internal, QStringLiteral("Erro interno do servidor."), "unknown exception", {}};
    }
}

// Prefers the fuller logText and falls back to the client's message when there is none.
std::string failureText(const Failure& f) {
    return "code=" + std::to_string(f.code) + " " + (f.logText.empty() ? f.message.toStdString() : f.logText);
}

// A field of a log line, with control characters and the backslash written as escapes, so
// that no value can end the line or forge the next one.
std::string logField(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        // Where char is signed, a byte from 0x80 up would be negative, pass the test below 0x20
        // and index `hex` out of range. Unsigned, UTF-8 letters pass through unchanged, while byte
        // 0x1b becomes \x1b.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// The calls' parser, per worker; one that grew for a large body is dropped with its memory.
std::unique_ptr<simdjson::dom::parser>& callParser() {
    // The parser owns the document it parsed, and the call's params point into it. They hold only
    // until the next parse on this thread or until the parser is reset.
    thread_local std::unique_ptr<simdjson::dom::parser> p;
    if (!p) p = std::make_unique<simdjson::dom::parser>();
    return p;
}

// Call this only when nothing uses the parsed call any more, since the reset frees its document.
// The trim comes second so that it can hand back what the reset freed.
void releaseCallMemory() {
    callParser().reset();
    malloc_trim(0);
}

}  // namespace

struct AppServer::CallLog {
    // Set when the record is made and copied along with it, so the time logged for a streamed
    // answer includes the sending.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    QString user;
    std::string method;
};

// A streamed result with the answer's closing brace after it; the call is logged when it is
// through, or when it broke off.
class AppServer::LoggedStream : public AnswerStream {
public:
    LoggedStream(AppServer& server, std::unique_ptr<ResultStream> rest, CallLog log)
        : server_(server), rest_(std::move(rest)), log_(std::move(log)) {}
    // Covers a stream dropped before its last part, so that such a call still gets its log line.
    ~LoggedStream() override {
        if (!ended_) end("failed while sending: the answer was not finished");
    }

    // Hands out the parts of `rest_` first and then, in a call of its own, the closing brace.
    // `last` becomes true only with the brace, even when the inner stream has just reported its
    // end.
    std::string_view next(bool& last) override {
        last = false;
        if (!rest_) {
            last = true;
            end("ok");
            return "}";
        }
        try {
            bool restDone = false;
            const std::string_view part = rest_->next(restDone);
            if (restDone) {
                // The stream's buffer goes only after the part written from it.
                done_ = std::move(rest_);
            }
            return part;
        } catch (...) {
            // Logged here, then thrown on so that whoever is sending learns that the answer broke
            // off.
            end("failed while sending " + failureText(failureOf(std::current_exception())));
            throw;
        }
    }
    void abandoned() override { end("failed while sending: the client went away"); }

private:
    // The first outcome wins: a later abandoned() or the destructor adds no second line.
    void end(const std::string& outcome) {
        if (ended_) return;
        ended_ = true;
        server_.logCall(log_, outcome);
    }
    AppServer& server_;
    // An empty `rest_` means that only the brace is still to come; `done_` keeps the finished
    // stream, and with it the last part's bytes, alive until this object goes.
    std::unique_ptr<ResultStream> rest_, done_;
    CallLog log_;
    bool ended_ = false;
};

// `logins_` and `conference_` are built from `options_`, not from the parameter, which has been
// moved from by then. This relies on `options_` being declared before them in the class, as
// members are initialised in that order.
AppServer::AppServer(const Dsn& dsn, ServeOptions options)
    : factory_(dsn),
      options_(std::move(options)),
      logins_(options_.logins),
      conference_(options_.conference, options_.conferenceObserver) {
    addSessionMethods(sessionMethods_, {options_.idleSeconds, &logins_});
    HttpLimits limits;
    limits.workers = options_.threads;
    limits.maxConnections = options_.maxConnections;
    limits.headerDeadline = options_.headerDeadline;
    limits.bodyDeadline = options_.bodyDeadline;
    limits.idleTimeout = options_.keepAlive;
    // HttpService is a private base, so the conversion has to happen here inside a member;
    // make_unique could not do it from `*this`.
    HttpService& service = *this;
    // The two ready-made bodies answer connections on which no call was read, hence the id null.
    http_ = std::make_unique<HttpTransport>(
        service, limits,
        errorBody("null", rpc_code::Refused,
                  QStringLiteral("Servidor ocupado: conexões demais abertas. Tente novamente em instantes.")),
        errorBody("null", rpc_code::Refused,
                  QStringLiteral("Este servidor só atende por HTTPS: chame-o com https://.")));
    // Either of the two options is enough to ask for TLS; a server with neither stays on plain
    // HTTP.
    if (!options_.tlsCert.empty() || !options_.tlsKey.empty()) {
        const std::string warning = http_->useTls(options_.tlsCert, options_.tlsKey);
        if (!warning.empty() && options_.log) std::fprintf(options_.log, "warning: %s\n", warning.c_str());
    }
}

// The transport goes first, while all the other members still exist. Left to the default order,
// `logMutex_`, declared after `http_`, would be destroyed before it, though a stream dropped by
// the transport still logs through it.
AppServer::~AppServer() { http_.reset(); }

bool AppServer::bind() {
    // Keeps the port reported by the transport, which matters when the option is 0 and any free
    // port is taken.
    port_ = http_->bind(options_.host, options_.port);
    return port_ > 0;
}

void AppServer::run() { http_->run(); }

void AppServer::stop() { http_->stop(); }

void AppServer::logCall(const CallLog& log, const std::string& outcome) {
    if (!options_.log) return;
    // The steady clock keeps the duration right even if the system time is changed during the
    // call.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - log.started).count();
    const std::string when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    const std::string user = log.user.isEmpty() ? std::string("-") : logField(log.user.toStdString());
    const std::string method = log.method.empty() ? std::string("-") : logField(log.method);
    const std::string line = logField(outcome);
    // The texts are prepared before the lock, so workers wait for each other only during the write
    // and flush, and lines do not mix.
    std::lock_guard lock(logMutex_);
    std::fprintf(options_.log, "%s user=%s method=%s ms=%.2f %s\n", when.c_str(), user.c_str(), method.c_str(), ms,
                 line.c_str());
    std::fflush(options_.log);
}

HttpAnswer AppServer::failed(CallLog& log, std::string_view id, std::exception_ptr error) {
    const Failure f = failureOf(error);
    logCall(log, "failed " + failureText(f));
    return {f.status, errorBody(id, f.code, f.message, f.data), nullptr};
}

// Whatever is thrown here becomes `refusal`, already logged, instead of leaving the function. The
// session object is admitted without a session, under its own, separate body limit.
Admission AppServer::admit(const HttpHead& head) {
    Admission a;
    CallLog log;
    try {
        if (!head.post)
            throw RequestRefused(405, rpc_code::InvalidRequest, QStringLiteral("Use POST para chamar o servidor."));
        if (head.path == kSessionPath) {
            a.bodyLimit = options_.maxLoginBodyBytes;
        } else if (head.path == kBatchPath) {
            // Who calls is settled before the body is read: a caller without a session sends
            // nothing the server keeps.
            a.session = withRetries([&] {
                // The session found here is kept in the admission, and dispatch uses it instead of
                // looking the token up a second time.
                return sessions::authenticate(factory_.forThisThread(), bearerToken(head.authorization),
                                              options_.idleSeconds);
            });
            a.bodyLimit = options_.maxBodyBytes;
        } else {
            throw RequestRefused(404, rpc_code::MethodNotFound, QStringLiteral("Objeto desconhecido no servidor."));
        }
    } catch (...) {
        a.refusal = failed(log, "null", std::current_exception());
    }
    return a;
}

HttpAnswer AppServer::tooLarge(const HttpHead&, const Admission& admission) {
    CallLog log;
    if (admission.session) log.user = admission.session->user;
    const size_t limit = admission.bodyLimit;
    // Whole units, by shifting: 64 << 20 bytes reads "64 MB" and 64 << 10 reads "64 KB".
    const QString size = limit >= (size_t(1) << 20) ? QStringLiteral("%1 MB").arg(limit >> 20)
                                                    : QStringLiteral("%1 KB").arg(limit >> 10);
    return failed(
        log, "null",
        std::make_exception_ptr(RequestRefused(
            413, rpc_code::InvalidRequest, QStringLiteral("Requisição grande demais: o limite é de %1.").arg(size))));
}

HttpAnswer AppServer::answer(const HttpHead& head, std::string body, const Admission& admission) {
    const std::string client = options_.trustedProxies.clientOf(head.peer, head.forwardedFor);
    HttpAnswer a =
        call(head.path, body, head.authorization, client, admission.session ? &*admission.session : nullptr, true);
    // Exactly 1 MiB does not count as large. A streamed answer is left out because it is still
    // unfinished at this point.
    if (!a.rest && (body.size() > kReleaseAbove || a.body.size() > kReleaseAbove)) {
        // Swapping with an empty string really gives up the buffer, where clear() would keep its
        // capacity; done before the trim so that this memory can go back too.
        std::string().swap(body);
        releaseCallMemory();
    }
    return a;
}

HttpAnswer AppServer::handle(std::string_view path, std::string_view body, std::string_view authorization,
                             std::string_view peer, bool mayStream) {
    // No admission took place on this way in, so no session is known and dispatch authenticates
    // from the header where one is needed.
    return call(path, body, authorization, peer, nullptr, mayStream);
}

HttpAnswer AppServer::call(std::string_view path, std::string_view body, std::string_view authorization,
                           std::string_view peer, const Session* known, bool mayStream) {
    CallLog log;
    RpcCall c;
    try {
        // Parsed once, outside the retries: each attempt reads the same document. The method name
        // is noted right after, so that later failures are logged with it.
        parseCall(*callParser(), body, c);
        log.method = c.method;
        const MethodTable* table = path == kSessionPath ? &sessionMethods_
                                   : path == kBatchPath ? &batchMethods()
                                                        : nullptr;
        if (!table)
            throw RequestRefused(404, rpc_code::MethodNotFound, QStringLiteral("Objeto desconhecido no servidor."));
        return withRetries([&] { return dispatch(*table, c, authorization, peer, known, mayStream, log); });
    } catch (...) {
        return failed(log, c.id, std::current_exception());
    }
}

HttpAnswer AppServer::dispatch(const MethodTable& table, const RpcCall& c, std::string_view authorization,
                               std::string_view peer, const Session* known, bool mayStream, CallLog& log) {
    Connection& db = factory_.forThisThread();
    // Text, stream and context are made anew on each attempt, so a repeated call carries nothing
    // over from the one that failed.
    std::string text = resultHead(c.id);
    const size_t headSize = text.size();
    std::unique_ptr<ResultStream> rest;
    // A handler has three ways to give its result: through the JsonWriter, straight into `text`,
    // or, when streaming is allowed, as a stream left in `rest`.
    CallContext ctx{db, {}, c.method.c_str(), &text, mayStream ? &rest : nullptr, peer, &conference_, {}};
    ctx.maxUploadBytes = options_.maxUploadBytes;
    const auto it = table.find(c.method);
    // Who may call is settled before what is called: a caller without a session learns
    // nothing about the methods.
    if (it == table.end() || it->second.needsSession) {
        ctx.session = known ? *known : sessions::authenticate(db, bearerToken(authorization), options_.idleSeconds);
        log.user = ctx.session.user;
    }
    if (it == table.end())
        throw ServerError(rpc_code::MethodNotFound, QStringLiteral("Método desconhecido: %1.").arg(utf8(c.method)));
    // Runs before the handler, which can then count on the number and kinds of its arguments.
    checkArgs(c.params, it->second.args);
    JsonWriter w;
    try {
        it->second.handler(ctx, Args(c.params), w);
    } catch (...) {
        // The handler may itself set the session, so the user is taken from the context again, on
        // failure as on success.
        log.user = ctx.session.user;
        throw;
    }
    log.user = ctx.session.user;
    // Not logged here: the stream gets a copy of the log record and writes the line when it ends.
    // `text` stays open, as the stream supplies the closing brace.
    if (rest) return {200, std::move(text), std::make_unique<LoggedStream>(*this, std::move(rest), log)};
    // An unchanged length means that the handler wrote nothing into `text`, so the result is in
    // the writer. If that is empty too, id 7 gets {"jsonrpc":"2.0","id":7,"result":null}.
    if (text.size() == headSize) {
        const std::string result = w.take();
        text += result.empty() ? std::string_view("null") : std::string_view(result);
    }
    // Placed beside the result, not inside it; the leading comma is right because a result always
    // stands before it.
    if (!ctx.answerData.empty()) {
        text += ",\"data\":";
        text += ctx.answerData;
    }
    text += '}';
    logCall(log, "ok");
    return {200, std::move(text), nullptr};
}

}  // namespace ctb::server
