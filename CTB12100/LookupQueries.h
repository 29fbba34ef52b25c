#pragma once
// The module's fixed look-up statements: the batch window's and the company parameters'.
#include <QStringView>
#include <memory>
#include <vector>

#include "platform/query/LookupSql.h"
#include "platform/query/TADOIBQuery.h"

namespace ctb {

// Every look-up, in a fixed order.
const std::vector<LookupSql>& lookupQueries();
// By component name, letter case ignored; null when there is no such look-up.
const LookupSql* lookupSql(QStringView name);
// The query of a look-up by its name (qryEmpresa, qryContCtbl, qryHistPadr, qryFilial,
// qryCentCust, qryCliente, qryFornecedor, qryBanco, qryContOpe). Throws QueryError for an
// unknown name.
std::unique_ptr<TADOIBQuery> makeLookup(QStringView name, std::shared_ptr<DbConnection> db);

}  // namespace ctb
