/*
 * Keeps one failure record per user name and one per address, and turns each into a waiting time.
 * attempt() asks both records and answers with the longer wait, or counts the attempt in both when
 * neither asks for one. The caller then reports a good login with succeeded() or an unchecked one
 * with withdrawn(); a wrong password needs no further call, as its failure is already counted. One
 * mutex covers both tables.
 */
#include "server/LoginThrottle.h"

#include <algorithm>
#include <vector>

namespace ctb::server {
namespace {
constexpr size_t kMaxKeys = 50000;  // each table; a flood of names or addresses cannot grow it further
}

// With the default policy a name's fifth failure brings 1 s, the sixth 2 s and the eleventh 64 s,
// cut to 60 s. The limit of 30 doublings keeps the shift in range however long the failures go on.
LoginThrottle::Clock::duration LoginThrottle::delay(int failures, int free) const {
    if (failures < free) return Clock::duration::zero();
    const int doublings = std::min(failures - free, 30);
    const auto d = policy_.firstDelay * (int64_t(1) << doublings);
    return std::min<Clock::duration>(d, policy_.maxDelay);
}

LoginThrottle::Clock::duration LoginThrottle::remaining(Table& t, const std::string& key, int free,
                                                        Clock::time_point now) {
    auto it = t.find(key);
    if (it == t.end()) return Clock::duration::zero();
    if (now - it->second.last > policy_.forgetAfter) {
        t.erase(it);
        return Clock::duration::zero();
    }
    const auto until = it->second.last + delay(it->second.failures, free);
    return until > now ? until - now : Clock::duration::zero();
}

void LoginThrottle::prune(Table& t, Clock::time_point now) {
    if (t.size() < kMaxKeys) return;
    for (auto it = t.begin(); it != t.end();)
        it = now - it->second.last > policy_.forgetAfter ? t.erase(it) : std::next(it);
    // Still full: the keys with the fewest failures go first.
    if (t.size() >= kMaxKeys) {
        std::vector<int> counts;
        counts.reserve(t.size());
        for (const auto& [k, r] : t) counts.push_back(r.failures);
        // The middle count: of 1, 1, 3 and 7 it is 3, so the first three keys go and the one that
        // failed most stays.
        auto mid = counts.begin() + std::ptrdiff_t(counts.size() / 2);
        std::nth_element(counts.begin(), mid, counts.end());
        const int below = *mid;
        for (auto it = t.begin(); it != t.end();) it = it->second.failures <= below ? t.erase(it) : std::next(it);
    }
}

std::chrono::milliseconds LoginThrottle::attempt(const QString& user, std::string_view address) {
    const auto now = Clock::now();
    const std::string u = user.toStdString(), a(address);
    std::lock_guard lock(mutex_);
    const auto wait =
        std::max(remaining(users_, u, policy_.userFree, now), remaining(addresses_, a, policy_.addressFree, now));
    // Rounded up, since a rest below one millisecond would otherwise become zero, which tells the
    // caller to go ahead.
    if (wait > Clock::duration::zero()) return std::chrono::ceil<std::chrono::milliseconds>(wait);
    prune(users_, now);
    prune(addresses_, now);
    for (auto* r : {&users_[u], &addresses_[a]}) {
        ++r->failures;
        r->last = now;
    }
    return std::chrono::milliseconds::zero();
}

void LoginThrottle::succeeded(const QString& user, std::string_view address) {
    std::lock_guard lock(mutex_);
    users_.erase(user.toStdString());
    // The address keeps its other failures: a guesser's own good login does not clear them.
    auto it = addresses_.find(std::string(address));
    // Takes back the one failure attempt() counted; the record may have been pruned in the
    // meantime.
    if (it != addresses_.end() && --it->second.failures <= 0) addresses_.erase(it);
}

void LoginThrottle::withdrawn(const QString& user, std::string_view address) {
    std::lock_guard lock(mutex_);
    for (auto [table, key] : {std::pair{&users_, user.toStdString()}, std::pair{&addresses_, std::string(address)}}) {
        auto it = table->find(key);
        if (it != table->end() && --it->second.failures <= 0) table->erase(it);
    }
}

}  // namespace ctb::server
