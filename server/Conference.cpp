#include "server/Conference.h"

#include <algorithm>
#include <tuple>

#include "server/ConferenceRead.h"
#include "server/Database.h"
#include "server/Errors.h"

namespace ctb::server::conference {

namespace {

bool byLine(const Finding& a, const Finding& b) { return std::tie(a.nr, a.seq) < std::tie(b.nr, b.seq); }
bool byShare(const Finding& a, const Finding& b) {
    return std::tie(a.nr, a.seq, a.branch, a.costCentre) < std::tie(b.nr, b.seq, b.branch, b.costCentre);
}

}  // namespace

// The evaluation, in order: the master data; the batch's ranges (several only for a big batch
// on PostgreSQL) read at once, or the whole batch on the caller's connection; the parts joined
// and sorted; the entries' own findings; the thirteen answers written.
std::shared_ptr<const Answers> evaluate(Connection& c, const QString& company, const QString& batch,
                                        const Options& options) {
    const Master m = readMaster(c, company, batch);
    const std::vector<Range> ranges = rangesOf(c, company, batch, options);
    std::vector<Part> parts;
    if (ranges.size() > 1) {
        try {
            parts = readInParallel(c, m, company, batch, ranges);
        } catch (const DatabaseError& e) {
            // No spare connections on the server: one read on the caller's connection will do.
            if (e.errorClass() != DbErrorClass::Connection) throw;
            parts.clear();
        }
    }
    auto out = std::make_shared<Answers>();
    out->ranges = parts.empty() ? 1 : int(parts.size());
    if (parts.empty()) parts.push_back(readPart(c, m, company, batch, Range{}));

    Part all;
    for (Part& p : parts) {
        for (size_t i = 0; i < all.found.size(); ++i) {
            auto& to = all.found[i];
            to.insert(to.end(), std::make_move_iterator(p.found[i].begin()), std::make_move_iterator(p.found[i].end()));
        }
        all.entries.insert(all.entries.end(), std::make_move_iterator(p.entries.begin()),
                           std::make_move_iterator(p.entries.end()));
        all.totals.any = all.totals.any || p.totals.any;
        all.totals.credit += p.totals.credit;
        all.totals.debit += p.totals.debit;
    }
    // The engine's collation cut the ranges; the answers are in byte order.
    std::vector<Entry>& entries = all.entries;
    const auto byNumber = [](const Entry& a, const Entry& b) { return a.nr < b.nr; };
    if (!std::is_sorted(entries.begin(), entries.end(), byNumber))
        std::stable_sort(entries.begin(), entries.end(), byNumber);
    for (const Check check : kShareChecks) std::sort(all[check].begin(), all[check].end(), byShare);
    for (const Check check : kLineChecks) std::sort(all[check].begin(), all[check].end(), byLine);
    for (const Entry& e : entries) {
        if (!e.outside && e.sum == 0) continue;
        Finding f;
        f.nr = e.nr;
        f.sum = e.sum;
        if (e.outside) all[Check::DateOutsidePeriod].push_back(f);
        if (e.sum != 0) all[Check::UnbalancedEntry].push_back(std::move(f));
    }

    const std::string batchText = batch.toStdString();
    for (const Check check : kAllChecks)
        out->packets[indexOf(check)] = writeAnswer(check, all[check], batchText, all.totals);
    return out;
}

}  // namespace ctb::server::conference
