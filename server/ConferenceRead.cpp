// One read of a batch, or of one range of its entries: the master data once, then the
// apportionment rows, then the lines, each finding filed under the check it breaks.
#include <algorithm>
#include <utility>

#include "server/ConferenceRead.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/RawQuery.h"

namespace ctb::server::conference {

namespace {

// Reads one range of a batch and files what it finds under the checks broken. readMaster loads the
// reference tables into hash maps and sets once; readPart then streams the apportionment rows into
// a list of Share sorted by line, and the lines against that list. The shares are the state the
// two passes have in common: the first sums them and marks those with findings, the second
// compares the sums and hands back the accounts. That is why readShares must finish before
// readLines starts, and why readPart fills in account names last.
bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch == ' '; });
}
// Exact match on one letter, used for the kind of an account and for that of a line. The empty
// text left by a null is not commercial.
bool commercialKind(std::string_view k) { return k == "F" || k == "C" || k == "B"; }

// The apportionment of one line: its rows' sum, and the line's account once the line was read
// (for the findings of the apportionment rows).
struct Share {
    std::string nr, seq;
    int64_t sum = 0;
    std::string account;
    // Stays true when no line with this key is read, so the findings of such a share go out with a
    // null account.
    bool accountNull = true;
    // Set once a row of this share has a finding; readLines copies the account only into these.
    bool wanted = false;
};

// Strict order by entry, then sequence, compared as text: "10" comes before "9" unless both have
// equal width.
bool lineBefore(std::string_view nrA, std::string_view seqA, std::string_view nrB, std::string_view seqB) {
    return nrA < nrB || (nrA == nrB && seqA < seqB);
}

// Batches are read in key order as a rule, so each lookup starts where the last one ended;
// a row out of order falls back to a binary search.
class ShareCursor {
public:
    explicit ShareCursor(std::vector<Share>& shares) : s_(shares) {}
    // Needs the shares sorted and without duplicates. i_ rests on the first share not before the
    // last key. If the share just before it is not before the new key either, the answer may lie
    // further back, so the binary search sets i_ anew. With shares 1/1, 1/2, 2/1 and i_ at 2,
    // asking for 1/2 finds s_[1] not before it and jumps back to 1. A missing key gives null. The
    // pointer lasts as long as the vector is not resized.
    Share* find(std::string_view nr, std::string_view seq) {
        if (s_.empty()) return nullptr;
        if (i_ > 0 && !lineBefore(s_[i_ - 1].nr, s_[i_ - 1].seq, nr, seq)) {
            i_ = size_t(std::lower_bound(s_.begin(), s_.end(), std::pair(nr, seq),
                                         [](const Share& a, const std::pair<std::string_view, std::string_view>& k) {
                                             return lineBefore(a.nr, a.seq, k.first, k.second);
                                         }) -
                        s_.begin());
        }
        while (i_ < s_.size() && lineBefore(s_[i_].nr, s_[i_].seq, nr, seq)) ++i_;
        if (i_ < s_.size() && s_[i_].nr == nr && s_[i_].seq == seq) return &s_[i_];
        return nullptr;
    }

private:
    std::vector<Share>& s_;
    size_t i_ = 0;
};

// On null only the bit is set and `to` is left as it was, empty in a fresh finding.
void setText(std::string& to, uint32_t& nulls, Src s, const RawQuery& q, int column) {
    if (q.isNull(column)) nulls |= bit(s);
    else to.assign(q.text(column));
}

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A stored amount that is no amount stops the conference: taken as zero, it would hide
// findings or invent them.
int64_t amountOf(const RawQuery& q, int column, const char* table, std::string_view nr, std::string_view seq) {
    if (const auto cents = q.cents(column)) return *cents;
    throw DatabaseError(DbErrorClass::Other,
                        QStringLiteral("%1 %2/%3: not an amount: %4")
                            .arg(QLatin1String(table), fromUtf8(nr), fromUtf8(seq), fromUtf8(q.text(column))));
}

// The query has no ORDER BY, so rows may come in any order. Neighbouring rows of one line are
// summed into one Share as they arrive, and the list is sorted and merged at the end only if the
// order was broken. On return `shares` is sorted with one element per line, as ShareCursor
// requires.
void readShares(Connection& c, const Master& m, const QString& rangeSql, const std::vector<QString>& params, Part& out,
                std::vector<Share>& shares) {
    RawQuery q(c,
               QStringLiteral("SELECT NRLANCLOTE, NRSEQLANLOTE, CDFILIAL, CDCENTCUST, VRRATECCUS FROM RATECCUS "
                              "WHERE CDEMPRESA = ?1 AND CDLOTE = ?2") +
                   rangeSql,
               params, RawQuery::Mode::Streamed);
    // Consecutive rows mostly repeat a branch and cost centre: their answers are kept.
    std::string lastBranch, lastCentre;
    // haveLast is needed because a first row with empty branch and centre would otherwise match
    // the empty initial strings and pass unchecked.
    bool lastUnlinked = false, lastForeign = false, haveLast = false;
    const Branch* lastBranchRow = nullptr;
    std::string link;
    bool ordered = true;
    while (q.next()) {
        const std::string_view nr = q.text(0), seq = q.text(1);
        if (shares.empty() || shares.back().nr != nr || shares.back().seq != seq) {
            // A line whose rows are split must show a step backwards somewhere: in 1/1, 1/2, 1/1
            // the third row opens a second share for 1/1 and clears the flag.
            if (!shares.empty() && lineBefore(nr, seq, shares.back().nr, shares.back().seq)) ordered = false;
            Share fresh;
            fresh.nr.assign(nr);
            fresh.seq.assign(seq);
            shares.push_back(std::move(fresh));
        }
        Share& s = shares.back();
        // Added before the row can be skipped below, since rows without findings count towards the
        // line's sum too.
        s.sum += amountOf(q, 4, "RATECCUS", nr, seq);
        const std::string_view branch = q.text(2), centre = q.text(3);
        if (!haveLast || branch != lastBranch || centre != lastCentre) {
            haveLast = true;
            lastBranch.assign(branch);
            lastCentre.assign(centre);
            link.assign(branch);
            // The separator must be the one readMaster puts into its links. Without it branch "1"
            // with centre "23" and branch "12" with centre "3" would be the same key.
            link += '\x1f';
            link += centre;
            lastUnlinked = !m.links.contains(link);
            const auto b = m.branches.find(branch);
            lastBranchRow = b == m.branches.end() ? nullptr : &b->second;
            // An unknown branch and one with a null company count as foreign, just like a branch
            // of another company.
            lastForeign = !lastBranchRow || lastBranchRow->companyNull || lastBranchRow->company != m.company;
        }
        const bool unlinked = lastUnlinked, foreign = lastForeign;
        if (!foreign && !unlinked) continue;
        Finding f;
        f.nr.assign(nr);
        f.seq.assign(seq);
        f.branch.assign(branch);
        f.costCentre.assign(centre);
        s.wanted = true;
        // Copied here, because the same row may also be foreign; the finding then gains the branch
        // name and is moved away.
        if (unlinked) out[Check::CentreNotOfBranch].push_back(f);
        if (foreign) {
            if (!lastBranchRow || lastBranchRow->nameNull) f.nulls |= bit(Src::BranchName);
            else f.branchName = lastBranchRow->name;
            out[Check::BranchOfAnotherCompany].push_back(std::move(f));
        }
    }
    if (ordered) return;
    // The rows of one line may have come apart: sort, then add up each line's rows.
    std::stable_sort(shares.begin(), shares.end(),
                     [](const Share& a, const Share& b) { return lineBefore(a.nr, a.seq, b.nr, b.seq); });
    std::vector<Share> merged;
    for (Share& s : shares) {
        if (!merged.empty() && merged.back().nr == s.nr && merged.back().seq == s.seq) {
            merged.back().sum += s.sum;
            // The mark must survive the merge, or the findings of the other part would lose their
            // account.
            merged.back().wanted = merged.back().wanted || s.wanted;
        } else {
            merged.push_back(std::move(s));
        }
    }
    shares = std::move(merged);
}

// Entries out of order or split apart wait apart, sorted, then merge with the ordered ones, the
// parts of one entry added up.
std::vector<Entry> mergeEntries(std::vector<Entry> entries, std::vector<Entry> strays) {
    // `entries` must be strictly ascending; the strays may repeat numbers, among themselves and
    // from `entries`. Entries 001, 003 with strays 002, 001 give 001 with both sums added, then
    // 002, 003.
    if (strays.empty()) return entries;
    std::stable_sort(strays.begin(), strays.end(), [](const Entry& a, const Entry& b) { return a.nr < b.nr; });
    std::vector<Entry> merged;
    merged.reserve(entries.size() + strays.size());
    auto take = [&](Entry& e) {
        if (!merged.empty() && merged.back().nr == e.nr) {
            merged.back().sum += e.sum;
            // One part with a date outside the period is enough for the whole entry.
            merged.back().outside = merged.back().outside || e.outside;
        } else {
            merged.push_back(std::move(e));
        }
    };
    size_t a = 0, b = 0;
    while (a < entries.size() || b < strays.size()) {
        if (b == strays.size() || (a < entries.size() && !(strays[b].nr < entries[a].nr))) take(entries[a++]);
        else take(strays[b++]);
    }
    return merged;
}

// Lines alternate between a few accounts: the last two looked up are kept.
class AccountLookup {
public:
    explicit AccountLookup(const TextMap<Account>& accounts) : accounts_(accounts) {}
    // Unknown codes give null and are kept as well, so a repeated unknown code costs no second
    // search. The pointers lead into the map, which must not change meanwhile.
    const Account* operator()(std::string_view code) {
        for (int i = 0; i < 2; ++i)
            if (valid_[i] && key_[i] == code) return account_[i];
        const auto a = accounts_.find(code);
        const Account* found = a == accounts_.end() ? nullptr : &a->second;
        key_[next_].assign(code);
        account_[next_] = found;
        valid_[next_] = true;
        // The two slots are replaced in turn: A, B, A, B searches the map twice, and a third code
        // replaces whichever was stored first.
        next_ ^= 1;
        return found;
    }

private:
    const TextMap<Account>& accounts_;
    std::string key_[2];
    const Account* account_[2] = {nullptr, nullptr};
    // Tells an unused slot from one that holds the empty code.
    bool valid_[2] = {false, false};
    int next_ = 0;
};

// What one line breaks, by its account, its apportionment and its commercial code.
struct LineFacts {
    bool managerial, accountKind, hasCode, kindNull;
    std::string_view kind, code;
    // Null when the line has no apportionment rows.
    const Share* share;
    int64_t value;
};

bool breaks(Check check, const LineFacts& l, const Master& m) {
    switch (check) {
    case Check::ManagerialWithoutShares:
        return l.managerial && !l.share;
    case Check::SharesDifferFromLine:
        // Both sides are whole cents, so the comparison is exact: shares of 6000 and 3999 against
        // a line of 10000 are a finding.
        return l.share && l.share->sum != l.value;
    case Check::AccountKindWithoutCode:
        return l.accountKind && !l.hasCode;
    case Check::CodeWithoutKind:
        return l.hasCode && (l.kindNull || !commercialKind(l.kind));
    case Check::CodeOnPlainAccount:
        // An account that is null or not in the master data has accountKind false, so a code on it
        // is reported here.
        return l.hasCode && !l.accountKind;
    case Check::UnknownSupplier:
        return l.hasCode && !l.kindNull && l.kind == "F" && !m.suppliers.contains(l.code);
    case Check::UnknownClient:
        return l.hasCode && !l.kindNull && l.kind == "C" && !m.clients.contains(l.code);
    case Check::UnknownBank:
        return l.hasCode && !l.kindNull && l.kind == "B" && !m.banks.contains(l.code);
    default:
        return false;  // not a check of one line
    }
}

// One pass gathers the totals, the sum and dates of each entry, and the findings of each line.
// `shares` must be as readShares leaves it; its marked elements receive their line's account here.
void readLines(Connection& c, const Master& m, const QString& rangeSql, const std::vector<QString>& params, Part& out,
               std::vector<Share>& shares) {
    RawQuery q(c,
               QStringLiteral("SELECT NRLANCLOTE, NRSEQLANLOTE, CDCONTCTBL, DTLANCLOTE, VRLANCLOTE, IDLLOTCOME, "
                              "CDLLOTCOME FROM LANCLOTE WHERE CDEMPRESA = ?1 AND CDLOTE = ?2") +
                   rangeSql,
               params, RawQuery::Mode::Streamed);
    std::vector<Entry>& entries = out.entries;
    std::vector<Entry> strays;
    // Points at the last element of `entries` or `strays`. Either vector grows only where this
    // pointer is set again, so it never outlives a reallocation.
    Entry* current = nullptr;
    ShareCursor shareAt(shares);
    AccountLookup accountOf(m.accounts);
    while (q.next()) {
        out.totals.any = true;
        const std::string_view nr = q.text(0), seq = q.text(1), account = q.text(2), date = q.text(3);
        const bool accountNull = q.isNull(2);
        const int64_t value = amountOf(q, 4, "LANCLOTE", nr, seq);
        // Zero falls on the debit side, where it changes nothing.
        if (value > 0) out.totals.credit += value;
        else out.totals.debit += value;

        if (!current || current->nr != nr) {
            // Only a number above the last ordered entry may extend `entries`. In the sequence
            // 001, 003, 002, 003 the 002 becomes a stray, and so does the second 003, which the
            // merge adds to the first.
            std::vector<Entry>& into = entries.empty() || std::string_view(entries.back().nr) < nr ? entries : strays;
            Entry fresh;
            fresh.nr.assign(nr);
            into.push_back(std::move(fresh));
            current = &into.back();
        }
        Entry& entry = *current;
        entry.sum += value;
        if (!entry.outside && m.headerFound) {
            // Both ends of the period belong to it, a null end leaves that side open, and a line
            // without a date counts as outside. Dates are compared as text, so their stored form
            // must sort by time.
            entry.outside = q.isNull(3) || (!m.headerStartNull && date < std::string_view(m.headerStart)) ||
                            (!m.headerEndNull && date > std::string_view(m.headerEnd));
        }

        const Account* acc = accountNull ? nullptr : accountOf(account);
        Share* share = shareAt.find(nr, seq);
        if (share && share->wanted) {
            share->accountNull = accountNull;
            share->account.assign(account);
        }
        const LineFacts line{.managerial = acc && (acc->ccus == "G" || acc->ccus == "R"),
                             .accountKind = acc && commercialKind(acc->kind),
                             .hasCode = !q.isNull(6) && !blank(q.text(6)),
                             .kindNull = q.isNull(5),
                             .kind = q.text(5),
                             .code = q.text(6),
                             .share = share,
                             .value = value};
        // Each check in kLineChecks needs at least one of these four facts, so the skip loses
        // nothing. A new check that needs none of them has to change this condition.
        if (!line.managerial && !share && !line.hasCode && !line.accountKind) continue;  // nothing to find
        // A line can break several checks at once: a code with kind "X" on a plain account is
        // filed under CodeWithoutKind and CodeOnPlainAccount.
        for (const Check check : kLineChecks) {
            if (!breaks(check, line, m)) continue;
            Finding f;
            f.nr.assign(nr);
            f.seq.assign(seq);
            setText(f.account, f.nulls, Src::Account, q, 2);
            setText(f.kind, f.nulls, Src::Kind, q, 5);
            setText(f.code, f.nulls, Src::Code, q, 6);
            out[check].push_back(std::move(f));
        }
    }
    entries = mergeEntries(std::move(entries), std::move(strays));
}

}  // namespace

// Branches are loaded for all companies, so that one belonging to another company can still be
// named in its finding. The result is only read afterwards.
Master readMaster(Connection& c, const QString& company, const QString& batch) {
    Master m;
    m.company = company.toStdString();
    {
        RawQuery q(c,
                   QStringLiteral("SELECT DTINICLOTE, DTFINALOTE FROM CAPALOTE WHERE CDEMPRESA = ?1 AND CDLOTE = ?2"),
                   {company, batch});
        // Without a header row headerFound stays false and readLines marks no entry as outside.
        if (q.next()) {
            m.headerFound = true;
            m.headerStartNull = q.isNull(0);
            m.headerEndNull = q.isNull(1);
            m.headerStart.assign(q.text(0));
            m.headerEnd.assign(q.text(1));
        }
    }
    {
        RawQuery q(c, QStringLiteral("SELECT CDCONTCTBL, IDCONTCCUS, IDTIPOCOME, NMCONTCTBL FROM CONTCTBL"), {});
        while (q.next()) {
            Account a;
            if (!q.isNull(1)) a.ccus.assign(q.text(1));
            if (!q.isNull(2)) a.kind.assign(q.text(2));
            a.nameNull = q.isNull(3);
            a.name.assign(q.text(3));
            m.accounts.emplace(std::string(q.text(0)), std::move(a));
        }
    }
    {
        RawQuery q(c, QStringLiteral("SELECT CDFILIAL, CDEMPRESA, NMFILIAL FROM FILIAL"), {});
        while (q.next()) {
            Branch b;
            b.companyNull = q.isNull(1);
            b.company.assign(q.text(1));
            b.nameNull = q.isNull(2);
            b.name.assign(q.text(2));
            m.branches.emplace(std::string(q.text(0)), std::move(b));
        }
    }
    {
        RawQuery q(c, QStringLiteral("SELECT CDFILIAL, CDCENTCUST FROM CENTCUSTFIL"), {});
        while (q.next()) {
            std::string k(q.text(0));
            k += '\x1f';
            k += q.text(1);
            m.links.insert(std::move(k));
        }
    }
    auto codes = [&](const char* sql) {
        TextSet s;
        RawQuery q(c, QString::fromLatin1(sql), {});
        while (q.next())
            if (!q.isNull(0)) s.emplace(q.text(0));
        return s;
    };
    m.suppliers = codes("SELECT CDFORNECED FROM FORNECEDOR");
    m.clients = codes("SELECT CDCLIENTE FROM CLIENTE");
    m.banks = codes("SELECT CDREDUCONT FROM CONTCORR");
    return m;
}

// The batch's apportionment rows (its own checks row by row, sums per line), then its lines
// (every other check, entry sums and dates, totals), within one range.
Part readPart(Connection& c, const Master& m, const QString& company, const QString& batch, const Range& r) {
    std::vector<QString> params{company, batch};
    QString rangeSql;
    if (!r.from.isEmpty()) {
        params.push_back(r.from);
        // The size after push_back is the parameter's one-based number: the first bound given
        // becomes ?3 and a second one ?4.
        rangeSql += QStringLiteral(" AND NRLANCLOTE >= ?%1").arg(params.size());
    }
    if (!r.to.isEmpty()) {
        params.push_back(r.to);
        rangeSql += QStringLiteral(" AND NRLANCLOTE < ?%1").arg(params.size());
    }
    Part out;
    std::vector<Share> shares;
    readShares(c, m, rangeSql, params, out, shares);
    readLines(c, m, rangeSql, params, out, shares);
    for (const Check check : kShareChecks) {
        ShareCursor shareOf(shares);
        for (Finding& f : out[check]) {
            // The search cannot miss: each of these findings came from a row that also opened or
            // joined a share with the same key, and sorting and merging keep the keys.
            const Share& s = *shareOf.find(f.nr, f.seq);
            if (s.accountNull) f.nulls |= bit(Src::Account);
            f.account = s.account;
            const auto a = s.accountNull ? m.accounts.end() : m.accounts.find(s.account);
            // A null account, an account missing from the master data and one without a name all
            // answer a null name.
            if (a == m.accounts.end() || a->second.nameNull) f.nulls |= bit(Src::AccountName);
            else f.accountName = a->second.name;
        }
    }
    return out;
}

}  // namespace ctb::server::conference
