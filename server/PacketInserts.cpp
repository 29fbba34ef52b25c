#include "server/PacketInserts.h"

#include <algorithm>
#include <charconv>

#include "server/BlockWrite.h"
#include "server/Database.h"
#include "server/Errors.h"
#include "server/Rpc.h"

namespace ctb::server {
namespace {

// Below this many rows a block costs more than the rows one by one.
constexpr size_t kFewRows = 16;

// A value on one line of a block's audit: the backslash, the separator, newline and carriage
// return written as escapes.
void appendValue(QString& out, const QString& text) {
    const auto plain = [](QChar ch) {
        return ch != QLatin1Char('\\') && ch != QLatin1Char(';') && ch != QLatin1Char('\n') && ch != QLatin1Char('\r');
    };
    if (std::all_of(text.begin(), text.end(), plain)) {
        out += text;
        return;
    }
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (ch == QLatin1Char('\r')) out += QLatin1String("\\r");
        else {
            if (!plain(ch)) out += QLatin1Char('\\');
            out += ch;
        }
    }
}

// Cell::display() written into `out` as appendValue() writes it, without a text of its own.
void appendDisplay(QString& out, const Cell& v) {
    switch (v.kind) {
    case Cell::Kind::Null:
        out += QLatin1String("null");
        return;
    case Cell::Kind::Text:
        appendValue(out, v.text);
        return;
    case Cell::Kind::Integer: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v.integer).ptr;
        out += QLatin1StringView(digits, end);
        return;
    }
    }
}

// rows::keyText() written into `out` as appendValue() writes it.
void appendKey(QString& out, const Table& t, const Row& r) {
    bool first = true;
    for (const auto& c : t.columns) {
        if (!c.key) continue;
        if (!first) out += QLatin1Char('/');
        first = false;
        if (auto it = r.find(c.name); it != r.end()) appendDisplay(out, it->second);
    }
}

// Whether two rows carry the same fields.
bool sameFields(const Row& a, const Row& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first) return false;
    return true;
}

}  // namespace

PacketInserts::PacketInserts(CallContext& ctx, const Table& t, WriteRules& rules)
    : ctx_(ctx),
      t_(t),
      rules_(rules),
      columns_(t.allColumns()),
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

// One audit line for each run of the block's rows in one batch, named by its first and last keys.
// Its text names the fields of the run's first row once ("campos: CDCONTCTBL;CDEMPRESA;...") and
// then holds a line per row, its key and its values in that order ("01/0001/000001/00001:
// 1.1.01;01;..."); a row with other fields names each ("01/0001/000002/00001: CDCONTCTBL=...").
void PacketInserts::auditBlock() {
    for (size_t from = 0; from < pending_.size();) {
        const Row& first = *pending_[from];
        const BatchRef batch = batchOf(first);
        QString detail = QStringLiteral("campos: ");
        detail.reserve(qsizetype(pending_.size() - from) * 128);
        for (auto f = first.begin(); f != first.end(); ++f) {
            if (f != first.begin()) detail += QLatin1Char(';');
            detail += f->first;
        }
        size_t to = from;
        for (; to < pending_.size(); ++to) {
            const Row& r = *pending_[to];
            const BatchRef b = batchOf(r);
            if (b.company != batch.company || b.batch != batch.batch) break;
            detail += QLatin1Char('\n');
            appendKey(detail, t_, r);
            detail += QLatin1String(": ");
            const bool named = !sameFields(r, first);
            for (auto f = r.begin(); f != r.end(); ++f) {
                if (f != r.begin()) detail += QLatin1Char(';');
                if (named) {
                    detail += f->first;
                    detail += QLatin1Char('=');
                }
                appendDisplay(detail, f->second);
            }
        }
        auditBatch(ctx_.db, ctx_.session.user, ctx_.method, batch, t_.name, QStringLiteral("insert"),
                   QStringLiteral("%1 a %2 (%3 linhas)")
                       .arg(rows::keyText(t_, first), rows::keyText(t_, *pending_[to - 1]))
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
