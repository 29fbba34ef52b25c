/*
 * Extends the confirm dialog with a group for the derived dialog's own controls and a help button,
 * which is created after the confirm buttons and sits in its own panel inside panMenu.
 */
#include "TfrmRotiGeral.h"

namespace ctb::base {

using form::Control;
using form::Kind;

TfrmRotiGeral::TfrmRotiGeral(QString className, QString caption, QString screenCode, int helpContext)
    : ConfirmDialog(std::move(className), std::move(caption), std::move(screenCode)), helpContext_(helpContext) {
    grbDadosRel = add<Control>(this, Kind::GroupBox, QStringLiteral("grbDadosRel"));
    addConfirmButtons();
    panHelp = add<Control>(panMenu, Kind::Panel, QStringLiteral("panHelp"));
    sbtHelp = add<form::Button>(panHelp, QStringLiteral("sbtHelp"));
    sbtHelp->setHint(QStringLiteral("Ajuda"));
}

TfrmRotiGeral::~TfrmRotiGeral() { destroyControls(); }

}  // namespace ctb::base
