#pragma once
#include <QString>

namespace ctb::server {

class Connection;

// The highest entry number of a batch in use or handed out to a live session (0 when none):
// a new entry takes the next one. Numbers outside the six-digit counter form are passed over.
// The caller holds the batch's header row locked, so that two writers never take one number.
qlonglong lastEntryNumber(Connection& c, const QString& company, const QString& batch);

inline constexpr qlonglong kMaxEntryNumber = 999999;

}  // namespace ctb::server
