#pragma once
#include <simdjson.h>
#include <string>
#include <string_view>

#include "server/Errors.h"

namespace ctb::server {

// A refusal of the request itself, answered with an HTTP status of its own.
class RequestRefused : public ServerError {
public:
    RequestRefused(int httpStatus, int code, const QString& message)
        : ServerError(code, message), status_(httpStatus) {}
    int status() const { return status_; }

private:
    int status_;
};

// One JSON-RPC call as read from a request body.
struct RpcCall {
    std::string id = "null";  // as JSON text, answered back as it came
    std::string method;
    simdjson::dom::array params;
};

// Reads a call with parser, whose memory holds the params; throws RequestRefused (HTTP 400) for
// a body that is not a JSON-RPC 2.0 call, with the id read so far left in `into`.
void parseCall(simdjson::dom::parser& parser, std::string_view body, RpcCall& into);

}  // namespace ctb::server
