#include "platform/query/LookupSql.h"

#include <QRegularExpression>

namespace ctb {

QStringList LookupSql::parameters() const {
    static const QRegularExpression param(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    QStringList names;
    for (auto it = param.globalMatch(sql()); it.hasNext();) {
        const QString n = it.next().captured(1);
        if (!names.contains(n, Qt::CaseInsensitive)) names << n;
    }
    return names;
}

}  // namespace ctb
