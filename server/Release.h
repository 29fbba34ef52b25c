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
// The conference's checks, as the company's parameters switch them on, find something.
bool hasFindings(Connection& c, const QString& company, const QString& batch);
QString release(CallContext& ctx, const QString& company, const QString& batch);
QString reverse(CallContext& ctx, const QString& company, const QString& batch);
}  // namespace release

}  // namespace ctb::server
