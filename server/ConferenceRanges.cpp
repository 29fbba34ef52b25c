// A PostgreSQL server sends one statement's rows from one process, at about a million short
// rows a second: a big batch is read in ranges of entry numbers on several connections at once,
// all inside the caller's snapshot. Entry numbers are counters of equal width, so the ranges
// are cut by value; any number outside that form still falls in exactly one range.
#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

#include "server/ConferenceRead.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/RawQuery.h"

namespace ctb::server::conference {

namespace {
constexpr int kMaxRanges = 8;

std::optional<int64_t> counter(std::string_view t) {
    if (t.empty() || t.size() > 12) return std::nullopt;
    int64_t v = 0;
    for (const char ch : t) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    return v;
}
}  // namespace

std::vector<Range> rangesOf(Connection& c, const QString& company, const QString& batch, const Options& options) {
    // Without a snapshot to share, the ranges could see different batches.
    if (c.dialect().exportSnapshot().isEmpty()) return {Range{}};
    const unsigned cores = std::thread::hardware_concurrency();
    // Two streams a core keep the cores busy while each stream waits on its socket.
    const int most = std::min<int>(kMaxRanges, std::max(4, 2 * int(cores)));
    RawQuery q(
        c, QStringLiteral("SELECT MIN(NRLANCLOTE), MAX(NRLANCLOTE) FROM LANCLOTE WHERE CDEMPRESA = ?1 AND CDLOTE = ?2"),
        {company, batch});
    if (!q.next() || q.isNull(0) || q.isNull(1)) return {Range{}};
    const std::string_view low = q.text(0), high = q.text(1);
    const auto a = counter(low), b = counter(high);
    if (!a || !b || low.size() != high.size() || *b <= *a) return {Range{}};
    const int64_t span = *b - *a + 1;
    const int count = int(std::min<int64_t>(most, span / std::max<int64_t>(1, options.entriesPerRange)));
    if (count < 2) return {Range{}};
    const int width = int(low.size());
    std::vector<Range> out(static_cast<size_t>(count));
    for (int i = 1; i < count; ++i) {
        const QString cut = QStringLiteral("%1").arg(*a + span * i / count, width, 10, QLatin1Char('0'));
        out[size_t(i - 1)].to = cut;
        out[size_t(i)].from = cut;
    }
    return out;
}

std::vector<Part> readInParallel(Connection& c, const Master& m, const QString& company, const QString& batch,
                                 const std::vector<Range>& ranges) {
    const QString snapshot = exportedSnapshot(c);
    std::vector<Part> parts(ranges.size());
    std::vector<std::exception_ptr> errors(ranges.size());
    std::vector<std::thread> threads;
    threads.reserve(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        threads.emplace_back([&, i] {
            try {
                SnapshotReader peer(c, snapshot);
                parts[i] = readPart(peer.connection(), m, company, batch, ranges[i]);
                peer.commit();
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return parts;
}

}  // namespace ctb::server::conference
