#pragma once
// Inside the conference: the result shapes, what one read of a batch finds, and the reads
// themselves (ConferenceRead.cpp one range, ConferenceRanges.cpp several at once).
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/Conference.h"

namespace ctb::server {
class Connection;
}

namespace ctb::server::conference {

// Where a result column's value comes from.
enum class Src : uint8_t {
    Batch,
    Nr,
    Seq,
    Account,
    AccountName,
    Branch,
    BranchName,
    CostCentre,
    Kind,
    Code,
    Sum,
    Credit,
    Debit,
    Total
};

// One row of a check's answer. Texts are the stored values; `nulls` has bit (1 << Src) set
// where the stored value is null.
struct Finding {
    std::string nr, seq, account, accountName, branch, branchName, costCentre, kind, code;
    uint32_t nulls = 0;
    int64_t sum = 0;
};
constexpr uint32_t bit(Src s) { return 1u << unsigned(s); }

// The checks found row by row: of the apportionment rows, and of the lines.
inline constexpr std::array<Check, 2> kShareChecks = {Check::BranchOfAnotherCompany, Check::CentreNotOfBranch};
inline constexpr std::array<Check, 8> kLineChecks = {
    Check::ManagerialWithoutShares, Check::SharesDifferFromLine, Check::AccountKindWithoutCode, Check::CodeWithoutKind,
    Check::CodeOnPlainAccount,      Check::UnknownSupplier,      Check::UnknownClient,          Check::UnknownBank};

struct Totals {
    bool any = false;
    int64_t credit = 0, debit = 0;
};

// The answer's text of `check`, from its findings in order (the batch's totals for Totals).
std::string writeAnswer(Check check, const std::vector<Finding>& rows, const std::string& batch, const Totals& totals);

struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, Hash, std::equal_to<>>;
template <class V>
using TextMap = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

struct Account {
    std::string ccus, kind, name;
    bool nameNull = true;
};
struct Branch {
    std::string company, name;
    bool companyNull = true, nameNull = true;
};
struct Entry {
    std::string nr;
    int64_t sum = 0;
    bool outside = false;
};

// What every range of the batch is checked against, read once.
struct Master {
    std::string company;
    std::string headerStart, headerEnd;
    bool headerStartNull = true, headerEndNull = true, headerFound = false;
    TextMap<Account> accounts;
    TextMap<Branch> branches;
    TextSet links, suppliers, clients, banks;
};
Master readMaster(Connection& c, const QString& company, const QString& batch);

// A range of entry numbers: [from, to), either end open when empty. Ranges split the batch
// by whole entries, so an entry's sum and dates never straddle two.
struct Range {
    QString from, to;
};

// What one range gives: the findings of each check unsorted, its entries in entry order.
struct Part {
    std::array<std::vector<Finding>, kChecks> found;
    std::vector<Entry> entries;
    Totals totals;
    std::vector<Finding>& operator[](Check c) { return found[indexOf(c)]; }
};
Part readPart(Connection& c, const Master& m, const QString& company, const QString& batch, const Range& r);

// The ranges the batch is best read in; one open range when one read will do.
std::vector<Range> rangesOf(Connection& c, const QString& company, const QString& batch, const Options& options);
// Reads the ranges on connections of their own, each in the snapshot of `c`'s transaction.
// Throws DatabaseError(Connection) when a connection cannot be had.
std::vector<Part> readInParallel(Connection& c, const Master& m, const QString& company, const QString& batch,
                                 const std::vector<Range>& ranges);

}  // namespace ctb::server::conference
