#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ctb::server {

class Connection;
class Dialect;

// The thirteen checks of a batch's conference. Each answers, as a data packet, the rows of the
// batch that break its rule. All thirteen come out of one read of the batch's lines and
// apportionment rows, kept until the batch or the master data it was checked against changes.
namespace conference {

inline constexpr int kChecks = 13;

// Method names, in the order the client calls them.
extern const std::array<const char*, kChecks> kMethods;

struct Answers {
    std::array<std::string, kChecks> packets;
};

// Evaluates every check of the batch in one pass, in the caller's transaction.
std::shared_ptr<const Answers> evaluate(Connection& c, const QString& company, const QString& batch);

// The answer of check `index` (0-based): from the last evaluation of the batch while nothing it
// read has changed since, from a new evaluation otherwise. Opens its own read transaction.
std::string answer(Connection& c, int index, const QString& company, const QString& batch);

// The same check as one plain query (parameters ?1 company, ?2 batch), and its answer run
// through QtSql: what the one-pass evaluation must equal, row for row.
QString referenceSql(int index, const Dialect& d);
std::string referencePacket(Connection& c, int index, const QString& company, const QString& batch);

struct CacheStats {
    uint64_t evaluations = 0;
    uint64_t hits = 0;
    uint64_t rangedReads = 0;  // evaluations read in several ranges at once
};
CacheStats cacheStats();
void clearCache();

// On PostgreSQL a batch spanning more entry numbers than this per range is read in several
// ranges on connections of their own (two per core, four to eight).
void setEntriesPerRange(int64_t entries);

}  // namespace conference
}  // namespace ctb::server
