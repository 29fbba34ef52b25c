#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ctb::server {

// The reverse proxies the server stands behind. A request from one of them names its client in
// the last entry of X-Forwarded-For, the one the proxy itself added; from any other peer the
// header is the client's own word and is ignored.
class TrustedProxies {
public:
    // False when the text is no IP address (names are not looked up).
    bool add(const std::string& address);
    bool empty() const { return proxies_.empty(); }

    // The address the login throttle and the session go by; `forwardedFor` is every
    // X-Forwarded-For line of the request, joined with commas.
    std::string clientOf(std::string_view peer, std::string_view forwardedFor) const;

private:
    std::vector<std::string> proxies_;  // each in the form the transport writes a peer in
};

}  // namespace ctb::server
