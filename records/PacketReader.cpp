#include "PacketReader.h"
#include <simdjson.h>
#include <cstring>
#include "Abandon.h"

namespace ctb::detail {
namespace od = simdjson::ondemand;

namespace {

const QString kNotJson = QStringLiteral("O pacote de dados não é um texto JSON válido.");

QString typeWord(FieldType t) {
    switch (t) {
    case FieldType::Text: return QStringLiteral("um texto");
    case FieldType::Date: return QStringLiteral("uma data");
    case FieldType::Number: return QStringLiteral("um número");
    case FieldType::Boolean: return QStringLiteral("um valor lógico");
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
        if (item.get_object().get(o)) fail(QStringLiteral("O campo %1 da lista de campos do pacote de dados não é um objeto.").arg(n));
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
                if (v.get_string().get(s)) fail(QStringLiteral("O campo %1 da lista de campos do pacote de dados não tem nome.").arg(n));
                f.name = qs(s);
                hasName = true;
            } else if (key == "type") {
                std::string_view s;
                if (v.get_string().get(s) || !parseType(s, f.type))
                    fail(QStringLiteral("O campo %1 do pacote de dados tem um tipo desconhecido.").arg(hasName ? f.name : QString::number(n)));
                hasType = true;
            } else if (key == "size") {
                int64_t size;
                if (v.get_int64().get(size) || size < 0 || size > (1 << 24))
                    fail(QStringLiteral("O campo %1 do pacote de dados tem um tamanho inválido.").arg(hasName ? f.name : QString::number(n)));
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

inline void readCell(od::value& v, const FieldDef& f, Cell& cell, Arena& arena, size_t row, bool escapes) {
    // The token's first character tells its type: cheaper than asking the parser.
    std::string_view tok = v.raw_json_token();
    if (tok.empty()) failJson(row);
    switch (tok[0]) {
    case 'n':
        if (!v.is_null()) failJson(row);
        return;  // cells start null
    case '"': {
        if (f.type != FieldType::Text && f.type != FieldType::Date) failType(row, f);
        while (tok.size() > 1 && tok.back() != '"') tok.remove_suffix(1);  // trailing blanks
        if (tok.size() < 2) failJson(row);
        std::string_view s = tok.substr(1, tok.size() - 2);
        if (escapes && std::memchr(s.data(), '\\', s.size()) && v.get_string().get(s)) failJson(row);
        if (f.type == FieldType::Text) {
            putText(cell, arena, s, f.size);
        } else {
            int32_t day;
            if (s.empty()) return;
            if (!parseIsoDay(s, day))
                fail(QStringLiteral("A linha %1 do pacote de dados traz no campo %2 a data inválida \"%3\".")
                         .arg(row)
                         .arg(f.name, qs(s)));
            cell.setDay(day);
        }
        return;
    }
    case 't':
    case 'f': {
        if (f.type != FieldType::Boolean) failType(row, f);
        bool b;
        if (v.get_bool().get(b)) failJson(row);
        cell.setBool(b);
        return;
    }
    case '[':
    case '{': failType(row, f);
    default: {
        if (f.type != FieldType::Number) failType(row, f);
        double d;
        if (v.get_double().get(d)) failJson(row);
        cell.setNumber(d);
        return;
    }
    }
}

// `escapes`: false when the text is known to hold no backslash, so no string needs unescaping.
void readRows(od::array rows, const std::vector<int>& target, const FieldDefs& defs, RowStore& out,
              size_t& rowNo, bool escapes = true) {
    const size_t ncols = target.size();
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
            if (col < ncols && target[col] >= 0) readCell(v, defs[size_t(target[col])], cells[target[col]], out.arena, rowNo, escapes);
            ++col;
        }
        if (col != ncols)
            fail(QStringLiteral("A linha %1 do pacote de dados tem %2 valores; esperados %3.").arg(rowNo).arg(col).arg(ncols));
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
    readRows(rows, target, *defs, *out, rowNo);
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

// Small scanner for the packet's top-level object, so the big "rows" array is parsed in
// slices of about kChunk bytes: the parser's index then stays small instead of growing with
// the packet. Anything unusual (rows before fields, a split that does not parse) falls back
// to readWhole, which gives the exact message.
class ChunkedReader {
public:
    static constexpr size_t kChunk = 1 << 18;
    ChunkedReader(std::string_view json, const FieldDefs& defs, RowStore& out) : s_(json), defs_(defs), out_(out) {}

    void run() {
        ws();
        expect('{');
        ws();
        if (peek() == '}') throw Fallback{};
        std::string_view fields;
        bool sawRows = false;
        for (;;) {
            ws();
            const std::string_view key = keyString();
            ws();
            expect(':');
            ws();
            if (key == "fields") {
                const size_t a = p_;
                skipValue();
                fields = s_.substr(a, p_ - a);
            } else if (key == "rows") {
                if (fields.empty() || sawRows) throw Fallback{};
                sawRows = true;
                rows(fields);
            } else {
                skipValue();
            }
            ws();
            if (peek() == ',') {
                ++p_;
                continue;
            }
            expect('}');
            break;
        }
        ws();
        if (p_ != s_.size() || !sawRows) throw Fallback{};
    }

private:
    char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
    void ws() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
    }
    void expect(char c) {
        if (peek() != c) throw Fallback{};
        ++p_;
    }
    std::string_view keyString() {
        expect('"');
        const size_t a = p_;
        while (p_ < s_.size() && s_[p_] != '"') {
            if (s_[p_] == '\\') throw Fallback{};  // no packet key needs escapes
            ++p_;
        }
        expect('"');
        return s_.substr(a, p_ - a - 1);
    }
    void skipString() {
        ++p_;
        while (p_ < s_.size() && s_[p_] != '"') p_ += s_[p_] == '\\' ? 2 : 1;
        if (p_ >= s_.size()) throw Fallback{};
        ++p_;
    }
    void skipValue() {
        const char c = peek();
        if (c == '"') return skipString();
        if (c == '[' || c == '{') {
            int depth = 0;
            while (p_ < s_.size()) {
                const char d = s_[p_];
                if (d == '"') {
                    skipString();
                    continue;
                }
                ++p_;
                if (d == '[' || d == '{') ++depth;
                else if ((d == ']' || d == '}') && --depth == 0) return;
            }
            throw Fallback{};
        }
        while (p_ < s_.size() && !std::strchr(",}] \t\r\n", s_[p_])) ++p_;
    }

    void copyChunk(std::string_view rows) {
        const size_t need = rows.size() + 2 + simdjson::SIMDJSON_PADDING;
        if (need > cap_) {
            cap_ = need + need / 4;
            buf_.reset(new char[cap_]);
        }
        buf_[0] = '[';
        std::memcpy(buf_.get() + 1, rows.data(), rows.size());
        escapes_ = std::memchr(rows.data(), '\\', rows.size()) != nullptr;
        buf_[rows.size() + 1] = ']';
        std::memset(buf_.get() + rows.size() + 2, 0, simdjson::SIMDJSON_PADDING);
        len_ = rows.size() + 2;
    }

    // The end of a row: a ']' followed by blanks and then ',' (more rows) or ']' (no more).
    size_t rowEnd(size_t from, bool last) const {
        for (size_t i = from; i < s_.size(); ++i) {
            const char* q = static_cast<const char*>(std::memchr(s_.data() + i, ']', s_.size() - i));
            if (!q) return std::string_view::npos;
            i = size_t(q - s_.data());
            size_t j = i + 1;
            while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\n' || s_[j] == '\r' || s_[j] == '\t')) ++j;
            if (j < s_.size() && (last ? s_[j] == ']' : (s_[j] == ',' || s_[j] == ']'))) return i;
        }
        return std::string_view::npos;
    }

    void rows(std::string_view fieldsText) {
        {
            simdjson::padded_string fp(fieldsText);
            od::document doc;
            od::array arr;
            if (parser_.iterate(fp).get(doc) || doc.get_array().get(arr)) throw Fallback{};
            const FieldDefs packetFields = parseFields(arr);
            target_ = mapColumns(packetFields, defs_);
        }
        expect('[');
        ws();
        if (peek() == ']') {
            ++p_;
            return;
        }
        size_t rowNo = 0;
        for (;;) {
            const bool tail = p_ + kChunk >= s_.size();
            const size_t end = rowEnd(tail ? p_ : p_ + kChunk, tail);
            if (end == std::string_view::npos) throw Fallback{};
            copyChunk(s_.substr(p_, end + 1 - p_));
            od::document doc;
            od::array arr;
            if (parser_.iterate(simdjson::padded_string_view(buf_.get(), len_, cap_)).get(doc) || doc.get_array().get(arr))
                throw Fallback{};
            readRows(arr, target_, defs_, out_, rowNo, escapes_);
            if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) throw Fallback{};  // trailing text
            p_ = end + 1;
            ws();
            if (peek() == ']') {
                ++p_;
                return;
            }
            expect(',');
            ws();
        }
    }

    std::string_view s_;
    size_t p_ = 0;
    const FieldDefs& defs_;
    RowStore& out_;
    std::vector<int> target_;
    od::parser parser_;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0, len_ = 0;
    bool escapes_ = true;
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
