/*
 * Lets the user choose one of three orders, turns the choice into a code and has the batch window
 * reload its overview with it before the dialog closes.
 */
#include "Cli_Ctb12130.h"
#include "Cli_Ctb12100.h"

namespace ctb {

TfrmOrdenaLote::TfrmOrdenaLote(TfrmCapaLote& owner)
    : base::TfrmRotiGeral(QStringLiteral("TfrmOrdenaLote"), QStringLiteral("Ordenar"), QStringLiteral("CTB12130"),
                          10612130),
      owner_(owner) {
    rdgOrdem =
        add<form::RadioGroup>(grbDadosRel, QStringLiteral("rdgOrdem"), QStringLiteral("Ordenar por "),
                              QStringList{QStringLiteral("Número do Lançamento"), QStringLiteral("Conta Contábil"),
                                          QStringLiteral("Data do Lançamento")});
    rdgOrdem->setBold(true);
    // Each new dialog starts on entry number, whatever was chosen before.
    rdgOrdem->setItemIndex(0);
    finishLayout();
    activeControl = rdgOrdem;
}

QString TfrmOrdenaLote::orderCode(int itemIndex) {
    switch (itemIndex) {
    case 0:
        return QStringLiteral("0");
    case 1:
        return QStringLiteral("1");
    default:
        return QStringLiteral("2");
    }
}

// A failed reload abandons before the close: the dialog stays open over the previous rows.
void TfrmOrdenaLote::sbtConfirmaClick() {
    // Stored before the reload, so it holds the order asked for even when the reload fails.
    stOrdem = orderCode(rdgOrdem->itemIndex());
    owner_.GetLancLoteVisual(true, stOrdem);
    modalResult = 1;
    close();
}

}  // namespace ctb
