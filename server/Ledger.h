#pragma once
#include <QString>
#include <ostream>

namespace ctb::server {

class Connection;

// The released postings of a company as others read them.
namespace ledger {

// Trial balance as CSV: account,name,debits,credits,balance, one row per account in code
// order. Debits and credits are sums of magnitudes; balance is debits minus credits. `from`
// and `to` ("YYYY-MM-DD", inclusive, each may be empty) bound the entries' dates: a posting
// takes the date of its entry's first line, as in the journal, so a cut never splits an entry.
// Counter-postings of a reversal count like any posting: they carry the dates of the postings
// they counter, so every balance after a reversal is the one before the release.
void writeTrialBalance(Connection& c, const QString& company, const QString& from, const QString& to,
                       std::ostream& out);

// Plain-text double-entry journal: one transaction per ledger entry, dated by its first line,
// with the entry number as code and the document and history as description; one posting per
// line, marked cleared, on the account code as it is, debits positive (the batch's own sign is
// the other way round). A reversal's counter-entry, dated as the entry it counters, names that
// entry's number first.
void writeJournal(Connection& c, const QString& company, std::ostream& out);

}  // namespace ledger
}  // namespace ctb::server
