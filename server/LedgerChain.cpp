#include "server/LedgerChain.h"

#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <functional>
#include <openssl/evp.h>
#include <sodium.h>
#include <string>
#include <vector>

#include "server/ChainLinks.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Money.h"
#include "server/RawQuery.h"
#include "server/Tables.h"

namespace ctb::server::chain {
namespace {

// Entries read by one query while linking a release: a few megabytes of rows and links.
constexpr int64_t kEntriesPerRead = 20000;

// Opens the hashed bytes of every entry. The length is given because the text ends in a zero byte,
// which a plain string_view constructor would drop. Changing one byte here changes every hash, and
// links already stored would no longer verify.
constexpr std::string_view kTag{"ctb-razao-elo-1\0", 16};

void putField(std::string& out, std::string_view v) {
    const auto n = uint32_t(v.size());
    const char head[5] = {'\1', char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out.append(head, sizeof head);
    out.append(v);
}

// Numbers are hashed as decimal text, so the machine's byte order plays no part: -150 is a field
// of four characters. The longest 64-bit value takes 20 characters, within the 24 held here.
void putNumber(std::string& out, int64_t v) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    putField(out, std::string_view(digits, size_t(r.ptr - digits)));
}

void putText(std::string& out, const RawQuery& q, int column) {
    if (const auto v = q.field(column)) putField(out, *v);
    else out.push_back('\0');
}

void putInteger(std::string& out, const RawQuery& q, int column) {
    if (q.isNull(column)) out.push_back('\0');
    else putNumber(out, q.integer(column));
}

// The columns of entriesSql, by position.
enum Col {
    // The select list of entriesSql must keep this order, since Walker reads columns by number
    // alone.
    kEntry,
    kId,
    kBatch,
    kBatchEntry,
    kLine,
    kDate,
    kAccount,
    kStdHistory,
    kDocument,
    kHistory,
    kAmount,
    kCommercial,
    kRelease,
    kUser,
    kReleaseTime,
    kCountered,
    kShareBranch,
    kShareCentre,
    kShareAmount,
    kShareDate,
    kLinkBefore,  // only when read with the stored links
    kLinkHash,
};

// Which postings entriesSql reads: all of the company's in chain order, the entries numbered ?2
// to ?3 in chain order, or (SQLite) those stored from the row ?2 on in the order they were stored.
enum class Range { All, Entries, FromRow };

// A company's postings with their apportionment rows; with `links`, each row also carries its
// entry's link where it was written as a row of its own (before links went in blocks). Without `shares` the
// apportionment columns are null. Amounts and dates are the columns themselves, which the server writes faster than any
// expression over them: whole cents on SQLite and its dates' own text; on PostgreSQL an amount's text with two decimals
// (put in cents by the walker) and a date in the ISO style every connection sets.
QString entriesSql(bool links, Range range, bool shares = true) {
    const QString shareColumns = shares ? QStringLiteral("S.CDFILIAL, S.CDCENTCUST, S.VRRATECCUS, S.DTCOMPRATECCUS")
                                        : QStringLiteral("NULL, NULL, NULL, NULL");
    const QString shareJoin = shares
                                  ? QStringLiteral(
                                        "LEFT JOIN CTB_RAZAORATEIO S ON S.CDEMPRESA = R.CDEMPRESA AND S.NRLIBERACAO = "
                                        "R.NRLIBERACAO AND S.CDLOTE = R.CDLOTE AND S.NRLANCLOTE = R.NRLANCLOTE AND "
                                        "S.NRSEQLANLOTE = R.NRSEQLANLOTE ")
                                  : QString();
    return QStringLiteral(
               "SELECT R.NRLANCCONT, R.CDRAZAO, R.CDLOTE, R.NRLANCLOTE, R.NRSEQLANLOTE, R.DTLANCLOTE, R.CDCONTCTBL, "
               "R.CDHISTPADR, R.NRDOCULOTE, R.DSHISTLOTE, R.VRLANCLOTE, R.CDLLOTCOME, R.NRLIBERACAO, R.NMUSUARIO, "
               "R.DTLIBERACAO, R.NRLANCESTORNO, %1%2 FROM CTB_RAZAO R %3%4"
               "WHERE %5")
        .arg(shareColumns, links ? QStringLiteral(", H.NRLANCANT, H.DSHASH") : QString(), shareJoin,
             links ? QStringLiteral("LEFT JOIN CTB_RAZAOELO H ON H.CDEMPRESA = R.CDEMPRESA AND "
                                    "H.NRLANCCONT = R.NRLANCCONT ")
                   : QString(),
             range == Range::All
                 ? QStringLiteral("R.CDEMPRESA = ?1 AND R.NRLANCCONT IS NOT NULL ORDER BY R.NRLANCCONT, R.CDRAZAO")
             : range == Range::Entries
                 ? QStringLiteral("R.CDEMPRESA = ?1 AND R.NRLANCCONT BETWEEN CAST(?2 AS BIGINT) AND CAST(?3 AS "
                                  "BIGINT) ORDER BY R.NRLANCCONT, R.CDRAZAO")
                 // SQLite only: the unary plus keeps the planner off the company's index, whose
                 // order it would then sort into the rows' own.
                 : QStringLiteral("+R.CDEMPRESA = ?1 AND R.CDRAZAO >= CAST(?2 AS BIGINT) ORDER BY R.CDRAZAO"));
}

// OpenSSL's SHA-256, which uses the processor's SHA instructions where it has them. Fetched
// once: EVP_sha256() looks the implementation up again, under a lock, at every digest.
const EVP_MD* sha256() {
    static const EVP_MD* md = [] {
        EVP_MD* m = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (!m) throw std::runtime_error("no SHA-256 at hand");
        return m;
    }();
    return md;
}

// Walks a query of entriesSql entry by entry, hashing each one after the entry before it.
class Walker {
public:
    // With `numberFrom`, the query's entry and posting columns are keys (texts), and the entries
    // are numbered from it on in the order read.
    Walker(RawQuery& q, const Dialect& d, std::string_view company, bool links,
           std::optional<int64_t> numberFrom = std::nullopt)
        : q_(q),
          company_(company),
          links_(links),
          amountsAsText_(d.engine() == Engine::Postgres),
          keyed_(numberFrom.has_value()),
          nextNumber_(numberFrom.value_or(0)) {
        if (!ctx_ || sodium_init() < 0) throw std::runtime_error("no SHA-256 at hand");
        more_ = q_.next();
    }
    ~Walker() { EVP_MD_CTX_free(ctx_); }
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // The next entry hashed after `before` (its number and hash); false after the last.
    bool next(int64_t before, const Hash& previous) {
        if (!more_) return false;
        if (keyed_) {
            entryKey_.assign(q_.text(kEntry));
            entry_ = nextNumber_++;
        } else {
            entry_ = q_.integer(kEntry);
        }
        linked_ = links_ && !q_.isNull(kLinkHash);
        if (linked_) {
            storedBefore_ = q_.integer(kLinkBefore);
            storedHash_.assign(q_.text(kLinkHash));
        }
        buf_.assign(kTag);
        buf_.append(reinterpret_cast<const char*>(previous.data()), previous.size());
        putField(buf_, company_);
        putNumber(buf_, entry_);
        putNumber(buf_, before);
        if (EVP_DigestInit_ex(ctx_, sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 failed");
        int64_t posting = 0;
        bool first = true;
        do {
            if (newPosting(first, posting)) {
                endPosting();
                first = false;
                ++postings_;
                buf_.push_back('P');
                for (int col : {kBatch, kBatchEntry, kLine, kDate, kAccount, kStdHistory, kDocument, kHistory})
                    putText(buf_, q_, col);
                putAmount(buf_, kAmount);
                putText(buf_, q_, kCommercial);
                putInteger(buf_, q_, kRelease);
                putText(buf_, q_, kUser);
                putInteger(buf_, q_, kReleaseTime);
                putInteger(buf_, q_, kCountered);
            }
            if (const auto branch = q_.field(kShareBranch)) {
                std::string& s = shares_.emplace_back();
                s.push_back('R');
                putField(s, *branch);
                putText(s, q_, kShareCentre);
                putAmount(s, kShareAmount);
                putText(s, q_, kShareDate);
            }
            if (buf_.size() >= (1u << 16)) spill();
            more_ = q_.next();
        } while (more_ && (keyed_ ? q_.text(kEntry) == entryKey_ : q_.integer(kEntry) == entry_));
        endPosting();
        buf_.push_back('E');
        spill();
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(ctx_, hash_.data(), &size) != 1 || size != hash_.size())
            throw std::runtime_error("SHA-256 failed");
        return true;
    }

    int64_t entry() const { return entry_; }
    const Hash& hash() const { return hash_; }
    bool linked() const { return linked_; }
    // This and storedHash hold for the current entry only when linked() is true; otherwise they
    // keep the values of an earlier one.
    int64_t storedBefore() const { return storedBefore_; }
    const std::string& storedHash() const { return storedHash_; }
    // postings and shares are totals over the whole walk so far, not counts for the current entry.
    int64_t postings() const { return postings_; }
    int64_t shares() const { return shareCount_; }

private:
    // Whether the row starts another posting than the one before it in its entry.
    bool newPosting(bool first, int64_t& posting) {
        if (keyed_) {
            const std::string_view id = q_.text(kId);
            if (!first && id == postingKey_) return false;
            postingKey_.assign(id);
            return true;
        }
        const int64_t id = q_.integer(kId);
        if (!first && id == posting) return false;
        posting = id;
        return true;
    }

    // In whole cents. PostgreSQL's amounts are read as the column's own text (two decimals),
    // which its server writes faster than the product and cast that make cents of them.
    void putAmount(std::string& out, int column) {
        if (!amountsAsText_) return putInteger(out, q_, column);
        const auto v = q_.field(column);
        if (!v) return out.push_back('\0');
        const auto cents = money::fromText(*v);
        if (!cents) throw std::runtime_error("a ledger amount not in cents: " + std::string(*v));
        putNumber(out, *cents);
    }

    // The engines return a posting's apportionment rows in no particular order.
    void endPosting() {
        // Sorting the encoded rows gives the same bytes whatever order the database used. Equal
        // rows all stay, so a duplicated one changes the hash.
        std::sort(shares_.begin(), shares_.end());
        for (const std::string& s : shares_) buf_ += s;
        shareCount_ += int64_t(shares_.size());
        shares_.clear();
    }
    void spill() {
        if (EVP_DigestUpdate(ctx_, buf_.data(), buf_.size()) != 1) throw std::runtime_error("SHA-256 failed");
        buf_.clear();
    }

    RawQuery& q_;
    std::string_view company_;
    bool links_;
    bool more_ = false, linked_ = false, amountsAsText_ = false, keyed_ = false;
    int64_t nextNumber_ = 0;
    std::string entryKey_, postingKey_;
    int64_t entry_ = 0, storedBefore_ = 0, postings_ = 0, shareCount_ = 0;
    std::string storedHash_, buf_;
    std::vector<std::string> shares_;
    EVP_MD_CTX* ctx_ = EVP_MD_CTX_new();
    Hash hash_{};
};

// Takes exactly 64 hex digits, in either case; another length or a foreign character gives
// nullopt, never a partly filled hash.
std::optional<Hash> fromHex(std::string_view text) {
    Hash h{};
    size_t n = 0;
    if (text.size() != 64 || sodium_hex2bin(h.data(), h.size(), text.data(), text.size(), nullptr, &n, nullptr) != 0 ||
        n != h.size())
        return std::nullopt;
    return h;
}

// Gives nullopt when the company has no chain yet. With lock, the dialect's row-lock clause is
// added, for callers about to move the end; verification reads without it.
std::optional<Tail> storedTail(Connection& c, const QString& company, bool lock) {
    QSqlQuery& q = c.prepare(QStringLiteral("SELECT NRLANCCONT, DSHASH FROM CTB_RAZAOCADEIA WHERE CDEMPRESA = :e") +
                             (lock ? c.dialect().forUpdate() : QString()));
    q.bindValue(QStringLiteral(":e"), company);
    c.exec(q);
    std::optional<Tail> t;
    if (q.next()) {
        t = Tail{q.value(0).toLongLong(), {}};
        // A damaged end links what follows to nothing valid: verification names it.
        t->hash = fromHex(q.value(1).toString().toStdString()).value_or(Hash{});
    }
    q.finish();
    return t;
}

}  // namespace

// The buffer has one byte more than the 64 digits for the zero that sodium_bin2hex appends. Digits
// come out in lower case, and verify compares stored hashes with this text exactly.
QString hex(const Hash& h) {
    char text[65];
    sodium_bin2hex(text, sizeof text, h.data(), h.size());
    return QString::fromLatin1(text, 64);
}

Tail take(Connection& c, const QString& company) {
    if (auto t = storedTail(c, company, true)) return *t;
    // The company's first entry: two first releases at once both insert, one of them waits
    // and takes the row after the other.
    QSqlQuery& q = c.prepare(QStringLiteral(
        "INSERT INTO CTB_RAZAOCADEIA (CDEMPRESA, NRLANCCONT, DSHASH) VALUES (:e, 0, :h) ON CONFLICT (CDEMPRESA) DO "
        "NOTHING"));
    q.bindValue(QStringLiteral(":e"), company);
    q.bindValue(QStringLiteral(":h"), hex(Hash{}));
    c.exec(q);
    // Read again instead of assuming entry 0 and a zero hash: when the insert did nothing, the row
    // is another release's and may already stand further on.
    if (auto t = storedTail(c, company, true)) return *t;
    throw DatabaseError(DbErrorClass::Other,
                        QStringLiteral("the ledger's chain end of company %1 is missing").arg(company));
}

namespace {

// Links entries first to last after `t` in chain order, a slice of entry numbers at a time (a
// streamed read on PostgreSQL holds the connection: the links of a slice are written after it).
void linkByEntries(Connection& c, const QString& company, Tail& t, int64_t first, int64_t last, bool shares,
                   LinkWriter& links) {
    const std::string companyText = company.toStdString();
    const QString sql = entriesSql(false, Range::Entries, shares);
    for (int64_t from = first; from <= last; from += kEntriesPerRead) {
        const int64_t to = std::min(last, from + kEntriesPerRead - 1);
        {
            RawQuery q(c, sql, {company, QString::number(from), QString::number(to)}, RawQuery::Mode::Streamed);
            Walker w(q, c.dialect(), companyText, false);
            while (w.next(t.entry, t.hash)) {
                links.add(w.entry(), t.entry, w.hash());
                t.entry = w.entry();
                t.hash = w.hash();
            }
        }
        links.finish();
    }
}

// SQLite numbers rows in the order it stores them, and a release or reversal stores its entries
// one after another in entry order: entries just written are read from their first row on in
// the table's own order, which spares a look-up in the index per posting.
void linkJustWritten(Connection& c, const QString& company, Tail& t, int64_t first, int64_t last, bool shares,
                     LinkWriter& links) {
    QSqlQuery& start =
        c.prepare(QStringLiteral("SELECT MIN(CDRAZAO) FROM CTB_RAZAO WHERE CDEMPRESA = :e AND NRLANCCONT = :n"));
    start.bindValue(QStringLiteral(":e"), company);
    start.bindValue(QStringLiteral(":n"), qlonglong(first));
    c.exec(start);
    const qlonglong row = start.next() ? start.value(0).toLongLong() : 0;
    start.finish();
    const std::string companyText = company.toStdString();
    RawQuery q(c, entriesSql(false, Range::FromRow, shares), {company, QString::number(row)});
    Walker w(q, c.dialect(), companyText, false);
    int64_t expected = first;
    while (expected <= last && w.next(t.entry, t.hash)) {
        if (w.entry() != expected) break;
        links.add(w.entry(), t.entry, w.hash());
        t.entry = w.entry();
        t.hash = w.hash();
        ++expected;
    }
    // Rows of an entry apart from one another would be hashed in another order than a
    // verification reads them in: never linked so.
    if (expected != last + 1)
        throw DatabaseError(DbErrorClass::Other,
                            QStringLiteral("ledger entries %1 to %2 of company %3 are not stored in entry order")
                                .arg(first)
                                .arg(last)
                                .arg(company));
    links.finish();
}

// Only updates: the row must already exist, which take sees to.
void moveTail(Connection& c, const QString& company, const Tail& t) {
    QSqlQuery& q =
        c.prepare(QStringLiteral("UPDATE CTB_RAZAOCADEIA SET NRLANCCONT = :n, DSHASH = :h WHERE CDEMPRESA = :e"));
    q.bindValue(QStringLiteral(":n"), qlonglong(t.entry));
    q.bindValue(QStringLiteral(":h"), hex(t.hash));
    q.bindValue(QStringLiteral(":e"), company);
    c.exec(q);
}

// Numbers that went back below the chain's end: the ledger was changed behind the server, and
// linking on would hide it.
void requireAfterTail(const QString& company, const Tail& tail, int64_t first) {
    if (first <= tail.entry)
        throw ServerError(
            rpc_code::Internal,
            QStringLiteral("O razão da empresa %1 não confere com a sua cadeia de hashes: o lançamento %2 "
                           "já está encadeado. Verifique-o com verify-ledger.")
                .arg(company)
                .arg(first));
}

}  // namespace

void extend(Connection& c, const QString& company, const Tail& tail, int64_t first, int64_t last, bool shares) {
    requireAfterTail(company, tail, first);
    if (last < first) return;
    Tail t = tail;
    LinkWriter links(c, company);
    if (c.dialect().engine() == Engine::Sqlite) linkJustWritten(c, company, t, first, last, shares, links);
    else linkByEntries(c, company, t, first, last, shares, links);
    moveTail(c, company, t);
}

namespace {

// The rows a release writes, as entriesSql reads them once written, from the columns its
// INSERT copies or sets, in the order it stores them (line order); the entry and posting
// columns are keys: the batch entry (what the INSERT numbers entries by) and the line.
// Parameters: company, batch, release, user, release time.
QString releaseSourceSql(const Dialect& d, bool shares) {
    return QStringLiteral(
               "SELECT L.NRLANCLOTE, L.NRSEQLANLOTE, L.CDLOTE, L.NRLANCLOTE, L.NRSEQLANLOTE, L.DTLANCLOTE, "
               "L.CDCONTCTBL, L.CDHISTPADR, L.NRDOCULOTE, L.DSHISTLOTE, L.VRLANCLOTE, L.CDLLOTCOME, "
               "CAST(?3 AS BIGINT), CAST(?4 AS VARCHAR), CAST(?5 AS BIGINT), NULL, %1 FROM LANCLOTE L %2"
               "WHERE L.CDEMPRESA = ?1 AND L.CDLOTE = ?2 ORDER BY %3, %4")
        .arg(shares ? QStringLiteral("S.CDFILIAL, S.CDCENTCUST, S.VRRATECCUS, S.DTCOMPRATECCUS")
                    : QStringLiteral("NULL, NULL, NULL, NULL"),
             shares ? QStringLiteral("LEFT JOIN RATECCUS S ON S.CDEMPRESA = L.CDEMPRESA AND S.CDLOTE = L.CDLOTE AND "
                                     "S.NRLANCLOTE = L.NRLANCLOTE AND S.NRSEQLANLOTE = L.NRSEQLANLOTE ")
                    : QString(),
             d.binaryText(QStringLiteral("L.NRLANCLOTE")), d.binaryText(QStringLiteral("L.NRSEQLANLOTE")));
}

// The same for a reversal: counter-rows of the release's postings with the other sign, in the
// order of the postings they counter; keyed by the entry countered and the posting.
// Parameters: company, release countered, reversal, user, time.
QString reversalSourceSql(bool shares) {
    return QStringLiteral(
               "SELECT R.NRLANCCONT, R.CDRAZAO, R.CDLOTE, R.NRLANCLOTE, R.NRSEQLANLOTE, R.DTLANCLOTE, R.CDCONTCTBL, "
               "R.CDHISTPADR, R.NRDOCULOTE, R.DSHISTLOTE, -R.VRLANCLOTE, R.CDLLOTCOME, CAST(?3 AS BIGINT), "
               "CAST(?4 AS VARCHAR), CAST(?5 AS BIGINT), R.NRLANCCONT, %1 FROM CTB_RAZAO R %2"
               "WHERE R.CDEMPRESA = ?1 AND R.NRLIBERACAO = CAST(?2 AS BIGINT) ORDER BY R.NRLANCCONT, R.CDRAZAO")
        .arg(shares ? QStringLiteral("S.CDFILIAL, S.CDCENTCUST, -S.VRRATECCUS, S.DTCOMPRATECCUS")
                    : QStringLiteral("NULL, NULL, NULL, NULL"),
             shares ? QStringLiteral("LEFT JOIN CTB_RAZAORATEIO S ON S.CDEMPRESA = R.CDEMPRESA AND S.NRLIBERACAO = "
                                     "R.NRLIBERACAO AND S.CDLOTE = R.CDLOTE AND S.NRLANCLOTE = R.NRLANCLOTE AND "
                                     "S.NRSEQLANLOTE = R.NRSEQLANLOTE ")
                    : QString());
}

}  // namespace

std::unique_ptr<Ahead> Ahead::ofRelease(Connection& c, const QString& company, const QString& batch, const Tail& tail,
                                        int64_t first, int64_t release, const QString& user, int64_t time) {
    return std::unique_ptr<Ahead>(new Ahead(c, company, tail, first,
                                            QStringLiteral("SELECT 1 FROM RATECCUS WHERE CDEMPRESA = ?1 AND "
                                                           "CDLOTE = ?2 LIMIT 1"),
                                            [&d = c.dialect()](bool shares) { return releaseSourceSql(d, shares); },
                                            {company, batch, QString::number(release), user, QString::number(time)}));
}

std::unique_ptr<Ahead> Ahead::ofReversal(Connection& c, const QString& company, int64_t released, const Tail& tail,
                                         int64_t first, int64_t release, const QString& user, int64_t time) {
    return std::unique_ptr<Ahead>(
        new Ahead(c, company, tail, first,
                  QStringLiteral("SELECT 1 FROM CTB_RAZAORATEIO WHERE CDEMPRESA = ?1 AND "
                                 "NRLIBERACAO = CAST(?2 AS BIGINT) LIMIT 1"),
                  reversalSourceSql,
                  {company, QString::number(released), QString::number(release), user, QString::number(time)}));
}

Ahead::Ahead(Connection& c, const QString& company, const Tail& tail, int64_t first, const QString& sharesSql,
             const std::function<QString(bool shares)>& sql, std::vector<QString> params)
    : company_(company), tail_(tail), first_(first) {
    requireAfterTail(company, tail, first);
    const QString snapshot = exportedSnapshot(c);
    thread_ = std::thread([this, &c, sharesSql, sql, params = std::move(params), snapshot] {
        try {
            SnapshotReader reader(c, snapshot);
            Connection& peer = reader.connection();
            bool shares = false;
            {
                // A join that finds nothing costs a look-up per posting.
                RawQuery q(peer, sharesSql, {params[0], params[1]});
                shares = q.next();
            }
            {
                const std::string companyText = company_.toStdString();
                RawQuery q(peer, sql(shares), params, RawQuery::Mode::Streamed);
                Walker w(q, peer.dialect(), companyText, false, first_);
                int64_t before = tail_.entry;
                const Hash* previous = &tail_.hash;
                while (w.next(before, *previous)) {
                    hashes_.push_back(w.hash());
                    before = w.entry();
                    previous = &hashes_.back();
                }
                postings_ = w.postings();
                shares_ = w.shares();
            }
            reader.commit();
        } catch (...) {
            error_ = std::current_exception();
        }
    });
}

Ahead::~Ahead() {
    if (thread_.joinable()) thread_.join();
}

void Ahead::finish(Connection& c, int64_t last, int64_t postings, int64_t shares) {
    thread_.join();
    if (last < first_) return;
    if (error_ || int64_t(hashes_.size()) != last - first_ + 1 || postings_ != postings || shares_ != shares)
        return extend(c, company_, tail_, first_, last, shares > 0);
    LinkWriter links(c, company_);
    Tail t = tail_;
    for (size_t i = 0; i < hashes_.size(); ++i) {
        const int64_t entry = first_ + int64_t(i);
        links.add(entry, t.entry, hashes_[i]);
        t = Tail{entry, hashes_[i]};
    }
    links.finish();
    moveTail(c, company_, t);
}

void chainExisting(Connection& c) {
    QStringList companies;
    {
        QSqlQuery q(c.db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT DISTINCT CDEMPRESA FROM CTB_RAZAO WHERE NRLANCCONT IS NOT NULL")))
            c.fail(q.lastError(), q.lastQuery());
        while (q.next()) companies << q.value(0).toString();
    }
    for (const QString& company : companies) {
        const Tail t = take(c, company);
        QSqlQuery q(c.db());
        q.prepare(
            QStringLiteral("SELECT MIN(NRLANCCONT), MAX(NRLANCCONT) FROM CTB_RAZAO WHERE CDEMPRESA = :e AND "
                           "NRLANCCONT > :n"));
        q.bindValue(QStringLiteral(":e"), company);
        q.bindValue(QStringLiteral(":n"), qlonglong(t.entry));
        if (!q.exec()) c.fail(q.lastError(), q.lastQuery());
        if (!q.next() || q.value(0).isNull()) continue;
        Tail end = t;
        LinkWriter links(c, company);
        linkByEntries(c, company, end, q.value(0).toLongLong(), q.value(1).toLongLong(), true, links);
        moveTail(c, company, end);
    }
}

namespace {

QString entryText(int64_t n) { return QString::number(n); }

// What follows the last entry read: the stored chain end, postings outside every entry, and
// apportionment rows of no posting.
std::optional<std::pair<int64_t, QString>> afterTheEntries(Connection& c, const QString& company, const Verdict& v) {
    // Expects a Verdict filled by a walk that reached the end without a finding. The checks run in
    // order and the first that fails is returned, under entry 0 when no entry number applies. A
    // company with neither entries nor a chain end passes.
    const std::optional<Tail> tail = storedTail(c, company, false);
    if (!tail && v.entries > 0)
        return std::pair{v.lastEntry, QStringLiteral("o fim da cadeia da empresa não está gravado.")};
    // Entries cut from the end leave no later link pointing at them, so only the stored end shows
    // it: an end at 12 with a ledger stopping at 10 reports 12.
    if (tail && tail->entry > v.lastEntry)
        return std::pair{tail->entry,
                         QStringLiteral("ausente do razão: a cadeia termina nele e o razão no lançamento %1.")
                             .arg(entryText(v.lastEntry))};
    if (tail && tail->entry < v.lastEntry)
        return std::pair{v.lastEntry,
                         QStringLiteral("está depois do fim da cadeia gravado (lançamento %1).").arg(tail->entry)};
    if (tail && v.entries > 0 && hex(tail->hash) != v.lastHash)
        return std::pair{v.lastEntry,
                         QStringLiteral("o fim da cadeia gravado tem outro hash (%1).").arg(hex(tail->hash))};
    {
        // The walk reads only postings that have an entry number, so the others are looked for
        // separately.
        RawQuery q(c,
                   QStringLiteral("SELECT CDLOTE, NRLANCLOTE, NRSEQLANLOTE FROM CTB_RAZAO WHERE CDEMPRESA = ?1 AND "
                                  "NRLANCCONT IS NULL LIMIT 1"),
                   {company});
        if (q.next())
            return std::pair{int64_t(0), QStringLiteral("partida sem número de lançamento no razão: lote %1, "
                                                        "lançamento %2, partida %3.")
                                             .arg(QString::fromUtf8(q.text(0).data(), qsizetype(q.text(0).size())),
                                                  QString::fromUtf8(q.text(1).data(), qsizetype(q.text(1).size())),
                                                  QString::fromUtf8(q.text(2).data(), qsizetype(q.text(2).size())))};
    }
    // The walk reaches apportionment rows only through their posting. With 12 in the table and 10
    // walked, two belong to no posting that was read.
    RawQuery q(c, QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAORATEIO WHERE CDEMPRESA = ?1"), {company});
    const int64_t shares = q.next() ? q.integer(0) : 0;
    if (shares != v.shares)
        return std::pair{int64_t(0),
                         QStringLiteral("%1 rateio(s) do razão sem partida de um lançamento.").arg(shares - v.shares)};
    return std::nullopt;
}

}  // namespace

Verdict verify(Connection& c, const QString& company, const std::optional<Kept>& kept) {
    Transaction tx(c, Transaction::Kind::Read);
    Verdict v;
    Hash previous{};
    int64_t before = 0;
    {
        // Links of the rows per entry come with the postings; a ledger linked since blocks
        // came in has none, and spares the join's look-up per posting.
        bool rowLinks = false;
        {
            RawQuery q(c, QStringLiteral("SELECT 1 FROM CTB_RAZAOELO WHERE CDEMPRESA = ?1 LIMIT 1"), {company});
            rowLinks = q.next();
        }
        BlockLinks blocks(c, company);
        RawQuery q(c, entriesSql(rowLinks, Range::All), {company}, RawQuery::Mode::Streamed);
        const std::string companyText = company.toStdString();
        Walker w(q, c.dialect(), companyText, rowLinks);
        while (w.next(before, previous)) {
            const int64_t n = w.entry();
            ++v.entries;
            StoredLink inBlock;
            const BlockLinks::Found found = blocks.at(n, inBlock);
            const int links = int(w.linked()) + (found == BlockLinks::Found::One       ? 1
                                                 : found == BlockLinks::Found::Several ? 2
                                                                                       : 0);
            const StoredLink link =
                found == BlockLinks::Found::One ? inBlock : StoredLink{w.storedBefore(), w.storedHash()};
            char computed[65];
            sodium_bin2hex(computed, sizeof computed, w.hash().data(), w.hash().size());
            const std::string_view computedHex(computed, 64);
            if (found == BlockLinks::Found::Damaged) {
                v.finding = {n, QStringLiteral("o bloco de elos que o contém está danificado (os hashes gravados não "
                                               "correspondem aos seus lançamentos).")};
            } else if (links == 0) {
                v.finding = {n, QStringLiteral("não tem elo na cadeia (o hash do lançamento não foi gravado).")};
            } else if (links > 1) {
                v.finding = {n, QStringLiteral("tem mais de um elo na cadeia.")};
            } else if (link.before > before) {
                v.finding = {link.before,
                             QStringLiteral("ausente do razão: o lançamento %1 o tem como anterior na cadeia.").arg(n)};
            } else if (link.before < before) {
                v.finding = {n, QStringLiteral("a cadeia o liga ao lançamento %1, mas o razão tem o lançamento %2 "
                                               "antes dele.")
                                    .arg(link.before)
                                    .arg(before)};
            } else if (link.hash != computedHex) {
                v.finding = {n,
                             QStringLiteral("as partidas não conferem com o hash gravado (gravado %1, calculado %2).")
                                 .arg(QString::fromUtf8(link.hash.data(), qsizetype(link.hash.size())),
                                      QLatin1String(computed, 64))};
            }
            if (!v.finding && kept && kept->entry < n && kept->entry > before)
                v.finding = {kept->entry, QStringLiteral("ausente do razão, e o seu hash foi guardado.")};
            if (!v.finding && kept && kept->entry == n &&
                kept->hash.compare(QLatin1String(computed, 64), Qt::CaseInsensitive) != 0)
                v.finding = {n, QStringLiteral("o hash do lançamento (%1) não é o que foi guardado (%2).")
                                    .arg(QLatin1String(computed, 64), kept->hash)};
            if (v.finding) break;
            before = n;
            previous = w.hash();
        }
        v.postings = w.postings();
        v.shares = w.shares();
    }
    v.lastEntry = before;
    v.lastHash = hex(previous);
    if (!v.finding) v.finding = afterTheEntries(c, company, v);
    if (!v.finding && kept && kept->entry > v.lastEntry)
        v.finding = {kept->entry, QStringLiteral("ausente do razão, e o seu hash foi guardado.")};
    tx.commit();
    return v;
}

}  // namespace ctb::server::chain
