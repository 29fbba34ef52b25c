// The entry overview page: loading it with the entry filter and an order, the enabling while
// it is shown, its search, and the dialogs reached from the toolbar by page.
#include "Cli_Ctb12100.h"
#include "CTB12100/Cli_Ctb12110.h"
#include "CTB12100/Cli_Ctb12130.h"
#include "platform/Consiste.h"
#include "platform/Search.h"
#include "platform/ShowAvi.h"

namespace ctb {

using form::Control;

void TfrmCapaLote::wireOverviewEvents() {
    cdsLancLoteVisual.afterOpen = [this](RecordSet&) { cdsLancLoteVisualAfterOpen(); };
    dtsLancLoteVisual.onStateChange = [this](DataSource&) { dtsLancLoteVisualStateChange(); };
    dbgLancLote->onKeyDown = [this](Control&, int& key, form::Modifiers mods) { dbgLancLoteKeyDown(key, mods); };
    tshFormulario->onEnter = [this](Control&) { tshFormularioEnter(); };
    ScrollBox1->onEnter = [this](Control&) { ScrollBox1Enter(); };
    sbtOrdena->onClick = [this](Control&) { sbtOrdenaClick(); };
    mnuOrdena->onClick = [this](Control&) { sbtOrdenaClick(); };
}

// The server gets the vs* filter fields as they stand, so a caller sets them before calling and
// they serve the next reload too, until something writes them again.
void TfrmCapaLote::GetLancLoteVisual(bool boOrdena, const QString& Ordem) {
    WaitIndicator wait(this, avi::Carregando);
    const std::string packet = callServer(
        QStringLiteral("GetLancLoteVisual"),
        {vsCDEMPRESA,   vsCDLOTE,     vsCDCONTINI,   vsCDCONTFIM,     vsCDCONT,        vsDTCONTINI, vsDTCONTFIM,
         vsDTCONT,      vsCDHISTPADR, vsTCDHISTPADR, vsVRLANCLOTEINI, vsVRLANCLOTEFIM, vsTVRLOTE,   vsCDLLOTCOME,
         vsTCDLLOTCOME, vsNRDOCULOTE, vsTNRDOCULOTE, vsNRLANCLOTE,    vsTNRLANCLOTE,   vsTipoMov,   vsTTipoMov,
         boOrdena,      Ordem});
    // Only a good answer replaces the rows; reopening lets the page's enabling see the load.
    cdsLancLoteVisual.close();
    cdsLancLoteVisual.loadPacket(packet);
}

// Runs when a load reopens the rows. Off the overview page it changes nothing, because the search
// commands then belong to another page's list.
void TfrmCapaLote::cdsLancLoteVisualAfterOpen() {
    if (!onPage(tshFormulario)) return;
    sbtProcurar->setEnabled(!cdsLancLoteVisual.isEmpty());
    mnuProcurar->setEnabled(sbtProcurar->enabled());
}

void TfrmCapaLote::dtsLancLoteVisualStateChange() {
    if (!onPage(tshFormulario)) return;
    // Filtrar stays as the page switch left it: the entry filter is opened from here.
    for (Control* c : std::initializer_list<Control*>{sbtIncluir, mnuIncluir, sbtAlterar, mnuAlterar, sbtExcluir,
                                                      mnuExcluir, sbtVerificar, mnuVerificar})
        c->setEnabled(false);
}

// The overview is read-only: no line can be deleted from it.
void TfrmCapaLote::dbgLancLoteKeyDown(int& key, form::Modifiers mods) {
    if (key == form::key::Delete && mods.ctrl) key = 0;
}

// Entering the page reloads with the filter as last set, unlike pgcPadraoChange, which resets it
// to the current batch before its own load.
void TfrmCapaLote::tshFormularioEnter() { GetLancLoteVisual(false, QString()); }

// With the entry list closed or empty, the number remembered earlier stays in stLancamento.
void TfrmCapaLote::ScrollBox1Enter() {
    if (cdsLancLote.active() && !cdsLancLote.isEmpty()) stLancamento = cdsLancLote.field(u"NRLANCLOTE").asString();
}

// True when the overview, the entry list and the header agree on company and batch, and the first
// two also on the entry number. pgcPadraoChange then keeps the rows and the user's filter; a
// header moved to another batch gives false and brings a reload.
bool TfrmCapaLote::overviewOnCurrentEntry() {
    if (!cdsLancLoteVisual.active()) return false;
    const QString company = currentText(cdsLancLoteVisual, u"CDEMPRESA");
    const QString batch = currentText(cdsLancLoteVisual, u"CDLOTE");
    return company == currentText(cdsLancLote, u"CDEMPRESA") && batch == currentText(cdsLancLote, u"CDLOTE") &&
           currentText(cdsLancLoteVisual, u"NRLANCLOTE") == currentText(cdsLancLote, u"NRLANCLOTE") &&
           batch == currentText(cdsCapaLote, u"CDLOTE") && company == currentText(cdsCapaLote, u"CDEMPRESA");
}

// Narrows the filter to the batch the header list stands on and turns the other criteria off: "T"
// in a flag means no restriction, so the blank or zero limits beside it do not count.
void TfrmCapaLote::resetEntryFilter() {
    const QString all = QStringLiteral("T");
    vsCDEMPRESA = medCdEmpresa->text();
    vsCDLOTE = currentText(cdsCapaLote, u"CDLOTE");
    vsCDCONTINI.clear();
    vsCDCONTFIM.clear();
    // No date: the date criterion is off.
    vsDTCONTINI = QDate();
    vsDTCONTFIM = QDate();
    vsVRLANCLOTEINI = 0;
    vsVRLANCLOTEFIM = 0;
    for (QString* flag : {&vsCDCONT, &vsDTCONT, &vsCDHISTPADR, &vsTCDHISTPADR, &vsTVRLOTE, &vsCDLLOTCOME,
                          &vsTCDLLOTCOME, &vsNRDOCULOTE, &vsTNRDOCULOTE, &vsNRLANCLOTE, &vsTNRLANCLOTE, &vsTTipoMov})
        *flag = all;
}

// The header page uses the base search, after the company check; the overview searches its loaded
// rows. On the entry page neither branch runs and the click does nothing.
void TfrmCapaLote::sbtProcurarClick() {
    if (onPage(tshFolhaDados)) {
        requireCapaDaEmpresa();
        base::TfrmPadrao::sbtProcurarClick();
    } else if (onPage(tshFormulario)) Procura(cdsLancLoteVisual);
}

void TfrmCapaLote::sbtOrdenaClick() {
    TfrmOrdenaLote dialog(*this);
    dialog.FormCreate();
    dialog.showModal();
}

// The dialog is built once and kept, so it opens again with the values last confirmed. FormCreate
// has to run before the first showing, as it sets the account masks.
void TfrmCapaLote::CriaFiltro() {
    if (!boFiltroManu) {
        frmLoteFiltro = std::make_unique<TfrmLoteFiltro>(*this);
        frmLoteFiltro->FormCreate();
        boFiltroManu = true;
    }
    frmLoteFiltro->showModal();
}

// Emptied first, so that no report type from an earlier print is still set when the dialog opens.
void TfrmCapaLote::sbtImprimirClick() {
    stTipoRel.clear();
    showReportDialog();
}

// Moving to another batch can change the status that the commands depend on, so the whole enabling
// is worked out again as for a page switch.
void TfrmCapaLote::dbnPadraoClick() { pgcPadraoChange(); }

}  // namespace ctb
