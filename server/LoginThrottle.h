#pragma once
#include <QString>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ctb::server {

// Failed logins slow down the next attempts on the same user name and from the same address,
// by a delay that doubles with each failure past a few free ones and never grows past a cap:
// nobody is locked out for good, and a guesser gets a handful of tries a minute.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct Policy {
        int userFree = 5;      // failures of one name before the delay starts
        int addressFree = 20;  // of one address (several people may share it)
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds maxDelay{60000};
        std::chrono::minutes forgetAfter{15};  // a quiet key starts afresh
    };

    explicit LoginThrottle(Policy policy) : policy_(policy) {}

    // Zero when the attempt may be checked now, which counts it as a failure until
    // succeeded() says otherwise (so that attempts in parallel cannot pass together);
    // else how long the caller still has to wait, and nothing is counted.
    std::chrono::milliseconds attempt(const QString& user, std::string_view address);
    void succeeded(const QString& user, std::string_view address);
    // The attempt could not be checked (the database failed): it does not count.
    void withdrawn(const QString& user, std::string_view address);

private:
    struct Record {
        int failures = 0;
        Clock::time_point last;
    };
    using Table = std::unordered_map<std::string, Record>;
    Clock::duration delay(int failures, int free) const;
    Clock::duration remaining(Table& t, const std::string& key, int free, Clock::time_point now);
    void prune(Table& t, Clock::time_point now);

    Policy policy_;
    std::mutex mutex_;
    Table users_, addresses_;
};

}  // namespace ctb::server
