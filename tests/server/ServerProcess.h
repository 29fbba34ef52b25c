#pragma once
// The application server as its own process (ctb12100-server serve) on a free loopback port,
// over the database the command line names; killed when the object goes.
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace ctb::server::test {

class ServerProcess {
public:
    // database: as the command line names it ("sqlite:PATH", a URI); extra: more options of serve.
    explicit ServerProcess(const std::string& database, const std::vector<std::string>& extra = {});
    int port() const { return port_; }
    void kill9();
    // SIGTERM, as an operator stops it (SIGKILL if it has not ended in time); its exit status.
    int stop();
    // What the server wrote on its standard error so far (its call log among it).
    std::string errors() { return p_.errors(); }

    // Logs in as ana and calls one batch method; the reply's body, or "" when the connection died.
    std::string loginAndCall(const std::string& method, const std::string& params);

private:
    static std::vector<std::string> arguments(const std::string& database, const std::vector<std::string>& extra);
    ctb::test::ChildProcess p_;
    int port_ = 0;
};

}  // namespace ctb::server::test
