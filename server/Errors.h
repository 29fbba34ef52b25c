#pragma once
#include <QString>
#include <stdexcept>
#include <string>

namespace ctb::server {

// JSON-RPC error codes the server answers with.
namespace rpc_code {
inline constexpr int ParseError = -32700;
inline constexpr int InvalidRequest = -32600;
inline constexpr int MethodNotFound = -32601;
inline constexpr int InvalidParams = -32602;
inline constexpr int Internal = -32603;
inline constexpr int Refused = -32000;       // the request was understood and refused
inline constexpr int Unauthorized = -32001;  // no, bad or expired session (HTTP 401)
inline constexpr int Database = -32002;      // the database failed
}  // namespace rpc_code

// Base of every failure the RPC boundary turns into a JSON-RPC error. The message is a
// Portuguese text fit to show the user as it stands.
class ServerError : public std::runtime_error {
public:
    ServerError(int code, const QString& message, std::string data = {})
        : std::runtime_error(message.toStdString()), code_(code), message_(message), data_(std::move(data)) {}
    int code() const { return code_; }
    const QString& message() const { return message_; }
    // A JSON object the error answer carries as its data, for the client to act on; the
    // message stays what the user reads. Empty: none.
    const std::string& data() const { return data_; }

private:
    int code_;
    QString message_;
    std::string data_;
};

// A request refused by a rule: stale row, duplicate key, released batch, held lock...
class Refusal : public ServerError {
public:
    explicit Refusal(const QString& message, std::string data = {})
        : ServerError(rpc_code::Refused, message, std::move(data)) {}
};

class BadParams : public ServerError {
public:
    explicit BadParams(const QString& message) : ServerError(rpc_code::InvalidParams, message) {}
};

class Unauthorized : public ServerError {
public:
    explicit Unauthorized(const QString& message) : ServerError(rpc_code::Unauthorized, message) {}
};

enum class DbErrorClass { Other, UniqueViolation, ForeignKeyViolation, Retryable, Connection };

// A database failure; `detail` is the engine's own text, for the log only.
class DatabaseError : public ServerError {
public:
    DatabaseError(DbErrorClass cls, const QString& detail)
        : ServerError(rpc_code::Database, QStringLiteral("Erro no banco de dados.")), cls_(cls), detail_(detail) {}
    DbErrorClass errorClass() const { return cls_; }
    bool retryable() const { return cls_ == DbErrorClass::Retryable; }
    const QString& detail() const { return detail_; }

private:
    DbErrorClass cls_;
    QString detail_;
};

}  // namespace ctb::server
