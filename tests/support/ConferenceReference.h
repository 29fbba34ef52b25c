#pragma once
// The conference's checks as one plain query each: what the server's one-pass evaluation must
// answer, row for row (the tests compare them; the benchmark times the engine on them).
#include <QString>
#include <string>

#include "server/Conference.h"

namespace ctb::server {
class Connection;
class Dialect;
}  // namespace ctb::server

namespace ctb::server::test {

// Parameters ?1 company, ?2 batch.
QString referenceSql(conference::Check check, const Dialect& d);
// Its answer, read through QtSql, as a data packet of the check's fields.
std::string referencePacket(Connection& c, conference::Check check, const QString& company, const QString& batch);

}  // namespace ctb::server::test
