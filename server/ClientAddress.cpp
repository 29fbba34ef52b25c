/*
 * Decides which address a request counts under, comparing addresses as normalized text so that two
 * spellings of one address match.
 */
#include "server/ClientAddress.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace ctb::server {
namespace {

namespace ip = boost::asio::ip;

// One form per address, so that "::ffff:10.0.0.1" and "10.0.0.1" compare equal.
std::string canonical(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // IPv6 addresses may come in brackets; a bare "[]" is left as it is and fails to parse.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    boost::system::error_code ec;
    ip::address a = ip::make_address(std::string(text), ec);
    // Empty means no address, which both callers test for.
    if (ec) return {};
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = ip::make_address_v4(ip::v4_mapped, a.to_v6());
    return a.to_string();
}

}  // namespace

bool TrustedProxies::add(const std::string& address) {
    const std::string a = canonical(address);
    if (a.empty()) return false;
    // A repeated address is stored once and still reported as added.
    if (std::find(proxies_.begin(), proxies_.end(), a) == proxies_.end()) proxies_.push_back(a);
    return true;
}

std::string TrustedProxies::clientOf(std::string_view peer, std::string_view forwardedFor) const {
    // The peer is returned as given here, not normalized.
    if (proxies_.empty() || forwardedFor.empty()) return std::string(peer);
    if (std::find(proxies_.begin(), proxies_.end(), canonical(peer)) == proxies_.end()) return std::string(peer);
    // From "a, b" only "b" is taken, its leading space trimmed by canonical(); without a comma the
    // whole header is the entry.
    const size_t comma = forwardedFor.rfind(',');
    const std::string client =
        canonical(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
    // What the proxy added is no address: the proxy's own address is the safer key.
    return client.empty() ? std::string(peer) : client;
}

}  // namespace ctb::server
