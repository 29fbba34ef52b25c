#pragma once
#include <QString>
#include "Field.h"

namespace ctb {

// The record sets of the batch window and of its look-ups, fields in their order. Each
// function is named after the component it declares (cdsCapaLote → capaLoteFields).

// Batch data.
FieldDefs capaLoteFields();           // cdsCapaLote, table CAPALOTE
FieldDefs lancLoteFields();           // cdsLancLote, table LANCLOTE
FieldDefs rateCCustoFields();         // cdsRateCCusto, table RATECCUS
FieldDefs rateCCustoEspelhoFields();  // cdsRateCCustoEspelho: the same fields
FieldDefs lancLoteVisualFields();     // cdsLancLoteVisual (read-only overview)

// Auxiliary answers and the window's own tables.
FieldDefs pesqLoteFields();     // cdsPesqLote
FieldDefs dtIniFiltroFields();  // cdsDtIniFiltro
FieldDefs erroFields();         // qryErro (in-memory error list of the conference)
FieldDefs contOpeFields();      // qryContOpe, table CONTOPECTBL
FieldDefs loteFields();         // cdsLote of the report and FCONT dialogs (CDLOTE, DSOBSELOTE)
FieldDefs loteVazioFields();    // cdsLoteVazio

// Look-up shapes, in the order a pick list shows the columns.
FieldDefs empresaFields();     // qryEmpresa
FieldDefs contCtblFields();    // qryContCtbl
FieldDefs histPadrFields();    // qryHistPadr
FieldDefs filialFields();      // qryFilial
FieldDefs centCustFields();    // qryCentCust
FieldDefs clienteFields();     // qryCliente
FieldDefs fornecedorFields();  // qryFornecedor
FieldDefs bancoFields();       // qryBanco
// The dialogs' own account look-ups: every account for the entry filter, the last level
// for the FCONT tool; and the entry filter's company parameters.
FieldDefs contCtblFiltroFields();  // qryContCtbl of the entry filter
FieldDefs contCtblFContFields();   // qryContCtbl of the FCONT tool
FieldDefs contOpFiltroFields();    // qryContOp of the entry filter

// Result sets of the conference checks.
FieldDefs confRatcCusFields();         // cdsConfRatcCus
FieldDefs confValorRateioFields();     // cdsConfValorRateio
FieldDefs confFilialNaoRelacFields();  // cdsConfFilialNaoRelac
FieldDefs confCentCustFilFields();     // cdsConfCentCustFil
FieldDefs confIdentFields();           // cdsConfIdent
FieldDefs confCodComerFields();        // cdsConfCodComer
FieldDefs confLancIdentFields();       // cdsConfLancIdent
FieldDefs confFornFields();            // cdsConfForn
FieldDefs confClieFields();            // cdsConfClie
FieldDefs confBancoFields();           // cdsConfBanco
FieldDefs confDtLancFields();          // cdsConfDtLanc
FieldDefs confLancLoteFields();        // cdsConfLancLote
FieldDefs confTodosLancFields();       // cdsConfTodosLanc

// By component name ("cdsCapaLote", "qryContCtbl", ...), letter case ignored; empty when the
// name is not one of the above.
FieldDefs recordFields(QStringView componentName);

// Edit masks the windows give their fields.
inline constexpr const char* kCodEmpresaMask = "99;0; ";
inline constexpr const char* kCodFilialMask = "9999;0; ";  // branches and cost centres
inline constexpr const char* kCompetenciaMask = "!99/99/0000;1; ";

}  // namespace ctb
