#pragma once
// A client socket on loopback that sends exactly the bytes it is told to, when it is told to:
// for the requests no HTTP library would send (half a head, a body that stops, a trickle).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ctb::server::test {

// A loopback port whose connections the kernel accepts and nobody ever answers.
class SilentListener {
public:
    SilentListener() : s_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s_, 8) == 0 &&
            ::getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(s_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    // 0 when the socket could not be set up.
    int port() const { return port_; }

private:
    int s_;
    int port_ = 0;
};

class RawClient {
public:
    // from: the loopback address the connection comes from (127.0.0.0/8, or ::1 with port on ::1).
    explicit RawClient(int port, const std::string& to = "127.0.0.1", const std::string& from = {}) {
        const bool v6 = to.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(uint16_t(port));
            inet_pton(AF_INET6, to.c_str(), &a.sin6_addr);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            return;
        }
        if (!from.empty()) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from.c_str(), &local.sin_addr);
            // Not connected at all rather than from another address.
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, to.c_str(), &a.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }

    // What arrives within the timeout, up to the end of one answer (by its Content-Length) or
    // until the server closes the connection.
    std::string answer(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::string got;
        while (!complete(got)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<int64_t>(0, left.count()))) <= 0) break;
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buf, size_t(n));
        }
        return got;
    }

    // The HTTP status of an answer that arrives within the timeout; 0 for none.
    int status(std::chrono::milliseconds timeout) { return statusOf(answer(timeout)); }

    // True when the server ends the connection within the timeout (bytes sent before are read
    // and dropped).
    bool closedWithin(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!closed_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<int64_t>(0, left.count()))) <= 0) return false;
            char buf[4096];
            if (::recv(fd_, buf, sizeof buf, 0) <= 0) closed_ = true;
        }
        return true;
    }

    static int statusOf(const std::string& answer) {
        if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
        return std::atoi(answer.substr(9, 3).c_str());
    }
    static std::string bodyOf(const std::string& answer) {
        const auto at = answer.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : answer.substr(at + 4);
    }

    // A POST of body to path with the JSON content type and, if given, a token; headers: more
    // lines of the head, each ending in CRLF.
    static std::string post(const std::string& path, const std::string& body, const std::string& token = {},
                            const std::string& headers = {}) {
        std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
        r += headers;
        return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

private:
    static bool complete(const std::string& got) {
        const auto head = got.find("\r\n\r\n");
        if (head == std::string::npos) return false;
        const auto at = got.find("Content-Length: ");
        if (at == std::string::npos || at > head) return false;
        return got.size() >= head + 4 + std::strtoull(got.c_str() + at + 16, nullptr, 10);
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

}  // namespace ctb::server::test
