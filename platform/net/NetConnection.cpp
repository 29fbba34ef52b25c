#include "NetConnection.h"

#include <httplib.h>
#include <simdjson.h>

#include <algorithm>

#include "platform/form/Application.h"
#include "records/JsonWriter.h"

namespace ctb {

namespace {

const char* kSessionPath = "/rpc/session";

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// What a JSON-RPC response body holds: the raw result, or the error's code and message.
struct Parsed {
    bool valid = false;
    bool hasResult = false;
    std::string result;
    bool hasError = false;
    int code = 0;
    QString message;
};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Raw JSON text of any value, consuming it.
simdjson::error_code rawValue(simdjson::ondemand::value v, std::string_view& out) {
    simdjson::ondemand::json_type t;
    if (auto e = v.type().get(t)) return e;
    if (t == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object o;
        if (auto e = v.get_object().get(o)) return e;
        return o.raw_json().get(out);
    }
    if (t == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array a;
        if (auto e = v.get_array().get(a)) return e;
        return a.raw_json().get(out);
    }
    out = trimmed(v.raw_json_token());
    return simdjson::SUCCESS;
}

// Parses the body in place: the string gets the padding the parser needs.
Parsed parseResponse(std::string& body) {
    Parsed p;
    const size_t size = body.size();
    body.reserve(size + simdjson::SIMDJSON_PADDING);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    if (parser.iterate(body.data(), size, body.capacity()).get(doc)) return p;
    simdjson::ondemand::object obj;
    if (doc.get_object().get(obj)) return p;
    for (auto field : obj) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return p;
        if (key == "result") {
            std::string_view raw;
            if (rawValue(field.value(), raw)) return p;
            p.result.assign(raw);
            p.hasResult = true;
        } else if (key == "error") {
            simdjson::ondemand::object err;
            if (field.value().get_object().get(err)) return p;
            for (auto ef : err) {
                std::string_view ek;
                if (ef.unescaped_key().get(ek)) return p;
                if (ek == "code") {
                    int64_t c = 0;
                    if (!ef.value().get_int64().get(c)) p.code = int(c);
                } else if (ek == "message") {
                    std::string_view m;
                    if (!ef.value().get_string().get(m)) p.message = fromUtf8(m);
                }
            }
            p.hasError = true;
        }
    }
    p.valid = p.hasResult || p.hasError;
    return p;
}

// Rows of a data packet, or -1 when the text is not one.
long long packetRows(const std::string& json) {
    if (json.empty() || json.front() != '{') return -1;
    simdjson::padded_string padded(json);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    if (parser.iterate(padded).get(doc)) return -1;
    simdjson::ondemand::object obj;
    if (doc.get_object().get(obj)) return -1;
    bool hasFields = false;
    long long rows = -1;
    for (auto field : obj) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return -1;
        if (key == "fields") {
            hasFields = true;
        } else if (key == "rows") {
            simdjson::ondemand::array a;
            size_t n = 0;
            if (field.value().get_array().get(a) || a.count_elements().get(n)) return -1;
            rows = (long long)n;
        }
    }
    return hasFields ? rows : -1;
}

ServerAnswer failure(int code, const QString& text) {
    ServerAnswer a;
    a.ok = false;
    a.code = code;
    a.error = text;
    return a;
}

std::string request(std::string_view method, const std::string& params, long long id) {
    JsonWriter w;
    w.beginObject();
    w.key("jsonrpc");
    w.string(std::string_view("2.0"));
    w.key("method");
    w.string(method);
    w.key("params");
    w.raw(params);
    w.key("id");
    w.number(double(id));
    w.endObject();
    return w.take();
}

}  // namespace

struct NetConnection::Http {
    httplib::Client client;
    Http(const std::string& host, int port) : client(host, port) {}
};

NetConnection::NetConnection(QString remoteObject) : remoteObject_(std::move(remoteObject)) {}

NetConnection::~NetConnection() {
    if (loggedIn()) logout();
}

void NetConnection::setHost(const QString& host) {
    if (host == host_) return;
    dropSession();
    host_ = host;
    http_.reset();
    open_ = false;
}

void NetConnection::setPort(int port) {
    if (port == port_) return;
    dropSession();
    port_ = port;
    http_.reset();
    open_ = false;
}

void NetConnection::setTimeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    if (http_) {
        http_->client.set_connection_timeout(timeout_);
        http_->client.set_read_timeout(timeout_);
        http_->client.set_write_timeout(timeout_);
    }
}

QString NetConnection::address() const { return QStringLiteral("%1:%2").arg(host_).arg(port_); }

ServerAnswer NetConnection::open() {
    if (!http_) {
        http_ = std::make_unique<Http>(host_.toStdString(), port_);
        http_->client.set_keep_alive(true);
        setTimeout(timeout_);
    }
    // Any HTTP answer shows the server is there; the path need not exist.
    auto res = http_->client.Get(kSessionPath);
    if (!res) {
        open_ = false;
        return failure(NetworkFailure,
                       QStringLiteral("Não foi possível conectar ao servidor de aplicação %1.").arg(address()));
    }
    open_ = true;
    ServerAnswer a;
    a.ok = true;
    a.result = "true";
    return a;
}

void NetConnection::dropSession() {
    // Overwritten before release so the token does not linger in freed memory.
    std::fill(token_.begin(), token_.end(), '\0');
    token_.clear();
    user_.clear();
}

ServerAnswer NetConnection::post(const std::string& path, const std::string& body, bool withToken) {
    if (!open_ || !http_) {
        ServerAnswer o = open();
        if (!o.ok) return o;
    }
    httplib::Headers headers;
    if (withToken) headers.emplace("Authorization", "Bearer " + token_);
    auto res = http_->client.Post(path, headers, body, "application/json");
    if (!res) {
        const httplib::Error e = res.error();
        if (e == httplib::Error::Read)
            return failure(NetworkFailure,
                           QStringLiteral("O servidor de aplicação %1 não respondeu a tempo.").arg(address()));
        open_ = false;
        return failure(NetworkFailure,
                       QStringLiteral("Não foi possível conectar ao servidor de aplicação %1.").arg(address()));
    }
    const int status = res->status;
    Parsed p = parseResponse(res->body);
    if (status == 401) {
        dropSession();
        return failure(Unauthorized, p.hasError && !p.message.isEmpty()
                                         ? p.message
                                         : QStringLiteral("Sessão inválida ou expirada. Entre novamente no sistema."));
    }
    if (!p.valid) {
        if (status != 200)
            return failure(HttpFailure,
                           QStringLiteral("O servidor de aplicação %1 recusou a chamada (HTTP %2).")
                               .arg(address())
                               .arg(status));
        return failure(BadAnswer,
                       QStringLiteral("Resposta inválida do servidor de aplicação %1.").arg(address()));
    }
    if (p.hasError) {
        return failure(p.code, p.message.isEmpty()
                                   ? QStringLiteral("O servidor de aplicação recusou a chamada.")
                                   : p.message);
    }
    ServerAnswer a;
    a.ok = true;
    a.result = std::move(p.result);
    return a;
}

ServerAnswer NetConnection::login(const QString& user, const QString& password) {
    dropSession();
    JsonWriter params;
    params.beginArray();
    params.string(user);
    params.string(password);
    params.endArray();
    const std::string body = request("Login", params.text(), nextId_++);
    ServerAnswer a = post(kSessionPath, body, false);
    if (!a.ok) return a;

    std::string result = a.result;
    const size_t size = result.size();
    result.reserve(size + simdjson::SIMDJSON_PADDING);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    std::string_view token, name;
    bool haveToken = false;
    if (!parser.iterate(result.data(), size, result.capacity()).get(doc)) {
        simdjson::ondemand::object obj;
        if (!doc.get_object().get(obj)) {
            for (auto field : obj) {
                std::string_view key;
                if (field.unescaped_key().get(key)) break;
                if (key == "token") haveToken = !field.value().get_string().get(token);
                else if (key == "user" && field.value().get_string().get(name)) name = {};
            }
        }
    }
    if (!haveToken || token.empty()) {
        std::fill(result.begin(), result.end(), '\0');
        return failure(BadAnswer,
                       QStringLiteral("Resposta inválida do servidor de aplicação %1.").arg(address()));
    }
    token_.assign(token);
    user_ = name.empty() ? user : fromUtf8(name);
    std::fill(result.begin(), result.end(), '\0');
    // The caller gets only the user: the token stays here.
    JsonWriter w;
    w.beginObject();
    w.key("user");
    w.string(user_);
    w.endObject();
    ServerAnswer ok;
    ok.ok = true;
    ok.result = w.take();
    return ok;
}

ServerAnswer NetConnection::logout() {
    if (!loggedIn()) {
        ServerAnswer a;
        a.ok = true;
        a.result = "null";
        return a;
    }
    const std::string body = request("Logout", "[]", nextId_++);
    ServerAnswer a = post(kSessionPath, body, true);
    dropSession();
    return a;
}

std::string NetConnection::paramsJson(const RpcParams& params) {
    JsonWriter w;
    w.beginArray();
    for (const RpcParam& p : params) {
        if (p.isRaw()) w.raw(p.rawJson());
        else w.value(p.value());
    }
    w.endArray();
    return w.take();
}

QString NetConnection::shortAnswer(const ServerAnswer& answer) {
    if (!answer.ok) return answer.error;
    const std::string& r = answer.result;
    if (r == "null" || r == "true" || r.empty()) return QStringLiteral("ok");
    const long long rows = packetRows(r);
    if (rows >= 0) return QStringLiteral("%1 rows").arg(rows);
    constexpr size_t kLimit = 200;
    if (r.size() > kLimit) return fromUtf8(std::string_view(r).substr(0, kLimit)) + QStringLiteral("...");
    return fromUtf8(r);
}

ServerAnswer NetConnection::call(const QString& method, const RpcParams& params) {
    const std::string args = paramsJson(params);
    ServerAnswer a;
    if (!loggedIn()) {
        a = failure(NoSession, QStringLiteral("Não há sessão aberta no servidor de aplicação %1.").arg(address()));
    } else {
        const std::string path = "/rpc/" + remoteObject_.toStdString();
        a = post(path, request(method.toStdString(), args, nextId_++), true);
    }

    form::ServerCall report;
    report.method = method;
    report.argsJson = args;
    report.answer = shortAnswer(a);
    report.failed = !a.ok;
    if (reporter_) reporter_(report);
    else if (form::app().hasBackend()) form::app().backend().serverCall(report);
    return a;
}

}  // namespace ctb
