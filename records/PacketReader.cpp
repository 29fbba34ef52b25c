#include "PacketReader.h"
#include "JsonScanner.h"
#include <simdjson.h>
#include <sched.h>
#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include "Abandon.h"

namespace ctb::detail {
namespace od = simdjson::ondemand;

namespace {

const QString kNotJson = QStringLiteral("O pacote de dados não é um texto JSON válido.");

QString typeWord(FieldType t) {
    switch (t) {
    case FieldType::Text:
        return QStringLiteral("um texto");
    case FieldType::Date:
        return QStringLiteral("uma data");
    case FieldType::Number:
        return QStringLiteral("um número");
    case FieldType::Boolean:
        return QStringLiteral("um valor lógico");
    }
    return {};
}

[[noreturn]] void fail(const QString& text) { throw RecordSetError(text); }

[[noreturn]] void failJson(size_t row) {
    if (row == 0) fail(kNotJson);
    fail(QStringLiteral("O pacote de dados não é um texto JSON válido (linha %1).").arg(row));
}

bool parseType(std::string_view s, FieldType& t) {
    if (s == "text") t = FieldType::Text;
    else if (s == "date") t = FieldType::Date;
    else if (s == "number") t = FieldType::Number;
    else if (s == "boolean") t = FieldType::Boolean;
    else return false;
    return true;
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

FieldDefs parseFields(od::array fields) {
    FieldDefs defs;
    int n = 0;
    for (auto item : fields) {
        ++n;
        od::object o;
        if (item.get_object().get(o))
            fail(QStringLiteral("O campo %1 da lista de campos do pacote de dados não é um objeto.").arg(n));
        FieldDef f;
        f.size = 0;
        bool hasName = false, hasType = false;
        for (auto member : o) {
            std::string_view key;
            if (member.unescaped_key().get(key)) failJson(0);
            od::value v;
            if (member.value().get(v)) failJson(0);
            if (key == "name") {
                std::string_view s;
                if (v.get_string().get(s))
                    fail(QStringLiteral("O campo %1 da lista de campos do pacote de dados não tem nome.").arg(n));
                f.name = qs(s);
                hasName = true;
            } else if (key == "type") {
                std::string_view s;
                if (v.get_string().get(s) || !parseType(s, f.type))
                    fail(QStringLiteral("O campo %1 do pacote de dados tem um tipo desconhecido.")
                             .arg(hasName ? f.name : QString::number(n)));
                hasType = true;
            } else if (key == "size") {
                int64_t size;
                if (v.get_int64().get(size) || size < 0 || size > (1 << 24))
                    fail(QStringLiteral("O campo %1 do pacote de dados tem um tamanho inválido.")
                             .arg(hasName ? f.name : QString::number(n)));
                f.size = int(size);
            }
        }
        if (!hasName) fail(QStringLiteral("O campo %1 da lista de campos do pacote de dados não tem nome.").arg(n));
        if (!hasType) fail(QStringLiteral("O campo %1 do pacote de dados não tem tipo.").arg(f.name));
        defs.push_back(std::move(f));
    }
    return defs;
}

// Packet column -> record-set field (-1: not kept).
std::vector<int> mapColumns(const FieldDefs& packet, const FieldDefs& defs) {
    std::vector<int> target(packet.size(), -1);
    for (size_t f = 0; f < defs.size(); ++f) {
        int found = -1;
        for (size_t c = 0; c < packet.size(); ++c)
            if (packet[c].name.compare(defs[f].name, Qt::CaseInsensitive) == 0) {
                found = int(c);
                break;
            }
        if (found < 0) fail(QStringLiteral("O campo %1 não está no pacote de dados.").arg(defs[f].name));
        if (packet[size_t(found)].type != defs[f].type)
            fail(QStringLiteral("O campo %1 é do tipo %2 no pacote de dados; esperado %3.")
                     .arg(defs[f].name, QString::fromLatin1(fieldTypeName(packet[size_t(found)].type)),
                          QString::fromLatin1(fieldTypeName(defs[f].type))));
        target[size_t(found)] = int(f);
    }
    return target;
}

[[noreturn]] void failType(size_t row, const FieldDef& f) {
    fail(QStringLiteral("A linha %1 do pacote de dados traz no campo %2 um valor que não é %3.")
             .arg(row)
             .arg(f.name, typeWord(f.type)));
}

// What a packet column becomes, worked out once per slice instead of once per value.
struct Column {
    int cell;  // -1: not kept
    FieldType type;
    int size;
    const FieldDef* def;
};

[[noreturn]] void failDate(size_t row, const FieldDef& f, std::string_view s) {
    fail(QStringLiteral("A linha %1 do pacote de dados traz no campo %2 a data inválida \"%3\".")
             .arg(row)
             .arg(f.name, qs(s)));
}

// The text between a string token's quotes, unescaped when it holds a backslash.
inline std::string_view stringOf(od::value& v, std::string_view tok, size_t row, bool escapes) {
    while (tok.size() > 1 && tok.back() != '"') tok.remove_suffix(1);  // trailing blanks
    if (tok.size() < 2) failJson(row);
    std::string_view s = tok.substr(1, tok.size() - 2);
    if (escapes && std::memchr(s.data(), '\\', s.size()) && v.get_string().get(s)) failJson(row);
    return s;
}

inline void readCell(od::value& v, const Column& c, Cell& cell, Arena& arena, Arena::Cursor& cur, size_t row,
                     bool escapes) {
    // The token's first character tells its type: cheaper than asking the parser.
    std::string_view tok = v.raw_json_token();
    if (tok.empty()) failJson(row);
    const char first = tok[0];
    if (first == 'n') {
        if (!v.is_null()) failJson(row);
        return;  // cells start null
    }
    switch (c.type) {
    case FieldType::Text: {
        if (first != '"') failType(row, *c.def);
        std::string_view s = stringOf(v, tok, row, escapes);
        if (c.size > 0 && s.size() > size_t(c.size)) s = utf8Cut(s, size_t(c.size));
        arena.put(cell, s.data(), s.size(), cur);
        return;
    }
    case FieldType::Number: {
        if (first == '"' || first == 't' || first == 'f' || first == '[' || first == '{') failType(row, *c.def);
        double d;
        if (v.get_double().get(d)) failJson(row);
        cell.setNumber(d);
        return;
    }
    case FieldType::Date: {
        if (first != '"') failType(row, *c.def);
        const std::string_view s = stringOf(v, tok, row, escapes);
        if (s.empty()) return;
        int32_t day;
        if (!parseIsoDay(s, day)) failDate(row, *c.def, s);
        cell.setDay(day);
        return;
    }
    case FieldType::Boolean: {
        if (first != 't' && first != 'f') failType(row, *c.def);
        bool b;
        if (v.get_bool().get(b)) failJson(row);
        cell.setBool(b);
        return;
    }
    }
}

// `escapes`: false when the text is known to hold no backslash, so no string needs unescaping.
// Texts go to `arena` through `cur`; the cells to `out`.
void readRows(od::array rows, const std::vector<int>& target, const FieldDefs& defs, RowStore& out, Arena& arena,
              Arena::Cursor& cur, size_t& rowNo, bool escapes = true) {
    const size_t ncols = target.size();
    std::vector<Column> cols(ncols);
    for (size_t i = 0; i < ncols; ++i) {
        if (target[i] < 0) {
            cols[i] = {-1, FieldType::Text, 0, nullptr};
            continue;
        }
        const FieldDef& f = defs[size_t(target[i])];
        cols[i] = {target[i], f.type, f.size, &f};
    }
    for (auto item : rows) {
        ++rowNo;
        od::array row;
        if (auto err = item.get_array().get(row)) {
            if (err != simdjson::INCORRECT_TYPE) failJson(rowNo);
            fail(QStringLiteral("A linha %1 do pacote de dados não é uma lista de valores.").arg(rowNo));
        }
        Cell* cells = out.row(out.add());
        size_t col = 0;
        for (auto elem : row) {
            od::value v;
            if (elem.get(v)) failJson(rowNo);
            if (col < ncols && cols[col].cell >= 0)
                readCell(v, cols[col], cells[cols[col].cell], arena, cur, rowNo, escapes);
            ++col;
        }
        if (col != ncols)
            fail(QStringLiteral("A linha %1 do pacote de dados tem %2 valores; esperados %3.")
                     .arg(rowNo)
                     .arg(col)
                     .arg(ncols));
    }
}

// The whole packet as one document: any key order, exact messages. Needs a padded copy.
void readWhole(std::string_view json, const FieldDefs* defs, RowStore* out, FieldDefs* fieldsOut) {
    simdjson::padded_string padded(json);
    od::parser parser;
    od::document doc;
    if (parser.iterate(padded).get(doc)) fail(kNotJson);
    od::object top;
    if (doc.get_object().get(top)) fail(kNotJson);
    od::array fields;
    auto fr = top.find_field_unordered("fields");
    if (fr.error() == simdjson::NO_SUCH_FIELD) fail(QStringLiteral("O pacote de dados não traz a lista de campos."));
    if (fr.get_array().get(fields)) fail(kNotJson);
    FieldDefs packetFields = parseFields(fields);
    if (fieldsOut) {
        *fieldsOut = packetFields;
        if (!defs) return;
    }
    const std::vector<int> target = mapColumns(packetFields, *defs);
    auto rr = top.find_field_unordered("rows");
    if (rr.error() == simdjson::NO_SUCH_FIELD) fail(QStringLiteral("O pacote de dados não traz a lista de linhas."));
    od::array rows;
    if (rr.get_array().get(rows)) fail(kNotJson);
    size_t rowNo = 0;
    Arena::Cursor cur;
    readRows(rows, target, *defs, *out, out->arena, cur, rowNo);
    // nothing may follow the packet's object
    doc.rewind();
    if (doc.get_object().get(top)) fail(kNotJson);
    for (auto member : top) {
        od::value v;
        if (member.value().get(v)) fail(kNotJson);
    }
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) fail(kNotJson);
}

struct Fallback {};

constexpr size_t kChunk = 1 << 18;

bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The end of a row at or after `from`: a ']' followed by blanks and then ',' (more rows) or,
// unless `more`, ']' (no more); `last` asks for the latter only.
size_t rowEnd(std::string_view s, size_t from, bool last, bool more = false) {
    for (size_t i = from; i < s.size(); ++i) {
        const char* q = static_cast<const char*>(std::memchr(s.data() + i, ']', s.size() - i));
        if (!q) return std::string_view::npos;
        i = size_t(q - s.data());
        size_t j = i + 1;
        while (j < s.size() && blank(s[j])) ++j;
        if (j < s.size() && (last ? s[j] == ']' : (s[j] == ',' || (!more && s[j] == ']')))) return i;
    }
    return std::string_view::npos;
}

// Reads a run of rows in slices of about kChunk bytes, each parsed on its own so the parser's
// index stays small. Its own parser and slice buffer: one per thread.
class SliceReader {
public:
    SliceReader(const std::vector<int>& target, const FieldDefs& defs, RowStore& out, Arena& arena)
        : target_(target), defs_(defs), out_(out), arena_(arena) {}

    // Rows from `p`, a row's start, up to `stop` (just past a row's end), or with stop = npos
    // up to the closing bracket of the rows, whose position is returned.
    size_t read(std::string_view s, size_t p, size_t stop, const std::atomic<bool>* quit = nullptr) {
        for (;;) {
            if (quit && quit->load(std::memory_order_relaxed)) throw Fallback{};
            size_t end;
            if (stop != std::string_view::npos) {
                end = p + kChunk >= stop ? std::string_view::npos : rowEnd(s, p + kChunk, false);
                if (end == std::string_view::npos || end + 1 >= stop) end = stop - 1;
            } else {
                const bool tail = p + kChunk >= s.size();
                end = rowEnd(s, tail ? p : p + kChunk, tail);
            }
            if (end == std::string_view::npos) throw Fallback{};
            slice(s.substr(p, end + 1 - p));
            p = end + 1;
            if (p == stop) return p;
            while (p < s.size() && blank(s[p])) ++p;
            if (p < s.size() && s[p] == ']' && stop == std::string_view::npos) return p;
            if (p >= s.size() || s[p] != ',') throw Fallback{};
            ++p;
            while (p < s.size() && blank(s[p])) ++p;
        }
    }

private:
    void slice(std::string_view rows) {
        const size_t need = rows.size() + 2 + simdjson::SIMDJSON_PADDING;
        if (need > cap_) {
            cap_ = need + need / 4;
            buf_.reset(new char[cap_]);
        }
        buf_[0] = '[';
        std::memcpy(buf_.get() + 1, rows.data(), rows.size());
        const bool escapes = std::memchr(rows.data(), '\\', rows.size()) != nullptr;
        buf_[rows.size() + 1] = ']';
        std::memset(buf_.get() + rows.size() + 2, 0, simdjson::SIMDJSON_PADDING);
        od::document doc;
        od::array arr;
        if (parser_.iterate(simdjson::padded_string_view(buf_.get(), rows.size() + 2, cap_)).get(doc) ||
            doc.get_array().get(arr))
            throw Fallback{};
        readRows(arr, target_, defs_, out_, arena_, cur_, rowNo_, escapes);
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) throw Fallback{};  // trailing text
    }

    const std::vector<int>& target_;
    const FieldDefs& defs_;
    RowStore& out_;
    Arena& arena_;
    Arena::Cursor cur_;
    size_t rowNo_ = 0;  // within this run only: messages come from the whole-document reading
    od::parser parser_;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0;
};

// Threads worth using here: the cores this process may run on.
unsigned usableCores() {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = std::min(n, unsigned(std::max(1, CPU_COUNT(&set))));
    return n;
}

// Small scanner for the packet's top-level object, so the big "rows" array is parsed in
// slices: the parser's index then stays small instead of growing with the packet. A big
// array is cut at row ends into runs read by threads of their own, each into its own rows,
// joined in order at the end. Anything unusual (rows before fields, a cut that does not
// parse) falls back to readWhole, which gives the exact message.
class ChunkedReader {
public:
    static constexpr size_t kMinRun = 2 * kChunk;  // the least text worth a thread
    static constexpr unsigned kMaxThreads = 8;
    ChunkedReader(std::string_view json, const FieldDefs& defs, RowStore& out) : s_(json), defs_(defs), out_(out) {}

    void run() {
        if (!sc_.eat('{') || sc_.peek('}')) throw Fallback{};
        std::string_view fields;
        bool sawRows = false;
        do {
            std::string_view key;
            if (!sc_.string(&key) || !sc_.eat(':')) throw Fallback{};
            sc_.skipBlanks();
            if (key == "fields") {
                const size_t a = sc_.pos();
                if (!sc_.value()) throw Fallback{};
                fields = s_.substr(a, sc_.pos() - a);
            } else if (key == "rows") {
                if (fields.empty() || sawRows) throw Fallback{};
                sawRows = true;
                rows(fields);
            } else if (!sc_.value()) {
                throw Fallback{};
            }
        } while (sc_.eat(','));
        if (!sc_.eat('}') || !sc_.atEnd() || !sawRows) throw Fallback{};
    }

private:
    void rows(std::string_view fieldsText) {
        {
            simdjson::padded_string fp(fieldsText);
            od::parser parser;
            od::document doc;
            od::array arr;
            if (parser.iterate(fp).get(doc) || doc.get_array().get(arr)) throw Fallback{};
            const FieldDefs packetFields = parseFields(arr);
            target_ = mapColumns(packetFields, defs_);
        }
        if (!sc_.eat('[')) throw Fallback{};
        if (sc_.eat(']')) return;
        sc_.skipBlanks();
        const size_t p = sc_.pos();
        // Cuts: each run ends at a row end followed by a comma. A cut inside a text leaves
        // the run before it ending in an open string, which fails to parse: no wrong cut
        // goes unnoticed.
        const size_t span = s_.size() - p;
        const unsigned threads =
            unsigned(std::min<size_t>({usableCores(), kMaxThreads, std::max<size_t>(1, span / kMinRun)}));
        std::vector<std::pair<size_t, size_t>> runs;  // [start, stop); the last one open
        size_t start = p;
        for (unsigned k = 1; k < threads; ++k) {
            const size_t from = std::max(start, p + span / threads * k);
            const size_t end = rowEnd(s_, from, false, true);
            if (end == std::string_view::npos) break;
            runs.push_back({start, end + 1});
            size_t q = end + 1;
            while (q < s_.size() && blank(s_[q])) ++q;
            ++q;  // the comma
            while (q < s_.size() && blank(s_[q])) ++q;
            start = q;
        }
        runs.push_back({start, std::string_view::npos});
        if (runs.size() == 1) {
            SliceReader reader(target_, defs_, out_, out_.arena);
            sc_.seek(reader.read(s_, start, std::string_view::npos) + 1);
            return;
        }
        std::vector<RowStore> parts;
        parts.reserve(runs.size());
        for (size_t k = 0; k < runs.size(); ++k) parts.emplace_back(out_.fieldCount());
        std::vector<std::exception_ptr> errors(runs.size());
        std::atomic<bool> quit{false};
        size_t close = 0;
        auto work = [&](size_t k) {
            try {
                SliceReader reader(target_, defs_, parts[k], out_.arena);
                const size_t at = reader.read(s_, runs[k].first, runs[k].second, &quit);
                if (runs[k].second == std::string_view::npos) close = at;
            } catch (...) {
                errors[k] = std::current_exception();
                quit = true;
            }
        };
        {
            std::vector<std::jthread> pool;
            pool.reserve(runs.size() - 1);
            for (size_t k = 1; k < runs.size(); ++k) {
                try {
                    pool.emplace_back(work, k);
                } catch (const std::system_error&) {  // no thread to be had: read it here
                    work(k);
                }
            }
            work(0);
        }  // joined
        for (const std::exception_ptr& e : errors)
            if (e) std::rethrow_exception(e);
        for (RowStore& part : parts) out_.join(std::move(part));
        sc_.seek(close + 1);
    }

    std::string_view s_;
    JsonScanner sc_{s_};
    const FieldDefs& defs_;
    RowStore& out_;
    std::vector<int> target_;
};

}  // namespace

void readPacket(std::string_view json, const FieldDefs& defs, RowStore& out) {
    try {
        ChunkedReader(json, defs, out).run();
        return;
    } catch (const Fallback&) {
    } catch (const RecordSetError&) {
    }
    RowStore fresh(out.fieldCount());
    readWhole(json, &defs, &fresh, nullptr);
    out = std::move(fresh);
}

FieldDefs readPacketFields(std::string_view json) {
    FieldDefs defs;
    readWhole(json, nullptr, nullptr, &defs);
    for (auto& f : defs)
        if (f.type != FieldType::Text) f.size = 0;
    return defs;
}

}  // namespace ctb::detail
