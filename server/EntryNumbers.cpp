#include "server/EntryNumbers.h"

#include <QSqlQuery>
#include <algorithm>

#include "server/Database.h"

namespace ctb::server {

qlonglong lastEntryNumber(Connection& c, const QString& company, const QString& batch) {
    const Dialect& d = c.dialect();
    // Both are read from the end of their table's key, so the cost does not grow with the batch.
    const QString counter = QStringLiteral("%1 IS NOT NULL AND LENGTH(NRLANCLOTE) = 6")
                                .arg(d.digitsAsInteger(QStringLiteral("NRLANCLOTE")));
    QSqlQuery& q = c.prepare(
        QStringLiteral("SELECT (SELECT NRLANCLOTE FROM LANCLOTE WHERE CDEMPRESA = :e1 AND CDLOTE = :l1 AND %1 "
                       "ORDER BY NRLANCLOTE DESC LIMIT 1), (SELECT NRLANCLOTE FROM CTB_RESERVALANC "
                       "WHERE CDEMPRESA = :e2 AND CDLOTE = :l2 AND %1 ORDER BY NRLANCLOTE DESC LIMIT 1)")
            .arg(counter));
    q.bindValue(QStringLiteral(":e1"), company);
    q.bindValue(QStringLiteral(":l1"), batch);
    q.bindValue(QStringLiteral(":e2"), company);
    q.bindValue(QStringLiteral(":l2"), batch);
    c.exec(q);
    const qlonglong last = q.next() ? std::max(q.value(0).toLongLong(), q.value(1).toLongLong()) : 0;
    q.finish();
    return last;
}

}  // namespace ctb::server
