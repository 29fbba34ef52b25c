#pragma once
#include <QString>
#include <QStringList>
#include <limits>

namespace ctb::server {

class Connection;

// Versioned migrations kept as SQL files (db/migrations/common/NNNN_*.sql for both engines,
// db/migrations/<engine>/NNNN_*.sql where an engine needs more). Each version is applied in
// one transaction; a database is never left half-upgraded.
int schemaVersion(Connection& c);  // 0 for an empty database
int latestSchemaVersion();
// Returns the version now in place; `upTo` stops at an older version (a test's old database).
int migrate(Connection& c, int upTo = std::numeric_limits<int>::max());

// Splits a script into statements at ";" ending a line, keeping $$-quoted bodies whole.
QStringList splitStatements(const QString& script);

}  // namespace ctb::server
