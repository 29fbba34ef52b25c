#pragma once
#include <QString>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "server/Rows.h"

namespace ctb::server {

class Connection;

// What a line or an apportionment row names in the master data must be there: a line's
// commercial code in its kind's table (F supplier, C client, B bank account) when its company
// keeps commercial codes, an apportionment row's cost centre linked to its branch. The codes of
// a whole packet are looked up a few hundred at a time, before its rows are checked one by one.
class MasterCodes {
public:
    explicit MasterCodes(Connection& c) : c_(c) {}
    // Looks up what the rows of table t name, in blocks.
    void lookUp(const Table& t, const std::vector<const Row*>& rows);
    // Throws Refusal, naming the entry and the line, unless what the row names is there.
    void require(const Table& t, const Row& row);

private:
    bool keepsCommercialCodes(const QString& company);
    bool commercialExists(const QString& kind, const QString& code);
    bool linked(const QString& branch, const QString& centre);
    void lookUpCommercial(const QString& kind, const std::set<QString>& codes);
    void lookUpBranches(const std::set<QString>& branches);

    Connection& c_;
    std::map<QString, bool> keeps_;                           // by company
    std::map<std::pair<QString, QString>, bool> commercial_;  // (kind, code): found
    std::set<QString> branchesRead_;                          // every link of these is in links_
    std::set<std::pair<QString, QString>> links_;             // (branch, centre)
    std::map<std::pair<QString, QString>, bool> linkAsked_;   // pairs of branches not read whole
};

}  // namespace ctb::server
