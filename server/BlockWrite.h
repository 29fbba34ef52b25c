#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "server/Tables.h"

namespace ctb::server {

class BulkInsert;
class Connection;
class DatabaseError;

// Rows go in by blocks of this many with the engine's bulk load.
inline constexpr size_t kBlockRows = 2000;

// Writes rows [from, to) with `bulk` under a savepoint. When the engine refuses them (a key
// already there, a row without its parent), they are rolled back and their halves written again,
// down to the first row at fault, which goes to `one`: the caller's row-by-row write, which
// names the fault (or writes the row, when the fault was another's). A failure that is no row's
// fault (a retry, a lost connection) is passed on as it is. The cells `cells` gives are read
// where they lie: they stay unchanged until the call returns.
void writeInHalves(Connection& c, BulkInsert& bulk, size_t from, size_t to,
                   const std::function<const std::vector<Cell>&(size_t)>& cells,
                   const std::function<void(size_t)>& one);

// A retry of the whole request, or nothing to be done: never the fault of a row.
bool ofTheDatabase(const DatabaseError& e);

}  // namespace ctb::server
