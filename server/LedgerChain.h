#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace ctb::server {

class Connection;

// The ledger's entries of a company, each linked by SHA-256 to the one before it, so that a
// posting changed, removed, added or moved outside the server shows in a recomputation.
//
// The hash of an entry is SHA-256 over, in this order:
//   "ctb-razao-elo-1" and a zero byte;
//   the hash of the entry before it in the chain (32 zero bytes for the company's first);
//   the fields company, entry number and the number of the entry before it (0 for none);
//   per posting, in the order the ledger stored them (CTB_RAZAO.CDRAZAO), the byte 'P' and the
//   fields batch, batch entry, line, date, account, standard history, document, history,
//   amount, commercial code, release, user, release time and countered entry; after it, the
//   byte 'R' and the fields branch, cost centre, amount and date of each of its apportionment
//   rows, in the byte order of their encodings;
//   the byte 'E'.
// A field is the byte 0 when it is null, otherwise the byte 1, its length in bytes as four bytes
// (most significant first) and its UTF-8 text. Numbers are written in decimal without leading
// zeros, amounts as whole cents, dates as YYYY-MM-DD, the release time as seconds since 1970.
// The FCONT class is not hashed: it is a report's tag, which a later classification may set.
namespace chain {

using Hash = std::array<unsigned char, 32>;

// The company's chain end, taken for the caller's transaction: a second release of the same
// company, on this server or another, waits for the first to end. Call it before the entries'
// numbers are handed out.
struct Tail {
    int64_t entry = 0;  // 0: no entry chained yet
    Hash hash{};
};
Tail take(Connection& c, const QString& company);

// Links the company's ledger entries numbered first to last (already written in the caller's
// transaction) after `tail`, writes their links and moves the company's chain end. Without
// `shares` the caller wrote no apportionment rows for them, and none is looked for.
void extend(Connection& c, const QString& company, const Tail& tail, int64_t first, int64_t last, bool shares);

// The links of the entries a release or a reversal is about to write, computed from the rows
// it copies (a checked batch's lines, a release's postings), on a second connection and thread
// while the caller's connection writes them. The caller's copy must store each entry's postings
// in the order read here: a release in line order, a reversal in the order of the postings it
// counters. The rows copied must be committed and held: another writer of them waits for the
// caller's transaction (on PostgreSQL the read also takes the caller's snapshot).
class Ahead {
public:
    // A release numbered `release` of the company's checked batch, its entries from `first` on.
    static std::unique_ptr<Ahead> ofRelease(Connection& c, const QString& company, const QString& batch,
                                            const Tail& tail, int64_t first, int64_t release, const QString& user,
                                            int64_t time);
    // A reversal numbered `release` of the company's release `released`.
    static std::unique_ptr<Ahead> ofReversal(Connection& c, const QString& company, int64_t released, const Tail& tail,
                                             int64_t first, int64_t release, const QString& user, int64_t time);
    ~Ahead();
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // Once the caller wrote entries first to last, `postings` postings and `shares` apportionment
    // rows: their links are written and the chain end moved, as extend() does. When the read
    // failed or saw other counts, extend() reads the written rows back instead.
    void finish(Connection& c, int64_t last, int64_t postings, int64_t shares);

private:
    // `sharesSql` finds whether there are apportionment rows; `sql` reads the rows with or without them.
    Ahead(Connection& c, const QString& company, const Tail& tail, int64_t first, const QString& sharesSql,
          const std::function<QString(bool shares)>& sql, std::vector<QString> params);

    QString company_;
    Tail tail_;
    int64_t first_ = 0, postings_ = 0, shares_ = 0;
    std::vector<Hash> hashes_;
    std::exception_ptr error_;
    std::thread thread_;
};

// Links every company's ledger entries that were written before the ledger kept a chain.
void chainExisting(Connection& c);

// The chain recomputed from the stored postings, in one read beside the read of the links, a
// few rows in memory at a time.
struct Verdict {
    int64_t entries = 0, postings = 0, shares = 0;
    int64_t lastEntry = 0;
    QString lastHash;  // hex; the chain end an operator may keep elsewhere
    // The first entry that does not match (0 when none can be named) and what was found.
    std::optional<std::pair<int64_t, QString>> finding;
};
// With `kept` (an entry's number and the hash an operator kept of it), entry that entry must be in
// the chain with that hash: a ledger rewritten with all its links recomputed does not pass it.
struct Kept {
    int64_t entry = 0;
    QString hash;
};
Verdict verify(Connection& c, const QString& company, const std::optional<Kept>& kept = std::nullopt);

QString hex(const Hash& h);

}  // namespace chain
}  // namespace ctb::server
