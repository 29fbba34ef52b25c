#include "NetConnection.h"

#include <QFile>
#include <QSet>
#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <simdjson.h>

#include <algorithm>
#include <cstring>

#include "platform/Settings.h"
#include "platform/form/Application.h"
#include "records/JsonScanner.h"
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
    std::string data;  // the error's data, or the answer's beside its result
};

using Scanner = JsonScanner;

// The error object of a response: small, so it is parsed properly.
void readError(std::string_view json, Parsed& p) {
    // simdjson reads past the end of its input, so the text is copied into a buffer with padding.
    // A member of an unexpected type leaves its field at the default.
    simdjson::padded_string padded(json);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    simdjson::ondemand::object err;
    if (parser.iterate(padded).get(doc) || doc.get_object().get(err)) return;
    for (auto ef : err) {
        std::string_view ek;
        if (ef.unescaped_key().get(ek)) return;
        if (ek == "code") {
            int64_t c = 0;
            if (!ef.value().get_int64().get(c)) p.code = int(c);
        } else if (ek == "message") {
            std::string_view m;
            if (!ef.value().get_string().get(m)) p.message = fromUtf8(m);
        } else if (ek == "data") {
            simdjson::ondemand::object data;
            std::string_view raw;
            // Kept when it is an object, as raw JSON text for the caller to parse.
            if (!ef.value().get_object().get(data) && !data.raw_json().get(raw)) p.data = std::string(raw);
        }
    }
}

// Takes the body apart; the result is cut out of the body in place, without a copy.
Parsed parseResponse(std::string& body) {
    Parsed p;
    Scanner sc(body);
    size_t resultBegin = 0, resultEnd = 0;
    if (!sc.eat('{')) return p;
    if (!sc.eat('}')) {
        do {
            std::string_view key;
            if (!sc.string(&key) || !sc.eat(':')) return p;
            sc.atEnd();  // skips blanks before the value
            const size_t begin = sc.pos();
            if (!sc.value()) return p;
            if (key == "result") {
                p.hasResult = true;
                resultBegin = begin;
                resultEnd = sc.pos();
            } else if (key == "error") {
                p.hasError = true;
                readError(std::string_view(body).substr(begin, sc.pos() - begin), p);
            } else if (key == "data" && p.data.empty()) {
                // An error's data read earlier is not overwritten by the envelope's own.
                p.data = body.substr(begin, sc.pos() - begin);
            }
        } while (sc.eat(','));
        if (!sc.eat('}')) return p;
    }
    if (!sc.atEnd()) return p;
    p.valid = p.hasResult || p.hasError;
    if (p.hasResult) {
        // The tail goes first, since erasing the front would shift resultEnd. In {"result":75} the
        // value spans 10 to 12: cutting at 12 and then dropping 10 characters leaves 75.
        body.resize(resultEnd);
        body.erase(0, resultBegin);
        p.result = std::move(body);
    }
    return p;
}

// Where a JSON value fed in parts ends: strings and nesting followed, nothing else checked.
class ValueEnd {
public:
    static constexpr size_t npos = std::string::npos;
    size_t end() const { return end_; }  // npos while the value is not through
    void feed(const char* s, size_t n) {
        // Texts are most of a big packet: they are crossed with memchr, not byte by byte. The
        // next backslash is looked for once, and again only when passed.
        const char* backslash = nullptr;
        bool backslashKnown = false;
        for (size_t i = 0; i < n && end_ == npos; ++i) {
            const char c = s[i];
            if (inString_) {
                // The character after a backslash is skipped whatever it is. The flag outlives the
                // chunk when the backslash was its last byte.
                if (escape_) {
                    escape_ = false;
                    continue;
                }
                if (!backslashKnown || (backslash && backslash < s + i)) {
                    backslash = static_cast<const char*>(std::memchr(s + i, '\\', n - i));
                    backslashKnown = true;
                }
                const char* stop = backslash ? backslash : s + n;
                // The search for the closing quote stops at the next backslash, since a quote
                // right behind it is escaped.
                const char* quote = static_cast<const char*>(std::memchr(s + i, '"', size_t(stop - (s + i))));
                if (quote) {
                    i = size_t(quote - s);
                    inString_ = false;
                    if (depth_ == 0) end_ = seen_ + i + 1;
                } else if (backslash) {
                    i = size_t(backslash - s);
                    escape_ = true;
                } else {
                    // Neither quote nor backslash is left, so the rest of the chunk belongs to the
                    // string.
                    i = n - 1;
                }
                continue;
            }
            // A number, true, false or null has no closing mark of its own: the delimiter behind
            // it ends it and is not counted in.
            if (scalar_) {
                if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
                    end_ = seen_ + i;
                continue;
            }
            switch (c) {
            case '"':
                inString_ = true;
                break;
            case '{':
            case '[':
                ++depth_;
                break;
            case '}':
            case ']':
                // The bracket that brings the depth back to 0 belongs to the value; one met at
                // depth 0 closes the envelope around it and is left out. So [1] ends at 3, while a
                // lone } ends at its own index.
                if (--depth_ <= 0) end_ = seen_ + i + (depth_ == 0 ? 1 : 0);
                break;
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                break;
            default:
                if (depth_ == 0) scalar_ = true;
            }
        }
        seen_ += n;
    }

private:
    // seen_ is the length of the earlier chunks and turns an index in the current one into an
    // offset from the start of the value. The flags carry an open string, an escape or a bare
    // scalar across a chunk boundary.
    size_t seen_ = 0, end_ = npos;
    long depth_ = 0;
    bool inString_ = false, escape_ = false, scalar_ = false;
};

// A response body as it arrives. The envelope's members before the result are kept apart,
// so that the result needs no move once it is whole; where the result ends is followed as
// its parts come, while the server still writes the next ones.
class Received {
public:
    // Called with the headers, before any data, so the reserve falls on head_, and trySplit hands
    // its capacity on to body_.
    void expect(size_t length) { (split_ ? body_ : head_).reserve(length); }
    bool add(const char* data, size_t n) {
        if (split_) {
            append(body_, data, n);
            end_.feed(data, n);
            return true;
        }
        head_.append(data, n);
        if (!unsplit_) trySplit();
        return true;
    }
    Parsed parse() {
        if (!split_) return parseResponse(head_);
        // Blanks between the colon and the value are still in body_ when they arrived in a later
        // chunk.
        const size_t lead = std::min(body_.find_first_not_of(" \t\r\n"), body_.size());
        const size_t end = end_.end();
        // No end means that the value broke off; an end not beyond the leading blanks means that
        // there was no value.
        if (end == ValueEnd::npos || lead >= end) return {};
        // The envelope without the result's text, which a placeholder stands for.
        std::string envelope = head_;
        // For {"result":true,"id":1} head_ is {"result": and body_ is true,"id":1}. With the end
        // at 4, the envelope that gets parsed is {"result":0,"id":1}.
        envelope += '0';
        envelope.append(body_, end, std::string::npos);
        Parsed p = parseResponse(envelope);
        if (!p.valid || !p.hasResult) return p;
        body_.resize(end);
        if (lead > 0) body_.erase(0, lead);
        // A small result is checked here; a big one by whoever reads it (a record set parses
        // its packet, and fails on a malformed one), not scanned once more for nothing.
        if (body_.size() < kCheckedBelow) {
            Scanner sc(body_);
            if (!sc.value() || !sc.atEnd()) return {};
        }
        p.result = std::move(body_);
        return p;
    }

private:
    static constexpr size_t kCheckedBelow = size_t(1) << 20;
    // trySplit scans head_ from its start at each chunk, so past 64 KiB without a result member
    // the splitting is given up.
    static constexpr size_t kHeadLimit = size_t(64) << 10;

    // A body of unknown length grows by doubling from a megabyte: fewer moves than small steps.
    static void append(std::string& s, const char* data, size_t n) {
        if (s.capacity() - s.size() < n) s.reserve(std::max(s.size() + n, std::max(s.capacity() * 2, size_t(1) << 20)));
        s.append(data, n);
    }
    // Looks in the head for the result's member; what follows its colon goes to body_.
    void trySplit() {
        // Starts over with each chunk until the member is found. A key or value that is still
        // incomplete fails to scan, which is a reason to wait for more, not an error.
        Scanner sc(head_);
        if (!sc.eat('{')) return giveUp();
        for (;;) {
            std::string_view key;
            if (!sc.string(&key) || !sc.eat(':')) return waitOrGiveUp();
            if (key == "result") {
                sc.atEnd();
                const size_t at = sc.pos();
                split_ = true;
                // head_ may hold the space reserved for the whole body; body_ takes over that
                // size, and head_ is then shrunk to the few bytes it keeps.
                body_.reserve(head_.capacity());
                body_.assign(head_, at, std::string::npos);
                head_.resize(at);
                head_.shrink_to_fit();
                // The part of the value already here must go through end_ first, so that its
                // offsets count from the start of body_.
                end_.feed(body_.data(), body_.size());
                return;
            }
            if (!sc.value() || !sc.eat(',')) return waitOrGiveUp();
        }
    }
    void waitOrGiveUp() {
        if (head_.size() > kHeadLimit) giveUp();
    }
    // From here on the body just collects in head_, and parse reads it whole.
    void giveUp() { unsplit_ = true; }

    std::string head_, body_;
    bool split_ = false, unsplit_ = false;
    ValueEnd end_;
};

// Rows of a data packet, or -1 when the text is not one.
long long packetRows(std::string_view json) {
    Scanner sc(json);
    if (!sc.eat('{')) return -1;
    // Both members are needed: {"fields":[],"rows":[[1],[2]]} gives 2, the same object without
    // fields gives -1.
    bool hasFields = false;
    long long rows = -1;
    if (sc.eat('}')) return -1;
    do {
        std::string_view key;
        if (!sc.string(&key) || !sc.eat(':')) return -1;
        if (key == "rows") {
            rows = sc.countArray();
            if (rows < 0) return -1;
        } else {
            if (key == "fields") hasFields = sc.peek('[');
            if (!sc.value()) return -1;
        }
    } while (sc.eat(','));
    if (!sc.eat('}') || !sc.atEnd()) return -1;
    return hasFields ? rows : -1;
}

ServerAnswer failure(int code, const QString& text) {
    ServerAnswer a;
    a.ok = false;
    a.code = code;
    a.error = text;
    return a;
}

ServerAnswer success(std::string resultJson) {
    ServerAnswer a;
    a.ok = true;
    a.result = std::move(resultJson);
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
    // Written as it stands, so params must already be valid JSON.
    w.raw(params);
    w.key("id");
    w.number(double(id));
    w.endObject();
    return w.take();
}

// The server's address as setHost takes it: a name or address, in the clear unless https://
// comes before it; an IPv6 address may be in brackets.
struct Endpoint {
    bool tls = false;
    std::string host;
};

Endpoint endpoint(const QString& address) {
    Endpoint e;
    QString h = address.trimmed();
    if (h.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        e.tls = true;
        h = h.mid(8);
    } else if (h.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        h = h.mid(7);
    }
    while (h.endsWith(QLatin1Char('/'))) h.chop(1);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
    e.host = h.toStdString();
    return e;
}

// Why a TLS connection was not made, as the user is told: never taken for a server that is
// not there, since the remedy differs.
QString tlsFailure(httplib::Error e, long verifyResult, const QString& address, const std::string& host) {
    if (e == httplib::Error::SSLLoadingCerts)
        return QStringLiteral(
                   "Não foi possível ler as autoridades certificadoras de %1 para conferir o servidor de "
                   "aplicação %2.")
            .arg(qEnvironmentVariableIsSet("CTB_CA_FILE")
                     ? QStringLiteral("CTB_CA_FILE (%1)").arg(qEnvironmentVariable("CTB_CA_FILE"))
                     : QStringLiteral("sistema"),
                 address);
    if (e == httplib::Error::SSLConnection)
        return QStringLiteral(
                   "A conexão segura (TLS) com o servidor de aplicação %1 falhou: ele não atende por "
                   "HTTPS ou recusou a negociação.")
            .arg(address);
    const QString prefix = QStringLiteral("O certificado do servidor de aplicação %1 ").arg(address);
    switch (verifyResult) {
    case X509_V_OK:  // the chain is good: httplib refused the host name
        return prefix + QStringLiteral("foi emitido para outro nome, não para %1. A conexão não foi feita.")
                            .arg(QString::fromStdString(host));
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return prefix + QStringLiteral("está vencido. A conexão não foi feita.");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return prefix + QStringLiteral("ainda não está em vigor. A conexão não foi feita.");
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return prefix + QStringLiteral(
                            "não foi emitido por uma autoridade certificadora confiável. A conexão não "
                            "foi feita.");
    default:
        return prefix + QStringLiteral("foi recusado (%1). A conexão não foi feita.")
                            .arg(QString::fromUtf8(X509_verify_cert_error_string(verifyResult)));
    }
}

}  // namespace

struct NetConnection::Http {
    std::unique_ptr<httplib::ClientImpl> client;
    httplib::SSLClient* tls = nullptr;  // the same client, when it speaks HTTPS
    std::string host;

    Http(const QString& address, int port) {
        const Endpoint e = endpoint(address);
        host = e.host;
        if (!e.tls) {
            client = std::make_unique<httplib::ClientImpl>(e.host, port);
            return;
        }
        auto c = std::make_unique<httplib::SSLClient>(e.host, port);
        // The certificate and the host name are checked against the system's authorities, or
        // the file named by CTB_CA_FILE (a company's own authority).
        c->enable_server_certificate_verification(true);
        if (const QString ca = qEnvironmentVariable("CTB_CA_FILE"); !ca.isEmpty())
            c->set_ca_cert_path(QFile::encodeName(ca).toStdString());
        SSL_CTX_set_min_proto_version(c->ssl_context(), TLS1_2_VERSION);
        tls = c.get();
        client = std::move(c);
    }
    QString connectFailure(httplib::Error e, const QString& address) const {
        if (tls && (e == httplib::Error::SSLConnection || e == httplib::Error::SSLServerVerification ||
                    e == httplib::Error::SSLLoadingCerts))
            return tlsFailure(e, tls->get_openssl_verify_result(), address, host);
        return QStringLiteral("Não foi possível conectar ao servidor de aplicação %1.").arg(address);
    }
};

NetConnection::NetConnection(QString remoteObject) : remoteObject_(std::move(remoteObject)) {}

NetConnection::~NetConnection() {
    // This sends a request, so destroying the object can wait for the network.
    if (loggedIn()) logout();
}

void NetConnection::setHost(const QString& host) {
    if (host == host_) return;
    // The token was granted by the old server, so it goes before the address changes. With http_
    // gone, the next open builds a client for the new address.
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
        http_->client->set_connection_timeout(timeout_);
        http_->client->set_read_timeout(timeout_);
        http_->client->set_write_timeout(timeout_);
    }
}

QString NetConnection::address() const { return Settings::addressText(host_, port_); }

ServerAnswer NetConnection::open() {
    if (!http_) {
        http_ = std::make_unique<Http>(host_, port_);
        http_->client->set_keep_alive(true);
        // Headers and body go out in separate writes: without this each call waits for a
        // delayed acknowledgement.
        http_->client->set_tcp_nodelay(true);
        setTimeout(timeout_);
    }
    // Any HTTP answer shows the server is there; the path need not exist.
    auto res = http_->client->Get(kSessionPath);
    if (!res) {
        open_ = false;
        const QString why = http_->connectFailure(res.error(), address());
        // The library reads the authorities once per client, failure or not: a new client reads them again.
        if (res.error() == httplib::Error::SSLLoadingCerts) http_.reset();
        return failure(NetworkFailure, why);
    }
    open_ = true;
    return success("true");
}

void NetConnection::dropSession() {
    // Overwritten before release so the token does not linger in freed memory.
    std::fill(token_.begin(), token_.end(), '\0');
    token_.clear();
    user_.clear();
}

ServerAnswer NetConnection::post(const std::string& path, const std::string& body, bool withToken,
                                 std::chrono::milliseconds readTimeout) {
    if (!open_ || !http_) {
        ServerAnswer o = open();
        if (!o.ok) return o;
    }
    http_->client->set_read_timeout(readTimeout);
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    if (withToken) req.headers.emplace("Authorization", "Bearer " + token_);
    req.headers.emplace("Content-Type", "application/json");
    req.body = body;
    Received received;
    req.response_handler = [&](const httplib::Response& r) {
        if (r.has_header("Content-Length")) {
            const std::string n = r.get_header_value("Content-Length");
            char* end = nullptr;
            const unsigned long long length = std::strtoull(n.c_str(), &end, 10);
            if (end != n.c_str() && length < (1ull << 32)) received.expect(size_t(length));
        }
        return true;
    };
    req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) { return received.add(data, n); };
    auto res = http_->client->send(req);
    http_->client->set_read_timeout(timeout_);
    if (!res) {
        const httplib::Error e = res.error();
        if (e == httplib::Error::Read)
            return failure(NetworkFailure,
                           QStringLiteral("O servidor de aplicação %1 não respondeu a tempo.").arg(address()));
        open_ = false;
        const QString why = http_->connectFailure(e, address());
        if (e == httplib::Error::SSLLoadingCerts) http_.reset();
        return failure(NetworkFailure, why);
    }
    const int status = res->status;
    Parsed p = received.parse();
    if (status == 401) {
        dropSession();
        return failure(Unauthorized, p.hasError && !p.message.isEmpty()
                                         ? p.message
                                         : QStringLiteral("Sessão inválida ou expirada. Entre novamente no sistema."));
    }
    if (!p.valid) {
        if (status != 200)
            return failure(
                HttpFailure,
                QStringLiteral("O servidor de aplicação %1 recusou a chamada (HTTP %2).").arg(address()).arg(status));
        return failure(BadAnswer, QStringLiteral("Resposta inválida do servidor de aplicação %1.").arg(address()));
    }
    if (p.hasError) {
        ServerAnswer a = failure(
            p.code, p.message.isEmpty() ? QStringLiteral("O servidor de aplicação recusou a chamada.") : p.message);
        a.data = std::move(p.data);
        return a;
    }
    ServerAnswer a = success(std::move(p.result));
    a.data = std::move(p.data);
    return a;
}

ServerAnswer NetConnection::login(const QString& user, const QString& password) {
    // A login that then fails therefore leaves no earlier session in place.
    dropSession();
    JsonWriter params;
    params.beginArray();
    params.string(user);
    params.string(password);
    params.endArray();
    const std::string body = request("Login", params.text(), nextId_++);
    ServerAnswer a = post(kSessionPath, body, false, timeout_);
    if (!a.ok) return a;

    std::string result = a.result;
    // simdjson may read up to SIMDJSON_PADDING bytes beyond the text. The reserve provides them,
    // and iterate is told the length and the capacity separately.
    const size_t size = result.size();
    result.reserve(size + simdjson::SIMDJSON_PADDING);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    // These views point into the parser's own string buffer, so they must be copied into token_
    // and user_ while parser still exists.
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
        return failure(BadAnswer, QStringLiteral("Resposta inválida do servidor de aplicação %1.").arg(address()));
    }
    token_.assign(token);
    // The server's spelling of the user name replaces the typed one, unless it is missing, empty
    // or not a text.
    user_ = name.empty() ? user : fromUtf8(name);
    std::fill(result.begin(), result.end(), '\0');
    // The caller gets only the user: the token stays here.
    JsonWriter w;
    w.beginObject();
    w.key("user");
    w.string(user_);
    w.endObject();
    return success(w.take());
}

ServerAnswer NetConnection::logout() {
    if (!loggedIn()) return success("null");
    const std::string body = request("Logout", "[]", nextId_++);
    ServerAnswer a = post(kSessionPath, body, true, timeout_);
    // Dropped whatever the server answered, so an unreachable server does not keep the user logged
    // in here.
    dropSession();
    return a;
}

std::string NetConnection::paramsJson(const RpcParams& params) {
    JsonWriter w;
    w.beginArray();
    for (const RpcParam& p : params) {
        // Raw text is written unchanged, so whoever passes it must see to it that it is valid
        // JSON.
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
    // A data packet is scanned to its end for this and shown by its row count instead of its text.
    const long long rows = packetRows(r);
    if (rows >= 0) return QStringLiteral("%1 rows").arg(rows);
    constexpr size_t kLimit = 200;
    if (r.size() > kLimit) return fromUtf8(std::string_view(r).substr(0, kLimit)) + QStringLiteral("...");
    return fromUtf8(r);
}

namespace {

// The arguments as the transcript and the call log keep them: a long text (a file's part) by
// its beginning and its length, so that no log holds a copy of what was sent.
std::string reportedArgs(const RpcParams& params, const std::string& sent) {
    constexpr qsizetype kLongText = 1000;
    bool anyLong = false;
    for (const RpcParam& p : params)
        anyLong |= !p.isRaw() && p.value().isText() && p.value().toText().size() > kLongText;
    // Without a long text the JSON already built for the call serves as it is.
    if (!anyLong) return sent;
    RpcParams shown;
    for (const RpcParam& p : params) {
        if (p.isRaw() || !p.value().isText() || p.value().toText().size() <= kLongText) {
            shown.push_back(p);
            continue;
        }
        const QString text = p.value().toText();
        // A text of 5000 characters is shown as its first 40, followed by ... (5000 caracteres).
        shown.push_back(Value(text.left(40) + QStringLiteral("... (%1 caracteres)").arg(text.size())));
    }
    return NetConnection::paramsJson(shown);
}

}  // namespace

ServerAnswer NetConnection::call(const QString& method, const RpcParams& params) {
    const std::string args = paramsJson(params);
    ServerAnswer a;
    if (!loggedIn()) {
        // Nothing is sent without a session, yet the failure is reported below like any other.
        a = failure(NoSession, QStringLiteral("Não há sessão aberta no servidor de aplicação %1.").arg(address()));
    } else {
        const std::string path = "/rpc/" + remoteObject_.toStdString();
        a = post(path, request(method.toStdString(), args, nextId_++), true,
                 longMethods_.contains(method) ? longTimeout_ : timeout_);
    }

    form::ServerCall report;
    report.method = method;
    report.argsJson = reportedArgs(params, args);
    report.answer = shortAnswer(a);
    report.failed = !a.ok;
    // A reporter set on the connection takes the report in place of the backend; with neither, it
    // is dropped.
    if (reporter_) reporter_(report);
    else if (form::app().hasBackend()) form::app().backend().serverCall(report);
    return a;
}

}  // namespace ctb
