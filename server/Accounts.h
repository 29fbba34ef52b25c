#pragma once
#include <QString>
#include <map>
#include <optional>

namespace ctb::server {

class Connection;

// A batch line goes only on a postable account: one the chart of accounts (CONTCTBL) holds
// as analytic (IDTIPOCONT "A"). Every path that writes or releases lines asks here.
namespace accounts {

// How the chart holds one code: `kind` is its IDTIPOCONT, nothing when the chart lacks it.
struct Entry {
    std::optional<QString> kind;
};

// The refusal naming the entry, the line and the account, or nothing when the line may go.
std::optional<QString> refusal(const QString& entry, const QString& line, const QString& code, const Entry& held);

// Looks codes up in the chart once each, for the rows of one request.
class Chart {
public:
    explicit Chart(Connection& c) : c_(c) {}
    // Throws Refusal unless `code` is a postable account.
    void requirePostable(const QString& entry, const QString& line, const QString& code);

private:
    Connection& c_;
    std::map<QString, Entry> seen_;
};

}  // namespace accounts
}  // namespace ctb::server
