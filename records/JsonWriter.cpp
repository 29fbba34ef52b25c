/*
 * Builds JSON text in one growing string. Values and opening brackets pass through separate(),
 * which decides from two flags whether a comma is due. Nesting isn't recorded, so callers must
 * pair the begin and end calls and put key() before each value inside an object.
 */
#include "JsonWriter.h"
#include <charconv>
#include <cmath>
#include "Value.h"

namespace ctb {

// Copies plain stretches in one append and stops at characters that need an escape. For a"b the
// quote at i = 1 flushes a, sets start to 2 and adds the escape; the append after the loop adds b.
void appendJsonString(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass the test below instead of turning
        // negative where char is signed.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    out.append(s.data() + start, s.size() - start);
    out.push_back('"');
}

void JsonWriter::separate() {
    // key() has already placed the comma for the pair, so its value takes none.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_) out_.push_back(',');
    first_ = false;
}

void JsonWriter::beginObject() {
    separate();
    out_.push_back('{');
    first_ = true;
}
void JsonWriter::endObject() {
    out_.push_back('}');
    // The closed object counts as an element of its parent: in [{},1] the 1 gets its comma.
    first_ = false;
}
void JsonWriter::beginArray() {
    separate();
    out_.push_back('[');
    first_ = true;
}
void JsonWriter::endArray() {
    out_.push_back(']');
    first_ = false;
}
void JsonWriter::key(std::string_view name) {
    separate();
    appendJsonString(out_, name);
    out_.push_back(':');
    afterKey_ = true;
}
void JsonWriter::string(std::string_view utf8) {
    separate();
    appendJsonString(out_, utf8);
}
void JsonWriter::string(const QString& text) {
    const QByteArray u = text.toUtf8();
    string(std::string_view(u.constData(), size_t(u.size())));
}
void JsonWriter::number(double v) {
    separate();
    if (!std::isfinite(v)) {  // JSON has no form for these
        out_ += "null";
        return;
    }
    if (v == 0) v = 0;  // -0 reads back as 0 anyway
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}
void JsonWriter::boolean(bool v) {
    separate();
    out_ += v ? "true" : "false";
}
void JsonWriter::null() {
    separate();
    out_ += "null";
}
// Each branch calls separate() itself; another call here would add a stray comma.
void JsonWriter::value(const Value& v) {
    if (v.isNull()) null();
    else if (v.isNumber()) number(v.toNumber());
    else if (v.isBool()) boolean(v.toBool());
    else string(v.toText());  // text as is, dates as YYYY-MM-DD
}
void JsonWriter::raw(std::string_view json) {
    separate();
    out_.append(json);
}

}  // namespace ctb
