/*
 * Builds the JSON text of a packet by writing bytes through a raw pointer into a string kept
 * larger than its content. The constructor writes the field list and opens the row array; each
 * cell call takes room for its worst case, writes, and moves used_ past what it wrote. Bytes past
 * used_ mean nothing until finish() closes the JSON and cuts the string to length. Cells belong
 * between beginRow() and endRow(), since the commas depend on the state those calls keep.
 */
#include "server/Packet.h"

#include <QSqlQuery>

#include <algorithm>
#include <array>

namespace ctb::server {

namespace packet {
namespace {

// Indexed by byte value. Bytes from 0x80 up stay false, so UTF-8 sequences are copied unchanged.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[size_t(c)] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Whether any of the 8 bytes is below 0x20, a quote or a backslash.
inline bool anyEscaped(uint64_t x) {
    // Subtracting 1 sets the high bit of a zero byte, and ~v drops bytes whose high bit was
    // already set. A borrow can mark the byte above a zero one by mistake, but then the answer is
    // true anyway.
    const auto zeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const uint64_t below = (x - kOnes * 0x20) & ~x & kHighs;
    return (below | zeroByte(x ^ (kOnes * '"')) | zeroByte(x ^ (kOnes * '\\'))) != 0;
}

// Writes at most 6 bytes, which is where the callers' 6 * n comes from.
inline char* escape(char* p, unsigned char c) {
    static const char hex[] = "0123456789abcdef";
    *p++ = '\\';
    switch (c) {
    case '"':
        *p++ = '"';
        break;
    case '\\':
        *p++ = '\\';
        break;
    case '\n':
        *p++ = 'n';
        break;
    case '\r':
        *p++ = 'r';
        break;
    case '\t':
        *p++ = 't';
        break;
    case '\b':
        *p++ = 'b';
        break;
    case '\f':
        *p++ = 'f';
        break;
    default:
        std::memcpy(p, "u00", 3);
        p[3] = hex[c >> 4];
        p[4] = hex[c & 15];
        p += 5;
    }
    return p;
}

// Digits come out lowest first and are copied back reversed. The largest uint64_t has 20 digits,
// and the do loop makes 0 write "0".
inline char* writeUnsigned(char* p, uint64_t v) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// Adding 1 before negating keeps the lowest int64_t from overflowing; the 1 is given back in
// unsigned arithmetic.
inline uint64_t magnitude(int64_t v) { return v < 0 ? uint64_t(-(v + 1)) + 1 : uint64_t(v); }

}  // namespace

char* writeString(char* p, const char* s, size_t n) {
    *p++ = '"';
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        // Skips plain text 8 bytes at a time. It stops at the word holding an escape, or with
        // under 8 bytes left, and the byte loop below finds the exact place.
        for (uint64_t x; j + 8 <= n; j += 8) {
            std::memcpy(&x, s + j, 8);
            if (anyEscaped(x)) break;
        }
        while (j < n && !kEscaped[static_cast<unsigned char>(s[j])]) ++j;
        std::memcpy(p, s + i, j - i);
        p += j - i;
        if (j == n) break;
        p = escape(p, static_cast<unsigned char>(s[j]));
        i = j + 1;
    }
    *p++ = '"';
    return p;
}

// The sign is written apart because -50 / 100 would lose it: 50 gives "0", then ".5", so "-0.5".
// 1300 gives "13" and 5 gives "0.05".
char* writeCents(char* p, int64_t cents) {
    const uint64_t a = magnitude(cents);
    if (cents < 0) *p++ = '-';
    p = writeUnsigned(p, a / 100);
    const unsigned frac = unsigned(a % 100);
    if (frac != 0) {
        *p++ = '.';
        *p++ = char('0' + frac / 10);
        if (frac % 10 != 0) *p++ = char('0' + frac % 10);
    }
    return p;
}

char* writeInteger(char* p, int64_t v) {
    if (v < 0) *p++ = '-';
    return writeUnsigned(p, magnitude(v));
}

}  // namespace packet

namespace {

// UTF-16 to a JSON string literal in UTF-8, at p with room for 6 * n + 2 bytes. A lone
// surrogate, which no database text holds, becomes U+FFFD.
char* writeString16(char* p, const QChar* text, qsizetype n) {
    const char16_t* s = reinterpret_cast<const char16_t*>(text);
    *p++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            if (packet::kEscaped[c]) p = packet::escape(p, static_cast<unsigned char>(c));
            else *p++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c < 0xE000) {
            if (c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
                // Joins a surrogate pair and consumes its second half: D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = 0x1F600, written as four bytes.
                c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
                *p++ = char(0xF0 | (c >> 18));
                *p++ = char(0x80 | ((c >> 12) & 0x3F));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
                continue;
            }
            c = 0xFFFD;
        }
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    *p++ = '"';
    return p;
}

}  // namespace

// Text already in `out` stays in front of the packet. Names and types are copied without escaping,
// so they must need none.
PacketWriter::PacketWriter(std::string& out, std::span<const FieldSpec> fields) : out_(out), used_(out.size()) {
    append("{\"fields\":[");
    bool first = true;
    for (const auto& f : fields) {
        if (!first) append(",");
        first = false;
        append("{\"name\":\"");
        append(f.name);
        append("\",\"type\":\"");
        append(f.type);
        append("\"");
        if (f.size > 0) {
            append(",\"size\":");
            append(std::to_string(f.size));
        }
        append("}");
    }
    append("],\"rows\":[");
}

PacketWriter::~PacketWriter() {
    if (!finished_) out_.resize(used_);
}

// Room is made in two steps: capacity grows fourfold, which costs a copy of what was written
// (fresh pages are only address space until written); the text's size then grows a megabyte
// at a time, so that the zero fill touches only pages about to be written.
void PacketWriter::grow(size_t n) {
    const size_t need = used_ + n;
    if (need > out_.capacity()) {
        out_.resize(used_);  // what lies past used_ is scratch: not worth copying
        out_.reserve(std::max(need, out_.capacity() * 4));
    }
    // Staying within the capacity keeps this resize from reallocating; `need` wins when one cell
    // is larger than a megabyte.
    out_.resize(std::min(out_.capacity(), std::max(need, used_ + (size_t(1) << 20))));
}

void PacketWriter::append(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
}

void PacketWriter::text(const QString& value) {
    // Six bytes for each UTF-16 unit at worst, two quotes and a comma.
    char* p = room(6 * size_t(value.size()) + 3);
    if (!firstInRow_) *p++ = ',';
    firstInRow_ = false;
    used_ = size_t(writeString16(p, value.constData(), value.size()) - out_.data());
}

void PacketWriter::textOrNull(const QVariant& v) {
    if (v.isNull()) return null();
    if (v.typeId() == QMetaType::QString) return text(*static_cast<const QString*>(v.constData()));
    text(v.toString());
}

void PacketWriter::date(const QVariant& v) {
    if (v.isNull()) return null();
    const QString s = v.toString();
    if (s.isEmpty()) return null();
    text(s.left(10));
}

void PacketWriter::cents(const QVariant& v) {
    if (v.isNull()) return null();
    centsValue(v.toLongLong());
}

void PacketWriter::integer(const QVariant& v) {
    if (v.isNull()) return null();
    integerValue(v.toLongLong());
}

// Call it once, after the last endRow(). From then on the destructor leaves the string alone, so
// textColumnPacket can return it while the writer still exists.
void PacketWriter::finish() {
    append("]}");
    out_.resize(used_);
    finished_ = true;
}

std::string textColumnPacket(QSqlQuery& q, const FieldSpec& field) {
    std::string out;
    PacketWriter p(out, {field});
    while (q.next()) {
        p.beginRow();
        p.textOrNull(q.value(0));
        p.endRow();
    }
    q.finish();
    p.finish();
    return out;
}

}  // namespace ctb::server
