#pragma once
#include <QString>
#include <QStringList>
#include <vector>
#include "records/Field.h"

namespace ctb {

// A fixed look-up statement of the client: read-only, values only through its named
// parameters (:P_NAME). The lines are kept as the query component holds them; sql() joins them.
struct LookupSql {
    QString name;            // component name: "qryEmpresa"
    QStringList lines;       // the statement for every engine we run
    QStringList mssqlLines;  // the variant for MS SQL Server; empty when there is none
    FieldDefs (*fields)();   // the record shape the query fills

    QString sql() const { return lines.join('\n'); }
    QString mssql() const { return mssqlLines.join('\n'); }
    // Parameter names in order of first appearance, without the colon ("P_CDEMPRESA").
    QStringList parameters() const;
};

}  // namespace ctb
