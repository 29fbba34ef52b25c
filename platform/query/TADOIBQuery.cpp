#include "TADOIBQuery.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include "records/JsonWriter.h"
#include "platform/query/LookupSql.h"

namespace ctb {

namespace {

bool nameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool namePart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

QVariant toVariant(const Value& v) {
    if (v.isText()) return v.toText();
    if (v.isNumber()) return v.toNumber();
    if (v.isBool()) return v.toBool();
    if (v.isDate()) return v.toDate();
    return QVariant();
}

QDate dateOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate();
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    default: {
        // SQLite keeps dates as text; a time part after the day is ignored.
        const QString s = v.toString().trimmed();
        return QDate::fromString(s.left(10), Qt::ISODate);
    }
    }
}

FieldType typeOf(QMetaType declared) {
    switch (declared.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Number;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return FieldType::Date;
    case QMetaType::Bool:
        return FieldType::Boolean;
    default:
        return FieldType::Text;
    }
}

void writeValue(JsonWriter& w, FieldType type, const QVariant& v) {
    if (v.isNull()) {
        w.null();
        return;
    }
    switch (type) {
    case FieldType::Text:
        w.string(v.toString());
        break;
    case FieldType::Number: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok) w.number(d);
        else w.null();
        break;
    }
    case FieldType::Date: {
        const QDate d = dateOf(v);
        if (d.isValid()) w.string(d.toString(Qt::ISODate));
        else w.null();
        break;
    }
    case FieldType::Boolean:
        w.boolean(v.toBool());
        break;
    }
}

}  // namespace

void QueryParam::setValue(const Value& v) { value_ = toVariant(v); }

QString TADOIBQuery::positional(const QString& sql, QStringList* names) {
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text or name, doubled quotes inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
            out += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && nameStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && namePart(sql[j])) ++j;
            if (names) names->append(sql.mid(i + 1, j - i - 1));
            out += QLatin1Char('?');
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QStringList TADOIBQuery::parameterNames(const QString& sql) {
    QStringList all;
    positional(sql, &all);
    QStringList names;
    for (const QString& s : all)
        if (!names.contains(s, Qt::CaseInsensitive)) names << s;
    return names;
}

TADOIBQuery::TADOIBQuery(QString name, std::shared_ptr<DbConnection> db, FieldDefs fields)
    : name_(std::move(name)), db_(std::move(db)), fields_(std::move(fields)) {
    if (!fields_.empty()) ensureRecordSet(fields_);
}

TADOIBQuery::~TADOIBQuery() = default;

QString TADOIBQuery::statementFor(DbConnection::Engine engine) const {
    if (engine == DbConnection::Engine::MSSQL && !SQL_MSSQL.isEmpty()) return SQL_MSSQL.join(QLatin1Char('\n'));
    return SQL.join(QLatin1Char('\n'));
}

QueryParam& TADOIBQuery::ParamByName(QStringView name) {
    const QString key = name.toString().toUpper();
    auto it = params_.find(key);
    if (it != params_.end()) return it->second;
    const QStringList known =
        parameterNames(SQL.join(QLatin1Char('\n')) + QLatin1Char('\n') + SQL_MSSQL.join(QLatin1Char('\n')));
    for (const QString& k : known)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return params_.emplace(key, QueryParam(k)).first->second;
    throw QueryError(QStringLiteral("%1: parâmetro %2 não encontrado.").arg(name_, name.toString()));
}

void TADOIBQuery::ensureRecordSet(const FieldDefs& fields) {
    if (!rs_) rs_ = std::make_unique<RecordSet>(name_, fields);
}

void TADOIBQuery::Open() {
    if (Active()) return;
    if (!db_) throw QueryError(QStringLiteral("%1: sem conexão com o banco de dados.").arg(name_));

    QStringList names;
    const QString sql = positional(statementFor(db_->engine()), &names);
    QSqlQuery q(db_->database());
    q.setForwardOnly(true);
    auto refuse = [&](const QSqlError& e) {
        throw QueryError(QStringLiteral("Erro ao ler o banco de dados (%1): %2").arg(name_, e.text().trimmed()));
    };
    if (!q.prepare(sql)) refuse(q.lastError());
    for (const QString& n : names) {
        auto it = params_.find(n.toUpper());
        // A parameter never set is NULL, which equals nothing.
        q.addBindValue(it == params_.end() ? QVariant() : it->second.value());
    }
    if (!q.exec()) refuse(q.lastError());

    const QSqlRecord rec = q.record();
    FieldDefs fields = fields_;
    const bool fromResult = fields.empty();
    std::vector<int> column;  // result column of each field, -1 when absent
    if (fromResult) {
        for (int i = 0; i < rec.count(); ++i) {
            FieldDef f;
            f.name = rec.fieldName(i).toUpper();
            f.type = typeOf(rec.field(i).metaType());
            f.size =
                f.type == FieldType::Text ? std::max(1, rec.field(i).length() > 0 ? rec.field(i).length() : 255) : 0;
            fields.push_back(f);
            column.push_back(i);
        }
    } else {
        for (const FieldDef& f : fields) {
            int found = -1;
            for (int i = 0; i < rec.count(); ++i)
                if (rec.fieldName(i).compare(f.name, Qt::CaseInsensitive) == 0) {
                    found = i;
                    break;
                }
            column.push_back(found);
        }
    }

    JsonWriter w;
    w.beginObject();
    writePacketFields(w, fields);
    w.key("rows");
    w.beginArray();
    while (q.next()) {
        w.beginArray();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (column[i] < 0) w.null();
            else writeValue(w, fields[i].type, q.value(column[i]));
        }
        w.endArray();
    }
    if (q.lastError().isValid()) refuse(q.lastError());
    w.endArray();
    w.endObject();

    if (fromResult && rs_ && rs_->fieldCount() != int(fields.size())) rs_.reset();
    ensureRecordSet(fields);
    rs_->loadPacket(w.text());
}

void TADOIBQuery::Close() {
    if (rs_ && rs_->active()) rs_->close();
}

bool TADOIBQuery::Active() const { return rs_ && rs_->active(); }

bool TADOIBQuery::IsEmpty() const { return !Active() || rs_->isEmpty(); }

int TADOIBQuery::RecordCount() const { return Active() ? rs_->recordCount() : 0; }

bool TADOIBQuery::Locate(const QString& fields, const QList<Value>& values, LocateOptions options) {
    if (!Active()) return false;
    QStringList names = fields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& n : names) n = n.trimmed();
    return rs_->locate(names, values, options);
}

FieldRef TADOIBQuery::FieldByName(QStringView name) { return Query().field(name); }

RecordSet& TADOIBQuery::Query() {
    if (!rs_) {
        if (fields_.empty()) throw QueryError(QStringLiteral("%1: consulta ainda não aberta.").arg(name_));
        ensureRecordSet(fields_);
    }
    return *rs_;
}

std::unique_ptr<TADOIBQuery> makeLookup(const LookupSql& l, std::shared_ptr<DbConnection> db) {
    auto q = std::make_unique<TADOIBQuery>(l.name, std::move(db), l.fields ? l.fields() : FieldDefs{});
    q->SQL = l.lines;
    q->SQL_MSSQL = l.mssqlLines;
    return q;
}

}  // namespace ctb
