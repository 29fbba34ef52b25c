#include "server/RawQuery.h"

#include <QSqlDriver>
#include <charconv>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "server/Database.h"
#include "server/Errors.h"

namespace ctb::server {

struct RawQuery::Impl {
    virtual ~Impl() = default;
    virtual bool next() = 0;
    virtual bool isNull(int c) const = 0;
    virtual std::string_view text(int c) const = 0;
    virtual int64_t integer(int c) const {
        const std::string_view t = text(c);
        int64_t v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
};

namespace {

class SqliteImpl final : public RawQuery::Impl {
public:
    SqliteImpl(sqlite3* db, const QString& sql, const std::vector<QString>& params) : db_(db) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st_, nullptr) != SQLITE_OK) fail();
        for (size_t i = 0; i < params.size(); ++i) {
            const QByteArray u = params[i].toUtf8();
            if (sqlite3_bind_text(st_, int(i + 1), u.constData(), int(u.size()), SQLITE_TRANSIENT) != SQLITE_OK)
                fail();
        }
    }
    ~SqliteImpl() override { sqlite3_finalize(st_); }

    bool next() override {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    bool isNull(int c) const override { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    int64_t integer(int c) const override { return sqlite3_column_int64(st_, c); }
    std::string_view text(int c) const override {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
        return t ? std::string_view(t, size_t(sqlite3_column_bytes(st_, c))) : std::string_view();
    }

private:
    [[noreturn]] void fail() {
        const int code = sqlite3_errcode(db_);
        throw DatabaseError(code == SQLITE_BUSY || code == SQLITE_LOCKED ? DbErrorClass::Retryable
                                                                         : DbErrorClass::Other,
                            QString::fromUtf8(sqlite3_errmsg(db_)));
    }
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

class PostgresImpl final : public RawQuery::Impl {
public:
    PostgresImpl(PGconn* conn, QString sql, const std::vector<QString>& params) {
        for (size_t i = params.size(); i > 0; --i)
            sql.replace(QStringLiteral("?%1").arg(i), QStringLiteral("$%1").arg(i));
        std::vector<QByteArray> values;
        std::vector<const char*> pointers;
        for (const QString& p : params) values.push_back(p.toUtf8());
        for (const QByteArray& v : values) pointers.push_back(v.constData());
        const QByteArray text = sql.toUtf8();
        res_ = PQexecParams(conn, text.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr,
                            nullptr, 0);
        if (PQresultStatus(res_) != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(res_, PG_DIAG_SQLSTATE);
            const QString why = QString::fromUtf8(PQresultErrorMessage(res_));
            const bool retry = state && (std::string_view(state) == "40001" || std::string_view(state) == "40P01");
            PQclear(res_);
            res_ = nullptr;
            throw DatabaseError(retry ? DbErrorClass::Retryable : DbErrorClass::Other, why);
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
    int row_ = -1;
};

}  // namespace

RawQuery::RawQuery(Connection& c, const QString& sql, const std::vector<QString>& params) {
    const QVariant h = c.db().driver()->handle();
    if (!h.isValid()) throw DatabaseError(DbErrorClass::Connection, QStringLiteral("no database handle"));
    if (c.dialect().engine() == Engine::Sqlite) {
        sqlite3* db = *static_cast<sqlite3* const*>(h.constData());
        if (!db) throw DatabaseError(DbErrorClass::Connection, QStringLiteral("no SQLite handle"));
        impl_ = std::make_unique<SqliteImpl>(db, sql, params);
    } else {
        PGconn* conn = *static_cast<PGconn* const*>(h.constData());
        if (!conn) throw DatabaseError(DbErrorClass::Connection, QStringLiteral("no PostgreSQL handle"));
        impl_ = std::make_unique<PostgresImpl>(conn, sql, params);
    }
}

RawQuery::~RawQuery() = default;

bool RawQuery::next() { return impl_->next(); }
bool RawQuery::isNull(int c) const { return impl_->isNull(c); }
std::string_view RawQuery::text(int c) const { return impl_->text(c); }

int64_t RawQuery::integer(int c) const { return impl_->integer(c); }

}  // namespace ctb::server
