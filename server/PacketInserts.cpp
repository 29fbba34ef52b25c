#include "server/PacketInserts.h"

#include <algorithm>

#include "server/BlockWrite.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// Below this many rows a block costs more than the rows one by one.
constexpr size_t kFewRows = 16;

std::vector<const Column*> allColumns(const Table& t) {
    std::vector<const Column*> out;
    for (const auto& c : t.columns) out.push_back(&c);
    return out;
}

// A row's text on one line of a block's audit: the backslash, newline and carriage return of
// its values written as escapes.
void appendOneLine(QString& out, const QString& text) {
    const auto plain = [](QChar ch) {
        return ch != QLatin1Char('\\') && ch != QLatin1Char('\n') && ch != QLatin1Char('\r');
    };
    if (std::all_of(text.begin(), text.end(), plain)) {
        out += text;
        return;
    }
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\')) out += QLatin1String("\\\\");
        else if (ch == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (ch == QLatin1Char('\r')) out += QLatin1String("\\r");
        else out += ch;
    }
}

}  // namespace

PacketInserts::PacketInserts(CallContext& ctx, const Table& t, WriteRules& rules)
    : ctx_(ctx),
      t_(t),
      rules_(rules),
      columns_(allColumns(t)),
      // Empty texts stay empty, as a row written alone keeps them.
      bulk_(ctx.db, t, columns_, BulkInsert::EmptyText::Kept) {}

void PacketInserts::add(const Row& values) {
    std::vector<Cell> cells;
    cells.reserve(columns_.size());
    for (const Column* c : columns_) {
        auto it = values.find(c->name);
        cells.push_back(it == values.end() ? Cell::null() : it->second);
    }
    cells_.push_back(std::move(cells));
    pending_.push_back(&values);
    if (pending_.size() >= kBlockRows) flush();
}

void PacketInserts::writeOne(const Row& row) {
    rules_.requireParentOf(t_, row);
    if (rows::fetch(ctx_.db, t_, rows::keyOf(t_, row)))
        throw Refusal(QStringLiteral("Registro já cadastrado: %1 %2.").arg(t_.name, rows::keyText(t_, row)));
    rows::insert(ctx_.db, t_, row);
}

// One line for each run of the block's rows in one batch: its first and last keys, and a line per
// row with its key and values.
void PacketInserts::auditBlock() {
    for (size_t from = 0; from < pending_.size();) {
        const BatchRef batch = batchOf(*pending_[from]);
        size_t to = from;
        QString detail;
        for (; to < pending_.size(); ++to) {
            const BatchRef b = batchOf(*pending_[to]);
            if (b.company != batch.company || b.batch != batch.batch) break;
            if (to > from) detail += QLatin1Char('\n');
            appendOneLine(detail, rows::keyText(t_, *pending_[to]));
            detail += QLatin1String(": ");
            appendOneLine(detail, rows::detailText(*pending_[to]));
        }
        auditBatch(ctx_.db, ctx_.session.user, ctx_.method, batch, t_.name, QStringLiteral("insert"),
                   QStringLiteral("%1 a %2 (%3 linhas)")
                       .arg(rows::keyText(t_, *pending_[from]), rows::keyText(t_, *pending_[to - 1]))
                       .arg(to - from),
                   detail);
        from = to;
    }
}

void PacketInserts::flush() {
    if (pending_.empty()) return;
    if (pending_.size() < kFewRows) {
        for (const Row* r : pending_) {
            writeOne(*r);
            auditBatch(ctx_.db, ctx_.session.user, ctx_.method, batchOf(*r), t_.name, QStringLiteral("insert"),
                       rows::keyText(t_, *r), rows::detailText(*r));
        }
    } else {
        writeInHalves(
            ctx_.db, bulk_, 0, pending_.size(), [&](size_t i) -> const std::vector<Cell>& { return cells_[i]; },
            [&](size_t i) { writeOne(*pending_[i]); });
        auditBlock();
    }
    pending_.clear();
    cells_.clear();
}

}  // namespace ctb::server
