#pragma once
#include <initializer_list>
#include <optional>
#include <string_view>
#include <memory>
#include <vector>

#include "server/Tables.h"

namespace ctb::server {

class Connection;

// Rows appended to one table over the engine's own client library, inside the connection's open
// transaction: PostgreSQL's COPY, prepared SQLite inserts of many rows each. For loads of
// hundreds of thousands of rows, where a statement per row through QtSql is most of the cost.
// Cells come in the order of `columns`, already checked; a null takes the column's default as
// rows::insert gives it. Rows may wait until finish(). Nothing is checked here: a refused row
// fails add() or finish() with the engine's DatabaseError, without saying which row it was.
class BulkInsert {
public:
    // What an empty text becomes: null (a file's empty field), or kept as the empty text (as a
    // single row's insert stores it).
    enum class EmptyText { Null, Kept };
    BulkInsert(Connection& c, const Table& t, std::vector<const Column*> columns, EmptyText empty = EmptyText::Null);
    ~BulkInsert();
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    void add(const std::vector<Cell>& cells);
    void add(std::vector<Cell>&& cells);  // the row kept as it is, not copied
    // The row read where it lies, which the caller keeps unchanged until finish() returns.
    void addHeld(const std::vector<Cell>& cells);
    // A row the caller built from its own bytes: no cell null, texts in UTF-8 stored as they
    // are (no default, no empty-text rule), an amount in cents as add() takes it. Spares a
    // QString per text for rows by the hundred thousand.
    struct Value {
        std::string_view text;  // used when integer is unset
        std::optional<int64_t> integer;
    };
    void addRow(std::initializer_list<Value> values);
    // Ends the load; the object takes rows again afterwards.
    void finish();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ctb::server
