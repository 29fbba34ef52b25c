#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include "DbConnection.h"
#include "records/RecordSet.h"

namespace ctb {

class TADOIBQuery;

// One named parameter of a query. Its value survives Close and Open: the windows set the
// switch and reopen, keeping the value they set before.
class QueryParam {
public:
    explicit QueryParam(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }

    void setAsString(const QString& text) { value_ = text; }
    void setValue(const Value& v);
    void setVariant(const QVariant& v) { value_ = v; }
    void clear() { value_ = QVariant(); }
    const QVariant& value() const { return value_; }
    QString asString() const { return value_.toString(); }

private:
    QString name_;
    QVariant value_;  // null until set: bound as SQL NULL
};

// The framework's read-only query: a SELECT with named parameters (:P_NAME), run on the
// client's database connection, its rows loaded into an in-memory record set (Query()) that
// data sources and pick lists bind to.
//
// Parameter values are always bound, never written into the statement. Each occurrence of a
// name is bound on its own, so a statement may use the same parameter more than once on any
// driver.
class TADOIBQuery {
public:
    // With fields: the record shape the rows are read into (columns matched by name, letter
    // case ignored, so PostgreSQL's folded names match). Without: taken from the first result.
    TADOIBQuery(QString name, std::shared_ptr<DbConnection> db, FieldDefs fields = {});
    ~TADOIBQuery();
    TADOIBQuery(const TADOIBQuery&) = delete;
    TADOIBQuery& operator=(const TADOIBQuery&) = delete;

    const QString& name() const { return name_; }
    const std::shared_ptr<DbConnection>& connection() const { return db_; }

    // The statement's lines, and the variant used only when the engine is MS SQL Server.
    QStringList SQL;
    QStringList SQL_MSSQL;
    // The text that runs on the given engine.
    QString statementFor(DbConnection::Engine engine) const;

    // Letter case ignored. Throws QueryError for a name neither statement uses.
    QueryParam& ParamByName(QStringView name);

    // Runs the statement and loads its rows, positioned on the first one; does nothing when
    // already open. Throws QueryError when the database refuses the statement (the query then
    // stays closed).
    void Open();
    void Close();
    bool Active() const;
    bool IsEmpty() const;
    int RecordCount() const;
    // fields: one name or several separated by ';'.
    bool Locate(const QString& fields, const QList<Value>& values, LocateOptions options = {});
    bool Locate(const QString& field, const Value& value, LocateOptions options = {}) {
        return Locate(field, QList<Value>{value}, options);
    }
    FieldRef FieldByName(QStringView name);

    // The inner data set.
    RecordSet& Query();

    // Names of the parameters of a statement in order of first use, without the colon; and
    // the statement with each parameter replaced by a positional placeholder, the name of each
    // placeholder in order going to names. Quoted texts, quoted names, comments and
    // PostgreSQL's :: casts are left alone.
    static QStringList parameterNames(const QString& sql);
    static QString positional(const QString& sql, QStringList* names);

private:
    void ensureRecordSet(const FieldDefs& fields);
    QString name_;
    std::shared_ptr<DbConnection> db_;
    FieldDefs fields_;
    std::unique_ptr<RecordSet> rs_;
    std::map<QString, QueryParam> params_;  // by upper-case name
};

struct LookupSql;
// A query from a fixed look-up statement, with the record shape it fills.
std::unique_ptr<TADOIBQuery> makeLookup(const LookupSql& lookup, std::shared_ptr<DbConnection> db);

}  // namespace ctb
