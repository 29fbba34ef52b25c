#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ctb::server {

enum class ColumnKind { Text, Date, Money, Integer };

struct Column {
    QString name;
    ColumnKind kind = ColumnKind::Text;
    int width = 0;  // characters, for text
    bool key = false;
    QString defaultValue;  // what a null becomes on a NOT NULL column ("D", "0"); empty: none
    bool loaded = true;    // false: not in the window's record set (another tool sets it)
};

// A table the change packets and the import may write.
struct Table {
    QString name;
    std::vector<Column> columns;                            // keys first, in key order
    std::vector<QString> derived;                           // fields packets may carry that are read from other tables
    const Column* column(const QString& name) const;        // case-insensitive
    const Column* columnUtf8(std::string_view name) const;  // the same, for a name as the packet has it
    bool isDerived(const QString& name) const;
    std::vector<const Column*> allColumns() const;  // in table order
};

const std::vector<Table>& writableTables();
const Table* findTable(const QString& name);  // case-insensitive

// One field value on its way to or from SQL: text for text and dates ("YYYY-MM-DD"),
// integer for amounts (cents) and counts.
struct Cell {
    enum class Kind { Null, Text, Integer } kind = Kind::Null;
    QString text;
    int64_t integer = 0;

    static Cell null() { return {}; }
    static Cell ofText(const QString& t) { return {Kind::Text, t, 0}; }
    static Cell ofInteger(int64_t i) { return {Kind::Integer, {}, i}; }
    bool isNull() const { return kind == Kind::Null; }
    // Null and the empty text are the same value: record sets do not tell them apart.
    bool sameAs(const Cell& o) const;
    QVariant bindValue(ColumnKind kind) const;
    QString display() const;
};

// Reads column c of the current row of a query whose select list was built by selectList().
Cell readCell(const QVariant& v, ColumnKind kind);

// Validates a text value for column c: width, date form, amount with at most two decimals.
// Returns the cell or throws Refusal with the field's name.
Cell textToCell(const Column& c, const QString& text);

// A null on a column with a default means the default: record sets send null for a field
// nobody filled, and the import for an empty one.
Cell withDefault(const Column& c, const Cell& v);

int characterCount(const QString& text);

}  // namespace ctb::server
