#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/Packet.h"

namespace ctb::server {

class Connection;

// The thirteen checks of a batch's conference. Each answers, as a data packet, the rows of the
// batch that break its rule. All thirteen come out of one read of the batch's lines and
// apportionment rows, kept until the batch or the master data it was checked against changes.
namespace conference {

// In the order the client calls them.
enum class Check : uint8_t {
    ManagerialWithoutShares,  // a line on a managerial account without apportionment
    SharesDifferFromLine,     // a line whose apportionment does not add up to it
    BranchOfAnotherCompany,   // an apportionment row on a branch of another company
    CentreNotOfBranch,        // an apportionment row on a cost centre not linked to its branch
    AccountKindWithoutCode,   // a commercial account's line without a commercial code
    CodeWithoutKind,          // a commercial code without a commercial kind on the line
    CodeOnPlainAccount,       // a commercial code on an account without a commercial kind
    UnknownSupplier,
    UnknownClient,
    UnknownBank,
    DateOutsidePeriod,  // an entry with a line dated outside the batch's period
    UnbalancedEntry,    // an entry whose lines do not add up to zero
    Totals,             // the batch's credits, debits and their sum (one row)
};
inline constexpr int kChecks = 13;
inline constexpr std::array<Check, kChecks> kAllChecks = {Check::ManagerialWithoutShares,
                                                          Check::SharesDifferFromLine,
                                                          Check::BranchOfAnotherCompany,
                                                          Check::CentreNotOfBranch,
                                                          Check::AccountKindWithoutCode,
                                                          Check::CodeWithoutKind,
                                                          Check::CodeOnPlainAccount,
                                                          Check::UnknownSupplier,
                                                          Check::UnknownClient,
                                                          Check::UnknownBank,
                                                          Check::DateOutsidePeriod,
                                                          Check::UnbalancedEntry,
                                                          Check::Totals};
constexpr size_t indexOf(Check c) { return size_t(c); }

// The checks of the apportionment (run when the company keeps cost centres) and of the
// commercial codes (when it keeps them).
constexpr bool ofApportionment(Check c) { return c <= Check::CentreNotOfBranch; }
constexpr bool ofCommercialCodes(Check c) { return c >= Check::AccountKindWithoutCode && c <= Check::UnknownBank; }

const char* methodOf(Check c);             // the RPC method that answers the check
std::vector<FieldSpec> fieldsOf(Check c);  // the answer's fields, in order

struct Answers {
    std::array<std::string, kChecks> packets;
    int ranges = 1;  // how many ranges of the batch were read at once
    const std::string& of(Check c) const { return packets[indexOf(c)]; }
};

struct Options {
    // On PostgreSQL a batch spanning more entry numbers than this per range is read in several
    // ranges on connections of their own (two per core, four to eight).
    int64_t entriesPerRange = 20000;
};

// Evaluates every check of the batch in one pass, in the caller's transaction. A stored amount
// that is no amount is a DatabaseError.
std::shared_ptr<const Answers> evaluate(Connection& c, const QString& company, const QString& batch,
                                        const Options& options = {});

// Told what the answer cache did; the server runs without one.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void evaluated(const Answers& answers) = 0;
    virtual void reused() = 0;
};

// The answers of the batches last checked, one server's: a check's answer comes from the last
// evaluation of its batch while nothing that evaluation read has changed since.
class AnswerCache {
public:
    explicit AnswerCache(Options options = {}, Observer* observer = nullptr);
    ~AnswerCache();
    AnswerCache(const AnswerCache&) = delete;
    AnswerCache& operator=(const AnswerCache&) = delete;

    // Opens its own read transaction.
    std::string answer(Connection& c, Check check, const QString& company, const QString& batch);

private:
    struct Entry;
    Options options_;
    Observer* observer_;
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recent first
};

}  // namespace conference
}  // namespace ctb::server
