#pragma once
#include <QString>
#include <vector>

#include "server/BulkInsert.h"
#include "server/Rows.h"

namespace ctb::server {

struct CallContext;

// The new rows of one change packet, written a block at a time. Each row comes checked by the
// write rules but for its key being new and (an apportionment row) its line being there: the
// engine's own refusal finds those, the block is written again in halves down to its first row
// at fault, and that row is written as a single row is, with the refusal that names it. A block
// leaves one audit line naming each of its rows with its values; a packet of a few rows is
// written and audited row by row.
class PacketInserts {
public:
    // `rules` judges what the engine left to a row written alone: its line's existence.
    PacketInserts(CallContext& ctx, const Table& t, WriteRules& rules);
    // `values` stays where it is until the next flush().
    void add(const Row& values);
    // Writes what is pending; throws Refusal for its first row at fault.
    void flush();

private:
    void writeOne(const Row& row);
    void auditBlock();

    CallContext& ctx_;
    const Table& t_;
    WriteRules& rules_;
    std::vector<const Column*> columns_;
    BulkInsert bulk_;
    std::vector<const Row*> pending_;
    std::vector<std::vector<Cell>> cells_;
};

}  // namespace ctb::server
