#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/BulkInsert.h"
#include "server/LedgerChain.h"

namespace ctb::server {

class Connection;
class RawQuery;
class SnapshotReader;

namespace chain {

// Where the links are kept. A link row per entry (CTB_RAZAOELO) made writing a release's links
// a tenth of the release on PostgreSQL, most of it the key's index; links are now written a
// block at a time (CTB_RAZAOELOBLOCO): a run of consecutive entries, each linked to the one
// before it, the first to NRLANCANT, their hashes in hex one after another in DSHASHES. Rows of
// either form are read; only blocks are written.
constexpr int64_t kEntriesPerBlock = 1000;

// Links handed in chain order, written by bulk insert in the caller's transaction; on PostgreSQL
// not before finish(), so the caller may stream a read on the connection until then.
class LinkWriter {
public:
    LinkWriter(Connection& c, const QString& company);
    ~LinkWriter();
    LinkWriter(const LinkWriter&) = delete;
    LinkWriter& operator=(const LinkWriter&) = delete;

    void add(int64_t entry, int64_t before, const Hash& h);
    // Writes what is held; the writer takes links again afterwards.
    void finish();

private:
    void endBlock();

    BulkInsert bulk_;
    std::string company_;
    int64_t first_ = 0, last_ = 0, before_ = 0;
    std::string hashes_;
};

// An entry's stored link: the entry before it and its hash in hex.
struct StoredLink {
    int64_t before = 0;
    std::string_view hash;
};

// The blocks of a company's links in entry order, asked for entry after entry in rising order,
// read in the snapshot of c's open read transaction while c streams the entries.
class BlockLinks {
public:
    BlockLinks(Connection& c, const QString& company);
    ~BlockLinks();
    BlockLinks(const BlockLinks&) = delete;
    BlockLinks& operator=(const BlockLinks&) = delete;

    enum class Found { None, One, Several, Damaged };
    // The link the blocks hold for `entry`; `link` is valid until the next call.
    Found at(int64_t entry, StoredLink& link);

private:
    struct Block {
        int64_t first = 0, last = 0, before = 0;
        std::string hashes;
    };
    void load();

    std::unique_ptr<SnapshotReader> peer_;  // PostgreSQL's
    std::unique_ptr<RawQuery> q_;
    bool more_ = false;
    std::vector<Block> open_;  // the blocks read that may still hold entries to come
};

}  // namespace chain
}  // namespace ctb::server
