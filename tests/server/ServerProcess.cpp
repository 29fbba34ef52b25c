/*
 * Starts the server executable on port 0, so the system picks a free one, and learns which from
 * the child's standard error. Once the constructor returns, port_ is set and the server takes
 * calls. A test then ends it with kill9 or stop, and may still read its errors.
 */
#include "ServerProcess.h"

#include <chrono>
#include <csignal>
#include <httplib.h>
#include <regex>
#include <simdjson.h>
#include <stdexcept>

namespace ctb::server::test {

std::vector<std::string> ServerProcess::arguments(const std::string& database, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"serve", "--db", database, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

ServerProcess::ServerProcess(const std::string& database, const std::vector<std::string>& extra)
    : p_(CTB_SERVER_EXE, arguments(database, extra)) {
    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+),)");
    p_.waitForErrors(
        [&](const std::string& err) {
            std::smatch m;
            if (std::regex_search(err, m, listening)) port_ = std::stoi(m[1].str());
            return port_ != 0;
        },
        ctb::test::scaled(std::chrono::seconds(20)));
    if (port_ == 0) throw std::runtime_error("the server did not listen: " + p_.errors());
}

void ServerProcess::kill9() {
    p_.signal(SIGKILL);
    p_.waitForFinished(std::chrono::seconds(60));
}

int ServerProcess::stop() {
    if (p_.running()) {
        p_.signal(SIGTERM);
        if (!p_.waitForFinished(ctb::test::scaled(std::chrono::seconds(10)))) p_.signal(SIGKILL);
        // Waits again so that a child just killed has time to end before its exit code is read.
        p_.waitForFinished(std::chrono::seconds(5));
    }
    return p_.exitCode();
}

std::string ServerProcess::loginAndCall(const std::string& method, const std::string& params) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(600);
    auto login = c.Post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["ana","senha-da-ana"]})",
                        "application/json");
    if (!login) return {};
    simdjson::dom::parser parser;
    std::string_view token;
    // get yields an error code, zero on success, so a refused login hands its own reply to the
    // caller.
    if (parser.parse(login->body)["result"]["token"].get_string().get(token)) return login->body;
    httplib::Headers h{{"Authorization", "Bearer " + std::string(token)}};
    auto r =
        c.Post("/rpc/CTB12100.rdmCapaLote", h,
               R"({"jsonrpc":"2.0","id":2,"method":")" + method + R"(","params":)" + params + "}", "application/json");
    return r ? r->body : std::string();
}

}  // namespace ctb::server::test
