#pragma once
#include <QString>
#include <cstdint>

namespace ctb::server {

class Connection;
struct CallContext;

// Texts of the refusals of release and reversal, shown to the user as they stand.
extern const QString kNoEntries;
extern const QString kHeldByOther;
extern const QString kNotChecked;
extern const QString kHasFindings;
extern const QString kStartOutside;
extern const QString kEndOutside;

// Posting a checked batch into the ledger and taking it back, each in one transaction of its
// own; both throw Refusal and change nothing when the batch may not go.
namespace release {
int64_t nextEntryNumber(Connection& c, const QString& company);
QString release(CallContext& ctx, const QString& company, const QString& batch);
// Throws Refusal naming the first line that may not reach the ledger: one on no postable
// account, or of an entry whose lines carry different dates.
void requireLedgerLines(Connection& c, const QString& company, const QString& batch);
// The ledger part of a release: the batch's lines and apportionment rows under the company's
// next entry numbers, the release record and the status "L", in the caller's transaction.
// Nothing else is checked: the batch must be in "C" (Refusal otherwise).
struct Posting {
    int64_t number = 0, first = 0, last = 0, lines = 0, shares = 0;
};
// With `linesCommitted` (the batch's lines and apportionment rows are committed and held by the
// caller), the entries' links are computed on a second connection while the rows are copied.
Posting post(Connection& c, const QString& company, const QString& batch, const QString& user, qlonglong now,
             bool linesCommitted = false);
QString reverse(CallContext& ctx, const QString& company, const QString& batch);
}  // namespace release

}  // namespace ctb::server
