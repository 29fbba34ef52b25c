#pragma once
// Reading data packets into compact row storage (used by RecordSet only).
#include <string_view>
#include "CellStore.h"
#include "Field.h"

namespace ctb::detail {

// Reads every row of the packet into `out` (fields laid out as `defs`); throws RecordSetError
// naming what is wrong. `out` is new storage: the caller swaps it in only on success.
void readPacket(std::string_view json, const FieldDefs& defs, RowStore& out);

// The fields a packet declares.
FieldDefs readPacketFields(std::string_view json);

// Stores a UTF-8 text in a cell, cut to `size` characters (no cut when size <= 0).
inline void putText(Cell& c, Arena& arena, std::string_view s, int size) {
    if (size > 0 && s.size() > size_t(size)) s = utf8Cut(s, size_t(size));
    arena.put(c, s.data(), s.size());
}

}  // namespace ctb::detail
