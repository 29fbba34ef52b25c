#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "server/Errors.h"

struct sqlite3;
struct pg_conn;

namespace ctb::server {

class Connection;

// A read over the engine's own client library on the connection's handle, inside whatever
// transaction the connection has open. For reads of hundreds of thousands of rows, where
// QtSql's QVariant per cell is most of the cost. Parameters are texts, bound by position
// (?1, ?2 in the SQL on both engines); cells are read as UTF-8 views valid until next().
// Streamed, a PostgreSQL read hands out its rows as they arrive instead of after the last one,
// so the caller's work on a row overlaps the engine's sending of the next ones; the read
// must be the whole statement (a SELECT), and the connection serves nothing else until the
// query is destroyed. On SQLite the rows are always read one by one.
class RawQuery {
public:
    enum class Mode { Whole, Streamed };
    RawQuery(Connection& c, const QString& sql, const std::vector<QString>& params, Mode mode = Mode::Whole);
    ~RawQuery();
    RawQuery(const RawQuery&) = delete;
    RawQuery& operator=(const RawQuery&) = delete;

    bool next();
    bool isNull(int column) const;
    std::string_view text(int column) const;  // empty for null
    // The text of a cell, none for null: one look at the cell where isNull and text take two.
    std::optional<std::string_view> field(int column) const;
    int64_t integer(int column) const;  // 0 for null
    // An amount column in cents (INTEGER cents on SQLite, NUMERIC text on PostgreSQL); none
    // when the stored value is null or no amount.
    std::optional<int64_t> cents(int column) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class PacketWriter;
class ResultShape;
// Every row left in q, which selects the shape's storedSelectList(), into the packet, each cell
// by its field's kind: texts as they are, an amount in cents (a stored value not in cents is an
// error), a count as an integer, a date as the first ten characters of its "YYYY-MM-DD" text;
// an empty cell as null.
void writeRows(RawQuery& q, PacketWriter& p, const ResultShape& shape);
// The same for the current row alone (a date not in that form is an error).
void writeRow(const RawQuery& q, PacketWriter& p, const ResultShape& shape);

// The name under which other connections may read in the snapshot of c's open transaction
// (PostgreSQL); empty on SQLite, where none is exported.
QString exportedSnapshot(Connection& c);

class Transaction;
// A new connection to c's database for the calling thread, in a read transaction of its own that
// reads in `snapshot` (exportedSnapshot's name; empty, SQLite's: the last committed state).
class SnapshotReader {
public:
    SnapshotReader(const Connection& c, const QString& snapshot);
    ~SnapshotReader();
    SnapshotReader(const SnapshotReader&) = delete;
    SnapshotReader& operator=(const SnapshotReader&) = delete;
    Connection& connection() { return *c_; }
    void commit();

private:
    std::unique_ptr<Connection> c_;
    std::unique_ptr<Transaction> tx_;
};

// For readers that step SQLite's statements themselves: the connection's handle, and the
// failure of its last call as a DatabaseError (busy and locked are retryable).
sqlite3* sqliteHandle(Connection& c);
[[noreturn]] void throwSqliteError(sqlite3* db);
// The same for PostgreSQL: the handle, and a failure classified by its SQLSTATE (null: none).
pg_conn* postgresHandle(Connection& c);
DbErrorClass postgresErrorClass(const char* sqlState);

}  // namespace ctb::server
