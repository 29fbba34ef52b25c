#pragma once
#include "server/Rows.h"

namespace ctb::server {

// Rules on the values a row of a batch table may hold, whoever writes it. Each throws Refusal
// with a text fit to show the user.
namespace value_rules {

// The row as it would be stored (an insert's values, or an update's stored row with the new
// values over it): codes inside their tables, counts not negative, entry numbers of six digits,
// a batch period that does not end before it starts.
void check(const Table& t, const Row& row);

// An update or deletion names the row as the client loaded it: every field of the record set,
// so that a change made meanwhile by someone else is seen in any of them.
void requireWholeOldRow(const Table& t, const Row& old);

}  // namespace value_rules
}  // namespace ctb::server
