// The batch window: entries of a spreadsheet's file imported into the current batch.
#include "Cli_Ctb12100.h"
#include "Cli_Ctb12170.h"
#include "platform/Consiste.h"

namespace ctb {

void TfrmCapaLote::wireImportEvents() {
    importEnabling_.window = this;
    cdsCapaLote.addObserver(&importEnabling_);
    mnuImportar->onClick = [this](form::Control&) { mnuImportarClick(); };
}

void TfrmCapaLote::habImportar() {
    // Called from the header list's own notifications, also while the window is being built.
    if (!mnuImportar || !pgcPadrao) return;
    mnuImportar->setEnabled(onPage(tshFolhaDados) && capaDaEmpresa() && capaRows() && capaBrowse() &&
                            currentIdLote() == u"D");
}

// Phases: the batch is checked again (status, lock); the file is chosen, sent, checked and
// imported in its dialog; the overview of the batch is then shown, read anew.
void TfrmCapaLote::mnuImportarClick() {
    requireCapaDaEmpresa();
    if (currentIdLote() != u"D")
        MensErro(QStringLiteral("Lançamentos só podem ser importados em lote com status Digitação."), true);
    // Held by another session, it is refused here, before any file is read.
    Bloq_CapaLote(false);
    if (!ImportaLancamentos(*this)) return;
    boGetDelPartida = true;
    pgcPadrao->setActivePage(tshFormulario);
    pgcPadraoChange();
}

}  // namespace ctb
