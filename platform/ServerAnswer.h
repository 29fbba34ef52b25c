#pragma once
#include <QString>
#include <string>

namespace ctb {

// One answer of the application server: the JSON-RPC result, or the failure's message (a
// Portuguese text fit to show as it stands).
struct ServerAnswer {
    bool ok = false;
    std::string result;  // the JSON text of the result when ok
    QString error;       // the message when not ok
    int code = 0;        // the JSON-RPC error code when not ok
    // The JSON object the server sent beside the result or the error's message ("data"), for
    // the caller to act on; empty when none.
    std::string data;
};

}  // namespace ctb
