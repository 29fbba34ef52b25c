// The batch overview: every line of a batch that passes the entry filter.
#include <QDate>
#include <QRegularExpression>
#include <optional>
#include <sqlite3.h>

#include "server/Database.h"
#include "server/Errors.h"
#include "server/Packet.h"
#include "server/RawQuery.h"
#include "server/ResultShapes.h"
#include "server/Rpc.h"

namespace ctb::server {

namespace {
bool on(const QString& flag) { return flag != QLatin1String("T"); }

// A batch may hold a million lines. Going through QtSql costs two text conversions and a
// QVariant per cell, which is most of the call, and holds the whole result: the overview reads
// the engine's cells straight into the packet, on the same connection, a part at a time, and a
// part may be sent while the next one is read. Its columns are those of shapes::overview(), as
// the engine stores them: dates as "YYYY-MM-DD" text, amounts as integer cents (SQLite) or
// NUMERIC text.

class PartedRows : public ResultStream {
public:
    static constexpr size_t kPart = size_t(512) << 10;

    explicit PartedRows(const ResultShape& shape) : shape_(shape) { writer_.emplace(part_, shape.fields()); }
    // Reads rows until the part holds about `bytes`, or to the end; true at the end, when
    // the packet is closed.
    virtual bool fill(size_t bytes) = 0;

    // The part filled last, when not handed out yet (the first one), then the following ones.
    // Each is filled in the other buffer than the one before, which may still be on its way.
    std::string_view next(bool& last) override {
        if (handedOut_) {
            std::swap(part_, sending_);
            writer_->restart();
            fill(kPart);
        }
        handedOut_ = true;
        last = done_;
        return writer_->written();
    }

protected:
    const ResultShape& shape_;
    std::string part_, sending_;
    std::optional<PacketWriter> writer_;
    bool done_ = false;

private:
    bool handedOut_ = false;
};

class SqliteRows final : public PartedRows {
public:
    SqliteRows(Connection& c, const QString& sql, const std::vector<std::pair<QString, QVariant>>& binds,
               const ResultShape& shape)
        : PartedRows(shape), db_(sqliteHandle(c)) {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        const int prepared = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st, nullptr);
        statement_.reset(st);
        if (prepared != SQLITE_OK) throwSqliteError(db_);
        st_ = st;
        for (const auto& [name, value] : binds) {
            const int i = sqlite3_bind_parameter_index(st_, name.toUtf8().constData());
            if (i == 0) continue;
            const int rc =
                value.typeId() == QMetaType::LongLong ? sqlite3_bind_int64(st_, i, value.toLongLong()) : [&] {
                    const QByteArray u = value.toString().toUtf8();
                    return sqlite3_bind_text(st_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
                }();
            if (rc != SQLITE_OK) throwSqliteError(db_);
        }
    }
    bool fill(size_t bytes) override;

private:
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement_{nullptr, sqlite3_finalize};
    sqlite3_stmt* st_ = nullptr;
};

// On PostgreSQL the rows come through COPY as the engine sends them, never as a whole result.
class PostgresRows final : public PartedRows {
public:
    PostgresRows(Connection& c, const QString& sql, const std::vector<std::pair<QString, QVariant>>& binds,
                 const ResultShape& shape)
        : PartedRows(shape), query_(c, positional(sql, binds), texts(binds), RawQuery::Mode::Streamed) {}
    bool fill(size_t bytes) override {
        if (done_) return true;
        PacketWriter& p = *writer_;
        while (query_.next()) {
            writeRow(query_, p, shape_);
            if (p.written().size() >= bytes) return false;
        }
        done_ = true;
        p.finish();
        return true;
    }

private:
    // The amount and the date come as the engine writes them (NUMERIC text, DateStyle ISO) and
    // are converted here: converting them in the query costs the engine more than the whole read.
    // The named parameters (":e") as the raw reader's positional ones, in the order given. The
    // raw reader's parameters arrive as texts: numbers and dates are cast back.
    static QString positional(QString sql, const std::vector<std::pair<QString, QVariant>>& binds) {
        for (size_t i = 0; i < binds.size(); ++i) {
            QString p = QStringLiteral("?%1").arg(i + 1);
            if (binds[i].second.typeId() == QMetaType::LongLong) p = QStringLiteral("CAST(%1 AS BIGINT)").arg(p);
            else if (binds[i].second.typeId() == QMetaType::QDate) p = QStringLiteral("CAST(%1 AS DATE)").arg(p);
            sql.replace(
                QRegularExpression(QRegularExpression::escape(binds[i].first) + QStringLiteral("(?![A-Za-z0-9_])")), p);
        }
        return sql;
    }
    static std::vector<QString> texts(const std::vector<std::pair<QString, QVariant>>& binds) {
        std::vector<QString> out;
        for (const auto& b : binds)
            out.push_back(b.second.typeId() == QMetaType::QDate ? b.second.toDate().toString(Qt::ISODate)
                                                                : b.second.toString());
        return out;
    }
    RawQuery query_;
};

bool SqliteRows::fill(size_t bytes) {
    if (done_) return true;
    // Every sqlite3_column_* call takes the connection's mutex; held across the loop, each
    // of those is a recursive re-entry.
    struct Held {
        sqlite3_mutex* m;
        explicit Held(sqlite3_mutex* mutex) : m(mutex) { sqlite3_mutex_enter(m); }
        ~Held() { sqlite3_mutex_leave(m); }
    };
    int rc;
    bool outOfMemory = false;
    PacketWriter& p = *writer_;
    {
        Held held(sqlite3_db_mutex(db_));
        while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
            p.beginRow();
            for (int i = 0; i < shape_.size(); ++i) {
                const ColumnKind kind = shape_.kind(i);
                if (kind == ColumnKind::Money || kind == ColumnKind::Integer) {
                    const int64_t v = sqlite3_column_int64(st_, i);
                    if (v == 0 && sqlite3_column_type(st_, i) == SQLITE_NULL) p.null();
                    else if (kind == ColumnKind::Money) p.centsValue(v);
                    else p.integerValue(v);
                    continue;
                }
                // Null for SQL NULL, and for a failed allocation (told apart by the error code).
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
                if (!t) {
                    if (sqlite3_errcode(db_) == SQLITE_NOMEM) outOfMemory = true;
                    p.null();
                    continue;
                }
                const size_t n = size_t(sqlite3_column_bytes(st_, i));
                if (kind == ColumnKind::Date) p.dateUtf8(t, n);
                else p.utf8(t, n);
            }
            p.endRow();
            if (outOfMemory || p.written().size() >= bytes) break;
        }
    }
    if (outOfMemory) throw DatabaseError(DbErrorClass::Other, QStringLiteral("out of memory reading the overview"));
    if (rc == SQLITE_ROW) return false;
    if (rc != SQLITE_DONE) throwSqliteError(db_);
    done_ = true;
    p.finish();
    return true;
}

void writeParted(CallContext& ctx, std::unique_ptr<PartedRows> rows, std::string& out) {
    bool last = rows->fill(PartedRows::kPart);
    if (!last && ctx.rest) {
        *ctx.rest = std::move(rows);  // the first part goes with the rest
        return;
    }
    while (true) {
        out += rows->next(last);
        if (last) return;
    }
}
}  // namespace

void writeLancLoteVisual(CallContext& ctx, const Args& a, std::string& out) {
    const Dialect& d = ctx.db.dialect();
    QString sql = QStringLiteral(
                      "SELECT %1 FROM LANCLOTE L JOIN CAPALOTE H ON H.CDEMPRESA = L.CDEMPRESA AND "
                      "H.CDLOTE = L.CDLOTE LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL "
                      "WHERE L.CDEMPRESA = :e AND L.CDLOTE = :l")
                      .arg(shapes::overview().storedSelectList());
    std::vector<std::pair<QString, QVariant>> binds{{QStringLiteral(":e"), a.text(0)},
                                                    {QStringLiteral(":l"), a.text(1)}};
    if (a.text(4) == QLatin1String("N")) {
        sql += QStringLiteral(" AND %1 BETWEEN :c1 AND :c2").arg(d.binaryText(QStringLiteral("L.CDCONTCTBL")));
        binds.emplace_back(QStringLiteral(":c1"), a.text(2));
        binds.emplace_back(QStringLiteral(":c2"), a.text(3));
    }
    if (a.text(7) == QLatin1String("N") && !a.date(5).isEmpty() && !a.date(6).isEmpty()) {
        sql += QStringLiteral(" AND L.DTLANCLOTE BETWEEN :d1 AND :d2");
        binds.emplace_back(QStringLiteral(":d1"), QDate::fromString(a.date(5), Qt::ISODate));
        binds.emplace_back(QStringLiteral(":d2"), QDate::fromString(a.date(6), Qt::ISODate));
    }
    if (on(a.text(9))) {
        sql += QStringLiteral(" AND ") + d.contains(QStringLiteral(":h"), QStringLiteral("'_' || L.CDHISTPADR || '_'"));
        binds.emplace_back(QStringLiteral(":h"), a.text(8));
    }
    if (a.text(12) == QLatin1String("N")) {
        sql += QStringLiteral(" AND ABS(%1) BETWEEN :v1 AND :v2").arg(d.cents(QStringLiteral("L.VRLANCLOTE")));
        binds.emplace_back(QStringLiteral(":v1"), qlonglong(a.cents(10)));
        binds.emplace_back(QStringLiteral(":v2"), qlonglong(a.cents(11)));
    }
    if (on(a.text(14))) {
        sql +=
            QStringLiteral(" AND ") + d.contains(QStringLiteral(":cc"), QStringLiteral("'_' || L.CDLLOTCOME || '_'"));
        binds.emplace_back(QStringLiteral(":cc"), a.text(13));
    }
    if (on(a.text(16))) {
        sql += QStringLiteral(" AND L.NRDOCULOTE = :doc");
        binds.emplace_back(QStringLiteral(":doc"), a.text(15));
    }
    if (on(a.text(18))) {
        bool ok = false;
        const qlonglong n = a.text(17).trimmed().toLongLong(&ok);
        sql += QStringLiteral(" AND %1 = :n").arg(d.digitsAsInteger(QStringLiteral("L.NRLANCLOTE")));
        binds.emplace_back(QStringLiteral(":n"), ok && n >= 0 ? n : qlonglong(-1));
    }
    if (on(a.text(20))) {
        sql += QStringLiteral(" AND H.IDTPMOVLOTE = :tm");
        binds.emplace_back(QStringLiteral(":tm"), a.text(19));
    }
    const QString order = a.boolean(21) ? a.text(22) : QString();
    const QString entryLine = QStringLiteral("L.NRLANCLOTE, L.NRSEQLANLOTE");
    if (order.isEmpty() || order == QLatin1String("0")) sql += QStringLiteral(" ORDER BY ") + entryLine;
    else if (order == QLatin1String("1"))
        sql += QStringLiteral(" ORDER BY %1, %2").arg(d.binaryText(QStringLiteral("L.CDCONTCTBL")), entryLine);
    else if (order == QLatin1String("2")) sql += QStringLiteral(" ORDER BY L.DTLANCLOTE, ") + entryLine;
    else throw BadParams(QStringLiteral("Ordem desconhecida: %1.").arg(order));

    if (d.engine() == Engine::Sqlite)
        return writeParted(ctx, std::make_unique<SqliteRows>(ctx.db, sql, binds, shapes::overview()), out);
    writeParted(ctx, std::make_unique<PostgresRows>(ctx.db, sql, binds, shapes::overview()), out);
}

}  // namespace ctb::server
