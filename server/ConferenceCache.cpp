// The server's answer cache: one evaluation of a batch serves its thirteen calls.
#include <optional>

#include "server/ConferenceRead.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/RawQuery.h"

namespace ctb::server::conference {

namespace {

// A few batches at a time: the answers of a checked batch are small next to its lines.
constexpr size_t kCacheSize = 16;

// What an evaluation depends on besides the rows it read: the batch's and the master data's
// versions, moved by every write to them, and the batch's period.
struct Stamp {
    int64_t batchVersion = 0, masterVersion = 0;
    std::string start, end;
    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stampOf(Connection& c, const QString& company, const QString& batch) {
    RawQuery q(c,
               QStringLiteral("SELECT V.NRVERSAO, (SELECT NRVERSAO FROM CTB_VERSAOCADASTRO WHERE CDVERSAO = 1), "
                              "H.DTINICLOTE, H.DTFINALOTE FROM CAPALOTE H JOIN CTB_VERSAOLOTE V "
                              "ON V.CDEMPRESA = H.CDEMPRESA AND V.CDLOTE = H.CDLOTE "
                              "WHERE H.CDEMPRESA = ?1 AND H.CDLOTE = ?2"),
               {company, batch});
    // Without both versions nothing tells a later change apart: answer without keeping it.
    if (!q.next() || q.isNull(0) || q.isNull(1)) return std::nullopt;
    Stamp s{q.integer(0), q.integer(1), std::string(q.text(2)), std::string(q.text(3))};
    if (q.isNull(2)) s.start = "\x01";
    if (q.isNull(3)) s.end = "\x01";
    return s;
}

}  // namespace

struct AnswerCache::Entry {
    std::string company, batch;
    Stamp stamp;
    std::shared_ptr<const Answers> answers;
};

AnswerCache::AnswerCache(Options options, Observer* observer) : options_(options), observer_(observer) {}
AnswerCache::~AnswerCache() = default;

std::string AnswerCache::answer(Connection& c, Check check, const QString& company, const QString& batch) {
    Transaction tx(c, Transaction::Kind::Read);
    const std::optional<Stamp> stamp = stampOf(c, company, batch);
    const std::string companyText = company.toStdString(), batchText = batch.toStdString();
    if (stamp) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->company != companyText || it->batch != batchText) continue;
            if (it->stamp == *stamp) {
                if (observer_) observer_->reused();
                entries_.splice(entries_.begin(), entries_, it);
                return it->answers->of(check);
            }
            entries_.erase(it);
            break;
        }
    }
    auto answers = evaluate(c, company, batch, options_);
    tx.commit();
    std::lock_guard lock(mutex_);
    if (observer_) observer_->evaluated(*answers);
    if (stamp) {
        entries_.push_front(Entry{companyText, batchText, *stamp, answers});
        if (entries_.size() > kCacheSize) entries_.pop_back();
    }
    return answers->of(check);
}

}  // namespace ctb::server::conference
