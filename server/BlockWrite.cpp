/*
 * Narrows a refused block down to single rows by bisection, each try under a savepoint of its own;
 * a failure of the database rather than of a row ends the descent at once.
 */
#include "server/BlockWrite.h"

#include "server/BulkInsert.h"
#include "server/Database.h"
#include "server/Errors.h"

namespace ctb::server {

bool ofTheDatabase(const DatabaseError& e) {
    return e.errorClass() == DbErrorClass::Retryable || e.errorClass() == DbErrorClass::Connection;
}

void writeInHalves(Connection& c, BulkInsert& bulk, size_t from, size_t to,
                   const std::function<const std::vector<Cell>&(size_t)>& cells,
                   const std::function<void(size_t)>& one) {
    if (from >= to) return;
    c.exec(QStringLiteral("SAVEPOINT ctb_block"));
    try {
        for (size_t i = from; i < to; ++i) bulk.addHeld(cells(i));
        bulk.finish();
        c.exec(QStringLiteral("RELEASE SAVEPOINT ctb_block"));
        return;
    } catch (const DatabaseError& e) {
        if (ofTheDatabase(e)) throw;
    }
    // ROLLBACK TO undoes the rows but keeps the savepoint, so it is released too.
    c.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ctb_block"));
    c.exec(QStringLiteral("RELEASE SAVEPOINT ctb_block"));
    if (to - from == 1) return one(from);
    // Rows 0 to 4 split at 2: first 0 and 1, then 2 to 4.
    const size_t mid = from + (to - from) / 2;
    writeInHalves(c, bulk, from, mid, cells, one);
    writeInHalves(c, bulk, mid, to, cells, one);
}

}  // namespace ctb::server
