/*
 * Runs SQL directly through the SQLite and libpq C interfaces, on the handle that Qt's driver
 * already holds, and gives out cells as views rather than as QVariants. RawQuery chooses one of
 * three implementations by engine and mode, and forwards its calls to it. next() must return true
 * before a cell is read, and a view must not be used past the following next(). writeRow() and
 * writeRows() carry the cells into a packet by the kinds of a ResultShape. Failures come out as
 * DatabaseError with a class that tells, among others, what may be retried.
 */
#include "server/RawQuery.h"

#include "server/ResultShapes.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <charconv>
#include <cstring>
#include <string>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "server/Database.h"
#include "server/Errors.h"
#include "server/Money.h"
#include "server/Packet.h"
#include "server/ResultShapes.h"

namespace ctb::server {

// What an engine must supply is next(), isNull() and text(); the other readers are derived from
// the text and are overridden where the engine has something better.
struct RawQuery::Impl {
    virtual ~Impl() = default;
    virtual bool next() = 0;
    virtual bool isNull(int c) const = 0;
    virtual std::string_view text(int c) const = 0;
    virtual int64_t integer(int c) const {
        const std::string_view t = text(c);
        int64_t v = 0;
        // Parsing stops at the first character that is no digit: "42" gives 42, "12.50" gives 12,
        // and empty or unreadable text leaves 0.
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    virtual std::optional<int64_t> cents(int c) const { return money::fromText(text(c)); }
    virtual std::optional<std::string_view> field(int c) const {
        if (isNull(c)) return std::nullopt;
        return text(c);
    }
};

namespace {

// r may be null.
DbErrorClass pgErrorClass(const PGresult* r) {
    return postgresErrorClass(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr);
}

// Rows are computed one at a time by sqlite3_step, so a statement can still fail in next() after
// giving some rows.
class SqliteImpl final : public RawQuery::Impl {
public:
    SqliteImpl(sqlite3* db, const QString& sql, const std::vector<QString>& params) : db_(db) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st_, nullptr) != SQLITE_OK)
            throwSqliteError(db_);
        for (size_t i = 0; i < params.size(); ++i) {
            const QByteArray u = params[i].toUtf8();
            // SQLite numbers parameters from 1, so params[0] is ?1. SQLITE_TRANSIENT makes it copy
            // the bytes, which is needed because `u` is gone at the end of each turn.
            if (sqlite3_bind_text(st_, int(i + 1), u.constData(), int(u.size()), SQLITE_TRANSIENT) != SQLITE_OK)
                throwSqliteError(db_);
        }
    }
    ~SqliteImpl() override { sqlite3_finalize(st_); }

    bool next() override {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throwSqliteError(db_);
        return false;
    }
    bool isNull(int c) const override { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    int64_t integer(int c) const override { return sqlite3_column_int64(st_, c); }
    std::optional<int64_t> cents(int c) const override {
        // Amounts are expected as whole cents here, 15025 for 150.25. A cell of another storage
        // class gives no amount instead of a converted one, and writeRow() turns that into an
        // error.
        if (sqlite3_column_type(st_, c) != SQLITE_INTEGER) return std::nullopt;
        return sqlite3_column_int64(st_, c);
    }
    std::string_view text(int c) const override {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
        // The text is fetched before its length: sqlite3_column_text may convert the cell, and
        // sqlite3_column_bytes then counts the converted bytes.
        return t ? std::string_view(t, size_t(sqlite3_column_bytes(st_, c))) : std::string_view();
    }
    // SQLite answers no text for a null cell, and for any cell when out of memory.
    std::optional<std::string_view> field(int c) const override {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
        if (t) return std::string_view(t, size_t(sqlite3_column_bytes(st_, c)));
        if (sqlite3_column_type(st_, c) != SQLITE_NULL) throwSqliteError(db_);
        return std::nullopt;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// The whole result is in memory once the constructor returns, so next() only moves an index and
// cannot fail; a large result is better streamed.
class PostgresImpl final : public RawQuery::Impl {
public:
    PostgresImpl(PGconn* conn, QString sql, const std::vector<QString>& params) {
        // The replacement is purely textual, so a ?1 inside a quoted literal of the statement
        // would be changed as well.
        for (size_t i = params.size(); i > 0; --i)
            sql.replace(QStringLiteral("?%1").arg(i), QStringLiteral("$%1").arg(i));
        // `pointers` refers to the buffers owned by `values`, which must therefore outlive the
        // call to PQexecParams.
        std::vector<QByteArray> values;
        std::vector<const char*> pointers;
        values.reserve(params.size());
        pointers.reserve(params.size());
        for (const QString& p : params) values.push_back(p.toUtf8());
        for (const QByteArray& v : values) pointers.push_back(v.constData());
        const QByteArray text = sql.toUtf8();
        // No parameter types are given, so the server infers them from the statement; the final 0
        // asks for results as text, which integer() and cents() parse.
        res_ =
            PQexecParams(conn, text.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr, nullptr, 0);
        if (PQresultStatus(res_) != PGRES_TUPLES_OK) {
            // Class and message are copied out before PQclear frees them. The result has to be
            // cleared here because the destructor does not run when a constructor throws.
            const DbErrorClass cls = pgErrorClass(res_);
            const QString why = QString::fromUtf8(PQresultErrorMessage(res_));
            PQclear(res_);
            res_ = nullptr;
            throw DatabaseError(cls, why);
        }
        rows_ = PQntuples(res_);
    }
    ~PostgresImpl() override { PQclear(res_); }

    bool next() override { return ++row_ < rows_; }
    bool isNull(int c) const override { return PQgetisnull(res_, row_, c); }
    std::string_view text(int c) const override {
        return {PQgetvalue(res_, row_, c), size_t(PQgetlength(res_, row_, c))};
    }

private:
    PGresult* res_ = nullptr;
    int rows_ = 0;
    // Starts before the first row, so that the first next() lands on row 0.
    int row_ = -1;
};

// Rows through COPY ... TO STDOUT in text format, one line per PQgetCopyData call. COPY takes
// no parameters: they are set as configuration values of the transaction through bound
// parameters and read back in the statement with current_setting.
class PostgresStreamImpl final : public RawQuery::Impl {
public:
    PostgresStreamImpl(PGconn* conn, QString sql, const std::vector<QString>& params) : conn_(conn) {
        if (!params.empty()) {
            QString set = QStringLiteral("SELECT 1");
            std::vector<QByteArray> values;
            for (size_t i = 0; i < params.size(); ++i) {
                // For two parameters this builds SELECT 1, set_config('ctb.raw_param_1', $1,
                // $3::boolean), set_config('ctb.raw_param_2', $2, $3::boolean): the last bound
                // value is the "local" flag shared by all.
                set += QStringLiteral(", set_config('ctb.raw_param_%1', $%2, $%3::boolean)")
                           .arg(i + 1)
                           .arg(i + 1)
                           .arg(params.size() + 1);
                values.push_back(params[i].toUtf8());
            }
            // Local to the transaction when there is one; outside one the value would be gone
            // before the next statement.
            values.push_back(PQtransactionStatus(conn_) == PQTRANS_INTRANS ? QByteArrayLiteral("true")
                                                                           : QByteArrayLiteral("false"));
            std::vector<const char*> pointers;
            pointers.reserve(values.size());
            for (const QByteArray& v : values) pointers.push_back(v.constData());
            const QByteArray text = set.toUtf8();
            PGresult* r = PQexecParams(conn_, text.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr,
                                       nullptr, 0);
            check(r, PGRES_TUPLES_OK);
            PQclear(r);
            // Goes from the highest number down: replacing ?1 first would also hit the start of
            // ?12 and leave a stray 2 behind. current_setting gives text, so the statement must
            // cast where it needs another type.
            for (size_t i = params.size(); i > 0; --i)
                sql.replace(QStringLiteral("?%1").arg(i), QStringLiteral("current_setting('ctb.raw_param_%1')").arg(i));
        }
        // The statement is put in parentheses, so it must be a single query without a closing
        // semicolon.
        const QByteArray text = (QStringLiteral("COPY (") + sql + QStringLiteral(") TO STDOUT")).toUtf8();
        PGresult* r = PQexec(conn_, text.constData());
        check(r, PGRES_COPY_OUT);
        PQclear(r);
        copying_ = true;
    }
    // Results are read until libpq returns null, since it takes no new command before that.
    // Leaving early therefore still costs receiving all the remaining rows.
    ~PostgresStreamImpl() override {
        release();
        if (copying_) {
            // Left before the end: the rest is read and dropped, the connection serves again.
            char* b = nullptr;
            while (PQgetCopyData(conn_, &b, 0) > 0) PQfreemem(b);
        }
        while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    }

    // Frees the previous line first, which ends the views into it. Once the end is reached,
    // further calls keep returning false.
    bool next() override {
        release();
        if (!copying_) return false;
        const int n = PQgetCopyData(conn_, &line_, 0);
        if (n > 0) {
            split(line_, size_t(n));
            return true;
        }
        // Cleared before anything below can throw, so the destructor does not try to read copy
        // data that has ended.
        copying_ = false;
        line_ = nullptr;
        if (n == -2) fail(nullptr);
        PGresult* r = PQgetResult(conn_);
        // -1 only says that the data has ended; whether the COPY succeeded is in this result. An
        // error may thus arrive after many good rows, and they are a full answer only once next()
        // has returned false.
        check(r, PGRES_COMMAND_OK);
        PQclear(r);
        while ((r = PQgetResult(conn_))) PQclear(r);
        return false;
    }
    // A column past the end of the line reads as null, and its text as empty, instead of reaching
    // outside the vectors.
    bool isNull(int c) const override { return size_t(c) >= cells_ || nulls_[size_t(c)]; }
    std::string_view text(int c) const override { return size_t(c) < cells_ ? views_[size_t(c)] : std::string_view(); }

private:
    void release() {
        if (line_) PQfreemem(line_);
        line_ = nullptr;
    }
    // On a match the caller still owns `r` and clears it; otherwise fail() clears it and throws.
    void check(PGresult* r, ExecStatusType want) {
        if (PQresultStatus(r) == want) return;
        fail(r);
    }
    // `r` may be null, when libpq has no result to show: the message then comes from the
    // connection and the class is Other. Pending results are drained before the throw, so the
    // connection can take another command.
    [[noreturn]] void fail(PGresult* r) {
        const DbErrorClass cls = pgErrorClass(r);
        const QString why = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        PQclear(r);
        copying_ = false;
        while (PGresult* more = PQgetResult(conn_)) PQclear(more);
        throw DatabaseError(cls, why);
    }
    void cell(size_t at, const char* b, const char* e) {
        if (at >= views_.size()) {
            views_.resize(at + 1);
            nulls_.resize(at + 1);
            decoded_.resize(at + 1);
        }
        const std::string_view raw(b, size_t(e - b));
        // Without a backslash there is nothing to decode, and the view points straight into the
        // line without a copy.
        if (!std::memchr(b, '\\', raw.size())) {
            nulls_[at] = false;
            views_[at] = raw;
            return;
        }
        // Must be tested before decoding, which would turn \N into a plain N. A text that really
        // holds \N arrives with its backslash doubled and so does not match.
        nulls_[at] = raw == "\\N";
        if (nulls_[at]) {
            views_[at] = {};
            return;
        }
        std::string& out = decoded_[at];
        out.clear();
        auto octal = [](char ch) { return ch >= '0' && ch <= '7'; };
        auto hex = [](char ch) -> int {
            if (ch >= '0' && ch <= '9') return ch - '0';
            if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
            return -1;
        };
        for (const char* p = b; p < e; ++p) {
            // A backslash that ends the cell has nothing to escape and is kept as it is.
            if (*p != '\\' || p + 1 == e) {
                out += *p;
                continue;
            }
            const char ch = *++p;
            switch (ch) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x':
                if (p + 1 < e && hex(p[1]) >= 0) {
                    int v = hex(*++p);
                    // At most two hex digits are taken: \x41 gives 4 * 16 + 1 = 65, an "A".
                    // Without any digit the x stands for itself.
                    if (p + 1 < e && hex(p[1]) >= 0) v = v * 16 + hex(*++p);
                    out += char(v);
                } else {
                    out += 'x';
                }
                break;
            default:
                if (octal(ch)) {
                    int v = ch - '0';
                    // Up to three octal digits in all: \101 goes 1, 8, 65 and gives "A".
                    for (int k = 0; k < 2 && p + 1 < e && octal(p[1]); ++k) v = v * 8 + (*++p - '0');
                    out += char(v);
                } else {
                    // Any other escaped character stands for itself, which is how a doubled
                    // backslash becomes one.
                    out += ch;
                }
            }
        }
        views_[at] = out;
    }
    // Tabs inside a value arrive escaped, so each raw tab is a separator. A line of 01, tab, \N,
    // tab gives three cells: "01", null and empty text. An empty line gives one empty cell.
    void split(const char* b, size_t n) {
        const char* e = b + n;
        if (e > b && e[-1] == '\n') --e;
        size_t at = 0;
        for (;;) {
            const char* tab = static_cast<const char*>(std::memchr(b, '\t', size_t(e - b)));
            cell(at++, b, tab ? tab : e);
            if (!tab) break;
            b = tab + 1;
        }
        cells_ = at;
    }

    PGconn* conn_;
    // Allocated by libpq and owned here until release().
    char* line_ = nullptr;
    // True while copy data remains to be read; next() and the destructor go by it.
    bool copying_ = false;
    size_t cells_ = 0;
    // A view points into line_, or into decoded_ for a cell that held escapes.
    std::vector<std::string_view> views_;
    std::vector<char> nulls_;
    std::vector<std::string> decoded_;
};

}  // namespace

QString exportedSnapshot(Connection& c) {
    const QString sql = c.dialect().exportSnapshot();
    // An engine with no snapshot to export gives an empty name, which SnapshotReader takes as
    // nothing to adopt. On PostgreSQL the exporting transaction must stay open until the readers
    // have adopted the name.
    if (sql.isEmpty()) return {};
    QString name;
    {
        RawQuery q(c, sql, {});
        if (q.next()) name = QString::fromUtf8(q.text(0).data(), qsizetype(q.text(0).size()));
    }
    // The name comes from the server; it is still checked before it goes into a statement
    // that takes no parameters.
    static const QRegularExpression shape(QStringLiteral("^[0-9A-Fa-f-]+$"));
    // A query that gave no row leaves the name empty, which fails the pattern too.
    if (!shape.match(name).hasMatch()) throw DatabaseError(DbErrorClass::Other, QStringLiteral("snapshot"));
    return name;
}

// The transaction is opened on the sibling connection, so c_ must be initialised before tx_. The
// snapshot is adopted straight after, because PostgreSQL accepts one only before the transaction's
// first query.
SnapshotReader::SnapshotReader(const Connection& c, const QString& snapshot)
    : c_(c.sibling()), tx_(std::make_unique<Transaction>(*c_, Transaction::Kind::Read)) {
    if (!snapshot.isEmpty()) c_->exec(c_->dialect().useSnapshot(snapshot));
}

SnapshotReader::~SnapshotReader() = default;

void SnapshotReader::commit() { tx_->commit(); }

sqlite3* sqliteHandle(Connection& c) {
    const QVariant h = c.db().driver()->handle();
    // Qt's variant holds the handle itself, and constData() points at that pointer, hence the
    // double indirection. The driver keeps ownership: the handle must not be closed here.
    sqlite3* db = h.isValid() ? *static_cast<sqlite3* const*>(h.constData()) : nullptr;
    if (!db) throw DatabaseError(DbErrorClass::Connection, QStringLiteral("no SQLite handle"));
    return db;
}

// Reads the latest error of the connection, so it must be called before any other SQLite call on
// it.
void throwSqliteError(sqlite3* db) {
    const int code = sqlite3_errcode(db);
    throw DatabaseError(code == SQLITE_BUSY || code == SQLITE_LOCKED ? DbErrorClass::Retryable : DbErrorClass::Other,
                        QString::fromUtf8(sqlite3_errmsg(db)));
}

pg_conn* postgresHandle(Connection& c) {
    const QVariant h = c.db().driver()->handle();
    PGconn* conn = h.isValid() ? *static_cast<PGconn* const*>(h.constData()) : nullptr;
    if (!conn) throw DatabaseError(DbErrorClass::Connection, QStringLiteral("no PostgreSQL handle"));
    return conn;
}

// Serialization failures and deadlocks are retried; a lost connection is reported as one.
DbErrorClass postgresErrorClass(const char* sqlState) {
    const std::string_view state = sqlState ? sqlState : "";
    if (state == "40001" || state == "40P01") return DbErrorClass::Retryable;
    if (state == "23505") return DbErrorClass::UniqueViolation;
    if (state == "23503") return DbErrorClass::ForeignKeyViolation;
    // The first two characters are the error class, so 08001 and 08006 both count as a lost
    // connection.
    if (state.substr(0, 2) == "08") return DbErrorClass::Connection;
    return DbErrorClass::Other;
}

// `mode` matters for PostgreSQL only, as SQLite steps row by row anyway. PostgreSQL runs the
// statement here and can refuse it at once; SQLite only prepares it and starts work at the first
// next().
RawQuery::RawQuery(Connection& c, const QString& sql, const std::vector<QString>& params, Mode mode) {
    if (c.dialect().engine() == Engine::Sqlite) {
        impl_ = std::make_unique<SqliteImpl>(sqliteHandle(c), sql, params);
    } else {
        PGconn* conn = postgresHandle(c);
        if (mode == Mode::Streamed) impl_ = std::make_unique<PostgresStreamImpl>(conn, sql, params);
        else impl_ = std::make_unique<PostgresImpl>(conn, sql, params);
    }
}

// Defined here because destroying the implementation needs the complete Impl.
RawQuery::~RawQuery() = default;

bool RawQuery::next() { return impl_->next(); }
bool RawQuery::isNull(int c) const { return impl_->isNull(c); }
std::string_view RawQuery::text(int c) const { return impl_->text(c); }
std::optional<std::string_view> RawQuery::field(int c) const { return impl_->field(c); }

int64_t RawQuery::integer(int c) const { return impl_->integer(c); }
std::optional<int64_t> RawQuery::cents(int c) const { return impl_->cents(c); }

// `q` must stand on a row. A throw from a cell leaves the row open in the packet, so the text
// written so far is not valid JSON.
void writeRow(const RawQuery& q, PacketWriter& p, const ResultShape& shape) {
    p.beginRow();
    for (int i = 0; i < shape.size(); ++i) {
        // Nulls are dealt with first, so a missing amount below means a value that could not be
        // read as cents.
        if (q.isNull(i)) {
            p.null();
            continue;
        }
        switch (shape.kind(i)) {
        case ColumnKind::Money: {
            const std::optional<int64_t> c = q.cents(i);
            if (!c) throw DatabaseError(DbErrorClass::Other, QStringLiteral("amount not in cents"));
            p.centsValue(*c);
            break;
        }
        case ColumnKind::Integer:
            p.integerValue(q.integer(i));
            break;
        case ColumnKind::Date: {
            const std::string_view t = q.text(i);
            const auto digit = [&](size_t k) { return t[k] >= '0' && t[k] <= '9'; };
            // The length is tested first so that the indexes exist. "2026-12-18 09:30:00" passes
            // and is cut to its first ten characters; "18/12/2026" fails at position 4.
            if (t.size() < 10 || t[4] != '-' || t[7] != '-' || !digit(0) || !digit(3) || !digit(5) || !digit(9))
                throw DatabaseError(DbErrorClass::Other, QStringLiteral("date not in ISO form"));
            p.dateUtf8(t.substr(0, 10));
            break;
        }
        case ColumnKind::Text:
            p.utf8(q.text(i));
            break;
        }
    }
    p.endRow();
}

// Leaves the packet open: finish() remains for the caller, who may add more rows before it.
void writeRows(RawQuery& q, PacketWriter& p, const ResultShape& shape) {
    while (q.next()) writeRow(q, p, shape);
}

}  // namespace ctb::server
