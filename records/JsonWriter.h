#pragma once
#include <QString>
#include <string>
#include <string_view>

namespace ctb {

class Value;

// Streaming JSON text writer: the caller keeps the structure; commas are placed here.
//   JsonWriter w; w.beginObject(); w.key("fields"); w.beginArray(); ... w.endObject();
class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(std::string_view utf8);
    void string(const QString& text);
    void number(double value);  // shortest form that reads back exactly
    void boolean(bool value);
    void null();
    void value(const Value& v);       // dates as "YYYY-MM-DD", null as null
    void raw(std::string_view json);  // an already written JSON value

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(size_t n) { out_.reserve(n); }

private:
    void separate();
    std::string out_;
    bool first_ = true;  // nothing written yet at the current nesting level
    bool afterKey_ = false;
};

// Appends the JSON string literal of utf8 (quotes included) to out.
void appendJsonString(std::string& out, std::string_view utf8);

}  // namespace ctb
