/*
 * Turns rows into the engine's bulk form and sends them over the raw client handle. BulkInsert
 * picks one of two implementations when it is constructed and forwards its calls to it. The SQLite
 * one collects rows and runs a many-row INSERT whenever a statement's worth is waiting; the
 * PostgreSQL one builds COPY text in memory and sends it in finish(). A load has to end with
 * finish(), because neither destructor writes the rows still waiting.
 */
#include "server/BulkInsert.h"

#include <QStringList>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "server/Database.h"
#include "server/Errors.h"
#include "server/Money.h"
#include "server/RawQuery.h"

namespace ctb::server {

struct BulkInsert::Impl {
    virtual ~Impl() = default;
    virtual void add(const std::vector<Cell>& cells) = 0;
    // The cast picks the const overload; without it this one would call itself.
    virtual void add(std::vector<Cell>&& cells) { add(static_cast<const std::vector<Cell>&>(cells)); }
    // Fits an implementation that has read the row by the time add() returns; one that keeps
    // pointers to rows overrides it.
    virtual void addHeld(const std::vector<Cell>& cells) { add(cells); }
    virtual void addRow(std::initializer_list<BulkInsert::Value> values) = 0;
    virtual void finish() = 0;
    std::vector<const Column*> columns;
    bool emptyIsNull = true;
    bool isNull(const Cell& v) const {
        return v.isNull() || (emptyIsNull && v.kind == Cell::Kind::Text && v.text.isEmpty());
    }
};

namespace {

// The order of the names is the order in which cells are bound or written, so both must walk
// `columns` the same way.
QString columnList(const std::vector<const Column*>& columns) {
    QStringList names;
    for (const Column* c : columns) names << c->name;
    return names.join(QStringLiteral(", "));
}

// Rows go in by statements of many rows each: a statement per row costs SQLite about three
// times the work of the rows themselves.
class SqliteBulk final : public BulkInsert::Impl {
public:
    SqliteBulk(sqlite3* db, const Table& t) : db_(db), t_(t) {}
    ~SqliteBulk() override {
        // SQLite does not fully close a connection that still has prepared statements, so the
        // cached ones end here.
        for (auto& [n, st] : statements_) sqlite3_finalize(st);
    }

    void add(const std::vector<Cell>& cells) override {
        // pending_ keeps pointers, so the copy needs an address that stays put: push_back on a
        // deque does not move the elements already there, as a vector's may.
        kept_.push_back(cells);
        addHeld(kept_.back());
    }
    void add(std::vector<Cell>&& cells) override {
        kept_.push_back(std::move(cells));
        addHeld(kept_.back());
    }
    void addHeld(const std::vector<Cell>& cells) override {
        // Rows given as cells and rows given by addRow() wait in separate places; writing the
        // other kind first keeps the order in which they were added.
        if (!raw_.empty()) finishRaw();
        pending_.push_back(&cells);
        // An error raised here may concern rows added earlier. With 10 columns a statement takes
        // 500 rows (the cap, below 8000 / 10 = 800); with 40 columns it takes 200.
        if (pending_.size() >= rowsPerStatement()) finish();
    }
    void addRow(std::initializer_list<BulkInsert::Value> values) override {
        if (!pending_.empty()) finish();
        for (const BulkInsert::Value& v : values) {
            if (v.integer) {
                // The integer travels in the size field and is cast back when bound: with a 64-bit
                // size_t, -5 is held as 2^64 - 5 and comes back as -5.
                raw_.push_back({size_t(-1), size_t(*v.integer)});
            } else {
                // An offset, not a pointer: bytes_ may move as it grows, and addresses are taken
                // in finishRaw(), when nothing more is appended.
                raw_.push_back({bytes_.size(), v.text.size()});
                bytes_.append(v.text);
            }
        }
        if (raw_.size() / columns.size() >= rowsPerStatement()) finish();
    }

    void finish() override {
        if (!raw_.empty()) finishRaw();
        if (pending_.empty()) return;
        sqlite3_stmt* st = statement(pending_.size());
        // The texts' UTF-8 is written in one buffer, bound where it lies until the step is done;
        // the rows are not read again, whatever the step does.
        try {
            bindPending(st);
        } catch (...) {
            // A partly bound statement already points into utf8_, so its bindings go together with
            // the rows.
            forgetPending(st);
            throw;
        }
        // Null leaves the bindings in place: the step still needs them, and stepOnce() clears them
        // afterwards.
        forgetPending(nullptr);
        stepOnce(st);
    }

private:
    void finishRaw() {
        sqlite3_stmt* st = statement(raw_.size() / columns.size());
        // SQLite numbers parameters from 1.
        int at = 1, rc = SQLITE_OK;
        for (const Raw& r : raw_) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying the text, so bytes_ must
            // not change until the step is over.
            rc = r.at == size_t(-1) ? sqlite3_bind_int64(st, at++, int64_t(r.size))
                                    : sqlite3_bind_text(st, at++, bytes_.data() + r.at, int(r.size), SQLITE_STATIC);
            // Stops at the first failed bind; stepOnce() then skips the step and throws for it.
            if (rc != SQLITE_OK) break;
        }
        // raw_ is no longer needed once everything is bound, but bytes_ is: it is cleared after
        // the step, on success and on failure.
        raw_.clear();
        try {
            stepOnce(st, rc);
        } catch (...) {
            bytes_.clear();
            throw;
        }
        bytes_.clear();
    }

    // Steps a bound statement (unless binding failed with `rc`), then resets and unbinds it
    // whatever happened: the buffers it was bound to may move before its next use.
    void stepOnce(sqlite3_stmt* st, int rc = SQLITE_OK) {
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        // An INSERT that returns no rows ends in SQLITE_DONE, so any other code is a failure.
        if (rc != SQLITE_DONE) {
            try {
                // Thrown before the cleanup calls touch the connection, so that the error
                // describes the bind or step that failed.
                throwSqliteError(db_);
            } catch (...) {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
                throw;
            }
        }
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }

    // Well inside SQLite's limit of 32,766 parameters a statement.
    size_t rowsPerStatement() const { return std::max<size_t>(1, std::min<size_t>(500, 8000 / columns.size())); }

    void bindPending(sqlite3_stmt* st) {
        size_t room = 0;
        for (const auto* cells : pending_)
            for (const Cell& v : *cells)
                if (v.kind == Cell::Kind::Text) room += 3 * size_t(v.text.size());
        // Resized before the first bind, since a later move would leave bound texts pointing at
        // freed memory. The buffer is not shrunk, so later statements reuse it.
        if (utf8_.size() < room) utf8_.resize(room);
        char* out = utf8_.data();
        int at = 1;
        for (const auto* cells : pending_)
            for (size_t i = 0; i < columns.size(); ++i) bind(st, at++, valueOf(i, (*cells)[i]), out);
    }
    void forgetPending(sqlite3_stmt* bound) {
        // Both go together, because pending_ may point into kept_.
        pending_.clear();
        kept_.clear();
        if (bound) sqlite3_clear_bindings(bound);
    }

    // withDefault() without a copy of the cell: a column's default is made once.
    const Cell& valueOf(size_t column, const Cell& v) {
        const Column& c = *columns[column];
        if (!v.isNull() || c.defaultValue.isEmpty()) return v;
        // Sized on first use, as the columns are not yet known in the constructor.
        if (defaults_.size() != columns.size()) defaults_.resize(columns.size());
        // What one null cell becomes serves for each later null of the same column.
        if (!defaults_[column]) defaults_[column] = withDefault(c, v);
        return *defaults_[column];
    }

    // A text goes at `out`, which moves past it.
    void bind(sqlite3_stmt* st, int at, const Cell& v, char*& out) {
        int rc;
        if (isNull(v)) {
            rc = sqlite3_bind_null(st, at);
        } else if (v.kind == Cell::Kind::Integer) {
            rc = sqlite3_bind_int64(st, at, v.integer);
        } else {
            char* const start = out;
            // The length is passed to the bind, so the texts lie end to end without terminators.
            out = writeUtf8(out, v.text);
            rc = sqlite3_bind_text(st, at, start, int(out - start), SQLITE_STATIC);
        }
        if (rc != SQLITE_OK) throwSqliteError(db_);
    }

    // UTF-16 to UTF-8 at p, which has room for three bytes a unit. A text with a surrogate
    // goes through Qt's own conversion, which settles what a lone one becomes.
    static char* writeUtf8(char* p, const QString& text) {
        const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype n = text.size();
        char* const start = p;
        // A unit below 0x80 takes one byte, one below 0x800 two, others three: 0xE9 becomes C3 A9,
        // and 0x20AC becomes E2 82 AC.
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i];
            if (c < 0x80) {
                *p++ = char(c);
            } else if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c < 0xE000) {
                // The whole text is converted again, so this goes back to `start` and overwrites
                // the bytes already written for it.
                const QByteArray u = text.toUtf8();
                std::memcpy(start, u.constData(), size_t(u.size()));
                return start + u.size();
            } else {
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
            }
        }
        return p;
    }

    sqlite3_stmt* statement(size_t rows) {
        // Cached by row count, since the SQL differs only in its number of tuples: a long load
        // needs the full size and one for the remainder.
        auto it = statements_.find(rows);
        if (it != statements_.end()) return it->second;
        QStringList tuples;
        QStringList params;
        for (size_t i = 0; i < columns.size(); ++i) params << QStringLiteral("?");
        const QString tuple = QLatin1Char('(') + params.join(QStringLiteral(", ")) + QLatin1Char(')');
        for (size_t r = 0; r < rows; ++r) tuples << tuple;
        // Two columns and three rows give VALUES (?, ?), (?, ?), (?, ?), with parameters 1 to 6
        // running row by row, the order in which the cells are bound.
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                   .arg(t_.name, columnList(columns), tuples.join(QStringLiteral(", ")))
                                   .toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) throwSqliteError(db_);
        // Blocks end in odd sizes only when a refused one is written again in halves.
        if (statements_.size() >= 8) {
            // None of the cached statements is in use here: stepOnce() resets each after its step,
            // and the new one is not in the map yet.
            for (auto& [n, old] : statements_) sqlite3_finalize(old);
            statements_.clear();
        }
        statements_.emplace(rows, st);
        return st;
    }

    sqlite3* db_;
    // Held by reference: the table must outlive this object.
    const Table& t_;
    std::vector<const std::vector<Cell>*> pending_;  // the caller's rows or kept_'s
    std::deque<std::vector<Cell>> kept_;             // copies of rows added without being held
    // Rows of addRow: an integer (at == -1, the value in size) or a text in bytes_.
    struct Raw {
        size_t at, size;
    };
    std::vector<Raw> raw_;
    // The texts of the waiting addRow() rows, end to end in UTF-8.
    std::string bytes_;
    std::map<size_t, sqlite3_stmt*> statements_;
    std::vector<std::optional<Cell>> defaults_;  // by column, made when first wanted
    std::string utf8_;
};

// COPY in text format: a row per line, cells apart by tabs, \N for null, and backslash, tab,
// newline and carriage return escaped in texts.
class PostgresBulk final : public BulkInsert::Impl {
public:
    PostgresBulk(PGconn* conn, const Table& t) : conn_(conn), t_(t) {}
    ~PostgresBulk() override {
        if (!copying_) return;
        // A non-null message makes the server fail the COPY, and libpq takes no new command until
        // the results are read to the end.
        PQputCopyEnd(conn_, "abandoned");
        while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    }

    // The rows wait in the buffer until finish(): while a COPY is open the connection runs no
    // other statement, and the caller may read between two rows.
    using Impl::add;
    void add(const std::vector<Cell>& cells) override {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) buf_.push_back('\t');
            const Column& col = *columns[i];
            const Cell v = withDefault(col, cells[i]);
            if (isNull(v)) {
                buf_ += "\\N";
            } else if (v.kind == Cell::Kind::Integer) {
                // The COPY text carries an amount as money::appendJson formats it, while the
                // SQLite side binds the same integer unchanged.
                if (col.kind == ColumnKind::Money) money::appendJson(buf_, v.integer);
                else buf_ += std::to_string(v.integer);
            } else {
                const QByteArray u = v.text.toUtf8();
                // A text that is itself \N goes out as \\N, so it cannot be taken for the null
                // marker.
                appendEscaped(std::string_view(u.constData(), size_t(u.size())));
            }
        }
        buf_.push_back('\n');
    }
    void addRow(std::initializer_list<BulkInsert::Value> values) override {
        size_t i = 0;
        for (const BulkInsert::Value& v : values) {
            if (i) buf_.push_back('\t');
            // Indexing columns by i relies on BulkInsert::addRow() having checked the width.
            if (v.integer && columns[i]->kind == ColumnKind::Money) {
                money::appendJson(buf_, *v.integer);
            } else if (v.integer) {
                // The longest int64_t takes 20 characters with its sign, so to_chars() cannot run
                // out of room.
                char digits[24];
                const auto r = std::to_chars(digits, digits + sizeof digits, *v.integer);
                buf_.append(digits, r.ptr);
            } else {
                appendEscaped(v.text);
            }
            ++i;
        }
        buf_.push_back('\n');
    }

    void finish() override {
        // Without rows no COPY is opened at all.
        if (buf_.empty()) return;
        start();
        put();
        copying_ = false;
        if (PQputCopyEnd(conn_, nullptr) != 1) failConnection();
        PGresult* r = PQgetResult(conn_);
        // A null result counts as a fatal error for PQresultStatus(), so it also ends in the throw
        // below.
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // The class and message are taken before PQclear(), which frees the strings they are read
        // from.
        const DbErrorClass cls = postgresErrorClass(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr);
        const QString why = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        PQclear(r);
        while ((r = PQgetResult(conn_))) PQclear(r);
        // Thrown only after the results are drained, so the connection can take the caller's next
        // statement, such as a rollback to a savepoint.
        if (!ok) throw DatabaseError(cls, why);
    }

private:
    void start() {
        const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(t_.name, columnList(columns)).toUtf8();
        PGresult* r = PQexec(conn_, sql.constData());
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        const DbErrorClass cls = postgresErrorClass(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr);
        const QString why = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        PQclear(r);
        if (!ok) {
            while ((r = PQgetResult(conn_))) PQclear(r);
            throw DatabaseError(cls, why);
        }
        copying_ = true;
    }
    void put() {
        // A return of 1 means the data was queued, not that the rows were accepted: a refused row
        // shows in the result finish() reads.
        const bool sent = PQputCopyData(conn_, buf_.data(), int(buf_.size())) == 1;
        // Emptied whether or not the data was sent, so these rows do not go out again with later
        // ones.
        buf_.clear();
        if (!sent) failConnection();
    }
    [[noreturn]] void failConnection() {
        copying_ = false;
        // Read before the results are drained, as later libpq calls may replace the message.
        const QString why = QString::fromUtf8(PQerrorMessage(conn_));
        while (PGresult* r = PQgetResult(conn_)) PQclear(r);
        throw DatabaseError(DbErrorClass::Connection, why);
    }
    void appendEscaped(std::string_view u) {
        // Going byte by byte cannot split a character: in UTF-8 the bytes of a multi-byte
        // character are all 0x80 or above.
        for (const char ch : u) {
            switch (ch) {
            case '\\':
                buf_ += "\\\\";
                break;
            case '\t':
                buf_ += "\\t";
                break;
            case '\n':
                buf_ += "\\n";
                break;
            case '\r':
                buf_ += "\\r";
                break;
            default:
                buf_.push_back(ch);
            }
        }
    }

    PGconn* conn_;
    const Table& t_;
    bool copying_ = false;
    std::string buf_;
};

}  // namespace

BulkInsert::BulkInsert(Connection& c, const Table& t, std::vector<const Column*> columns, EmptyText empty) {
    if (c.dialect().engine() == Engine::Sqlite) impl_ = std::make_unique<SqliteBulk>(sqliteHandle(c), t);
    else impl_ = std::make_unique<PostgresBulk>(postgresHandle(c), t);
    // Set after construction, so an implementation's constructor must not use columns.
    impl_->columns = std::move(columns);
    impl_->emptyIsNull = empty == EmptyText::Null;
}

// Defined where Impl is complete, which unique_ptr needs to delete it.
BulkInsert::~BulkInsert() = default;

void BulkInsert::add(const std::vector<Cell>& cells) { impl_->add(cells); }
void BulkInsert::add(std::vector<Cell>&& cells) { impl_->add(std::move(cells)); }
void BulkInsert::addHeld(const std::vector<Cell>& cells) { impl_->addHeld(cells); }
void BulkInsert::addRow(std::initializer_list<Value> values) {
    // Both implementations count on this width: one divides the waiting values by the column count
    // to get rows, the other indexes the columns.
    if (values.size() != impl_->columns.size()) throw std::logic_error("a bulk row of another width than its columns");
    impl_->addRow(values);
}
void BulkInsert::finish() { impl_->finish(); }

}  // namespace ctb::server
