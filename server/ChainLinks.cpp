/*
 * Packs chain links into block rows and finds them again. LinkWriter gathers a run of links and
 * starts a new row when the run breaks or the block is full. BlockLinks reads the rows by first
 * entry and drops those already passed, so at() must be called with rising entries.
 */
#include "server/ChainLinks.h"

#include <algorithm>
#include <sodium.h>

#include "server/Database.h"
#include "server/RawQuery.h"
#include "server/Tables.h"

namespace ctb::server::chain {
namespace {

constexpr size_t kHexSize = 64;

const Table& blockTable() {
    static const Table t{QStringLiteral("CTB_RAZAOELOBLOCO"),
                         {{QStringLiteral("CDEMPRESA"), ColumnKind::Text, 2, true, {}},
                          {QStringLiteral("NRLANCINI"), ColumnKind::Integer, 0, true, {}},
                          {QStringLiteral("NRLANCFIM"), ColumnKind::Integer, 0, false, {}},
                          {QStringLiteral("NRLANCANT"), ColumnKind::Integer, 0, false, {}},
                          {QStringLiteral("DSHASHES"), ColumnKind::Text, 0, false, {}}},
                         {}};
    return t;
}

}  // namespace

LinkWriter::LinkWriter(Connection& c, const QString& company)
    : bulk_(c, blockTable(), blockTable().allColumns()), company_(company.toStdString()) {
    // The extra byte is for the terminator sodium_bin2hex() writes, so filling a block does not
    // reallocate.
    hashes_.reserve(kEntriesPerBlock * kHexSize + 1);
}

LinkWriter::~LinkWriter() = default;

void LinkWriter::add(int64_t entry, int64_t before, const Hash& h) {
    // After entry 7, add(8, 7) continues the block; add(9, 7) and add(8, 5) each start another.
    const bool follows = !hashes_.empty() && entry == last_ + 1 && before == last_;
    if (!follows || int64_t(hashes_.size() / kHexSize) == kEntriesPerBlock) {
        endBlock();
        first_ = entry;
        before_ = before;
    }
    last_ = entry;
    const size_t at = hashes_.size();
    hashes_.resize(at + kHexSize + 1);
    sodium_bin2hex(hashes_.data() + at, kHexSize + 1, h.data(), h.size());
    hashes_.resize(at + kHexSize);
}

void LinkWriter::endBlock() {
    if (hashes_.empty()) return;
    // The values follow the column order of blockTable(). addRow() copies the texts, so hashes_
    // may be cleared right after.
    bulk_.addRow({{company_, {}}, {{}, first_}, {{}, last_}, {{}, before_}, {hashes_, {}}});
    hashes_.clear();
}

void LinkWriter::finish() {
    endBlock();
    bulk_.finish();
}

BlockLinks::BlockLinks(Connection& c, const QString& company) {
    const QString sql = QStringLiteral(
        "SELECT NRLANCINI, NRLANCFIM, NRLANCANT, DSHASHES FROM CTB_RAZAOELOBLOCO WHERE CDEMPRESA = ?1 ORDER BY "
        "NRLANCINI");
    // A PostgreSQL connection streams one read at a time: the blocks come over another one, in
    // the same snapshot. SQLite steps both reads on one connection.
    const QString snapshot = exportedSnapshot(c);
    if (!snapshot.isEmpty()) peer_ = std::make_unique<SnapshotReader>(c, snapshot);
    q_ = std::make_unique<RawQuery>(peer_ ? peer_->connection() : c, sql, std::vector<QString>{company},
                                    RawQuery::Mode::Streamed);
    more_ = q_->next();
}

BlockLinks::~BlockLinks() = default;

void BlockLinks::load() {
    Block& b = open_.emplace_back();
    b.first = q_->integer(0);
    b.last = q_->integer(1);
    b.before = q_->integer(2);
    // Copied out before next() moves the reader on.
    b.hashes.assign(q_->text(3));
    more_ = q_->next();
}

BlockLinks::Found BlockLinks::at(int64_t entry, StoredLink& link) {
    std::erase_if(open_, [entry](const Block& b) { return b.last < entry; });
    // Rows come by rising first entry, so the first one beyond `entry` stays unread for a later
    // call.
    while (more_ && q_->integer(0) <= entry) {
        load();
        if (open_.back().last < entry) open_.pop_back();
    }
    if (open_.empty()) return Found::None;
    if (open_.size() > 1) return Found::Several;
    const Block& b = open_.front();
    // Unsigned: the numbers of a block written behind the server may be anything.
    const uint64_t span = uint64_t(b.last) - uint64_t(b.first);
    // Entries 101 to 103 give a span of 2 and need 192 digits: 192 / 64 - 1 = 2. Empty is tested
    // first, as 0 - 1 would wrap round.
    if (b.hashes.empty() || b.hashes.size() % kHexSize != 0 || b.hashes.size() / kHexSize - 1 != span)
        return Found::Damaged;
    link.before = entry == b.first ? b.before : entry - 1;
    // In that block, entry 102 starts at digit 64.
    link.hash = std::string_view(b.hashes).substr(size_t(entry - b.first) * kHexSize, kHexSize);
    return Found::One;
}

}  // namespace ctb::server::chain
