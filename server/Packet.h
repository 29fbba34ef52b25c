#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <span>
#include <string_view>
#include <vector>

class QSqlQuery;

namespace ctb::server {

// A data packet written straight into the answer's text, row by row:
//   {"fields":[{"name":"CDLOTE","type":"text","size":20},...],"rows":[[...],...]}
// A packet may hold a million rows: the cells are written through a pointer into room made
// ahead in `out`, with no allocation per cell. `out` holds exactly the text written so far
// once the writer is finished or gone.
struct FieldSpec {
    const char* name;
    const char* type;  // "text", "date", "number", "boolean"
    int size = 0;      // text width
};

namespace packet {
// Writes the JSON string literal of utf8 (quotes included) at p, which has room for
// 6 * n + 2 bytes; returns the end. The same text as ctb::appendJsonString.
char* writeString(char* p, const char* s, size_t n);
// The shortest decimal text of an amount in cents ("150.25", "-0.5", "13") at p, which has
// room for 24 bytes; returns the end. The same text as money::appendJson.
char* writeCents(char* p, int64_t cents);
char* writeInteger(char* p, int64_t v);  // room for 20 bytes
}  // namespace packet

class PacketWriter {
public:
    PacketWriter(std::string& out, std::initializer_list<FieldSpec> fields)
        : PacketWriter(out, std::span<const FieldSpec>(fields.begin(), fields.size())) {}
    PacketWriter(std::string& out, std::span<const FieldSpec> fields);
    ~PacketWriter();
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    void beginRow() {
        char* p = room(2);
        if (rows_++ > 0) *p++ = ',';
        *p++ = '[';
        used_ = size_t(p - out_.data());
        firstInRow_ = true;
    }
    void text(const QString& value);     // empty text as ""
    void textOrNull(const QVariant& v);  // SQL NULL as null
    void utf8(std::string_view value) { utf8(value.data(), value.size()); }
    void utf8(const char* s, size_t n) {
        char* p = room(6 * n + 3);
        if (!firstInRow_) *p++ = ',';
        firstInRow_ = false;
        used_ = size_t(packet::writeString(p, s, n) - out_.data());
    }
    void date(const QVariant& v);   // "YYYY-MM-DD" or null
    void cents(const QVariant& v);  // integer cents as an amount, or null
    void integer(const QVariant& v);
    void centsValue(int64_t c) {
        char* p = room(26);
        if (!firstInRow_) *p++ = ',';
        firstInRow_ = false;
        used_ = size_t(packet::writeCents(p, c) - out_.data());
    }
    void integerValue(int64_t v) {
        char* p = room(22);
        if (!firstInRow_) *p++ = ',';
        firstInRow_ = false;
        used_ = size_t(packet::writeInteger(p, v) - out_.data());
    }
    void dateUtf8(std::string_view yyyyMmDd) { dateUtf8(yyyyMmDd.data(), yyyyMmDd.size()); }
    void dateUtf8(const char* s, size_t n) {  // the first 10 bytes; empty as null
        if (n == 0) return null();
        if (n > 10) n = 10;
        char* p = room(n + 3);
        if (!firstInRow_) *p++ = ',';
        firstInRow_ = false;
        *p++ = '"';
        std::memcpy(p, s, n);
        p += n;
        *p++ = '"';
        used_ = size_t(p - out_.data());
    }
    void null() {
        char* p = room(5);
        if (!firstInRow_) *p++ = ',';
        firstInRow_ = false;
        std::memcpy(p, "null", 4);
        used_ = size_t(p + 4 - out_.data());
    }
    void endRow() {
        *room(1) = ']';
        ++used_;
    }
    void finish();

    // For a packet sent in parts: the text written since the start or the last restart(),
    // and starting again at the beginning of `out`, whose room is kept.
    std::string_view written() const { return {out_.data(), used_}; }
    void restart() { used_ = 0; }

private:
    // Where n more bytes may be written; used_ moves past what was written.
    char* room(size_t n) {
        if (out_.size() - used_ < n) grow(n);
        return out_.data() + used_;
    }
    void grow(size_t n);
    void append(std::string_view s);

    std::string& out_;
    size_t used_;
    size_t rows_ = 0;
    bool firstInRow_ = true;
    bool finished_ = false;
};

// The rows of an executed query of one text column, as a packet of that one field; the query is
// finished.
std::string textColumnPacket(QSqlQuery& q, const FieldSpec& field);

}  // namespace ctb::server
