#pragma once
#include <QDate>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "platform/ServerAnswer.h"
#include "records/Value.h"

namespace ctb::form {
struct ServerCall;
}

namespace ctb {

// One positional argument of a server call: a value, or a JSON text sent as it stands (a
// change packet).
class RpcParam {
public:
    template <class T>
    requires std::constructible_from<Value, T> RpcParam(T&& v) : value_(std::forward<T>(v)) {}
    static RpcParam json(std::string text) {
        RpcParam p{Value()};
        p.raw_ = std::move(text);
        p.isRaw_ = true;
        return p;
    }
    bool isRaw() const { return isRaw_; }
    const Value& value() const { return value_; }
    const std::string& rawJson() const { return raw_; }

private:
    Value value_;
    std::string raw_;
    bool isRaw_ = false;
};

using RpcParams = std::vector<RpcParam>;

// The client's connection to one remote object of the application server (the batch
// window's NetCapaLote): JSON-RPC over one kept-alive HTTP or HTTPS connection, with the session token
// held in memory only. Every failure comes back as a ServerAnswer with ok false and a text fit
// to show; nothing here throws for a failed call.
//
// Calls are synchronous; one connection serves one thread at a time.
class NetConnection {
public:
    // Codes of failures found on this side (the server's own errors carry its JSON-RPC codes).
    enum LocalCode { NetworkFailure = -1, HttpFailure = -2, BadAnswer = -3, NoSession = -4, Unauthorized = -401 };

    explicit NetConnection(QString remoteObject = QStringLiteral("CTB12100.rdmCapaLote"));
    ~NetConnection();  // ends the session when one is open
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // Host and port take effect on the next open(); changing them drops the session. A host
    // given as "https://name" (or "https://[v6]") is called over TLS: the server's certificate
    // and name are checked against the system's authorities, or those of the file named by
    // CTB_CA_FILE, and a connection that fails the check is not made (never retried in clear).
    void setHost(const QString& host);
    void setPort(int port);
    const QString& host() const { return host_; }
    int port() const { return port_; }
    // Limit on connecting and on each wait for the server; 30 s unless set.
    void setTimeout(std::chrono::milliseconds timeout);
    // The calls that may go through a whole batch (the caller knows which of its methods do)
    // wait up to the long limit, 30 minutes unless set: their answer must not be taken for a
    // failure while the server is at it.
    void setLongMethods(QSet<QString> methods) { longMethods_ = std::move(methods); }
    void setLongTimeout(std::chrono::milliseconds timeout) { longTimeout_ = timeout; }

    // Checks that the server answers at host:port.
    ServerAnswer open();
    bool isOpen() const { return open_; }

    ServerAnswer login(const QString& user, const QString& password);
    ServerAnswer logout();
    bool loggedIn() const { return !token_.empty(); }
    const QString& user() const { return user_; }

    // Calls a method of the remote object with positional arguments. The answer's result is
    // the JSON text of the JSON-RPC result.
    ServerAnswer call(const QString& method, const RpcParams& params = {});

    // Where each call of the remote object is reported; by default the form model's backend
    // (the transcript) when one is set. Session calls are not reported: they carry the
    // password and the token.
    using Reporter = std::function<void(const form::ServerCall&)>;
    void setReporter(Reporter r) { reporter_ = std::move(r); }

    // The params array as it is sent: texts as strings, numbers, true/false, dates
    // "YYYY-MM-DD", null, raw JSON as it stands.
    static std::string paramsJson(const RpcParams& params);
    // Short form of an answer for the transcript: "12 rows" for a data packet, "ok" for null or
    // true, otherwise the JSON text.
    static QString shortAnswer(const ServerAnswer& answer);

private:
    struct Http;
    ServerAnswer post(const std::string& path, const std::string& body, bool withToken,
                      std::chrono::milliseconds readTimeout);
    void dropSession();
    QString address() const;

    QString remoteObject_;
    QString host_ = QStringLiteral("127.0.0.1");
    int port_ = 8612;
    std::chrono::milliseconds timeout_{30000};
    std::chrono::milliseconds longTimeout_{30 * 60 * 1000};
    QSet<QString> longMethods_;
    bool open_ = false;
    std::string token_;
    QString user_;
    long long nextId_ = 1;
    std::unique_ptr<Http> http_;
    Reporter reporter_;
};

}  // namespace ctb
