#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ctb::server {

// A data packet written straight into the answer's text, row by row:
//   {"fields":[{"name":"CDLOTE","type":"text","size":20},...],"rows":[[...],...]}
struct FieldSpec {
    const char* name;
    const char* type;  // "text", "date", "number", "boolean"
    int size = 0;      // text width
};

class PacketWriter {
public:
    PacketWriter(std::string& out, std::initializer_list<FieldSpec> fields);
    void beginRow();
    void text(const QString& value);          // empty text as ""
    void textOrNull(const QVariant& v);       // SQL NULL as null
    void utf8(std::string_view value);
    void date(const QVariant& v);             // "YYYY-MM-DD" or null
    void cents(const QVariant& v);            // integer cents as an amount, or null
    void integer(const QVariant& v);
    void centsValue(int64_t cents);
    void dateUtf8(std::string_view yyyyMmDd);
    void null();
    void endRow();
    void finish();
    size_t rows() const { return rows_; }

private:
    void separate();
    std::string& out_;
    size_t rows_ = 0;
    bool firstInRow_ = true;
};

}  // namespace ctb::server
