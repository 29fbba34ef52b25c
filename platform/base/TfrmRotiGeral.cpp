#include "TfrmRotiGeral.h"

namespace ctb::base {

using form::Control;
using form::Kind;

TfrmRotiGeral::TfrmRotiGeral(QString className, QString caption, QString screenCode, int helpContext)
    : form::Form(std::move(className), std::move(caption)),
      screenCode_(std::move(screenCode)),
      helpContext_(helpContext) {
    lblCodTela = add<Control>(this, Kind::Label, QStringLiteral("lblCodTela"));
    lblCodTela->setCaption(screenCode_);
    grbDadosRel = add<Control>(this, Kind::GroupBox, QStringLiteral("grbDadosRel"));

    panMenu = add<Control>(this, Kind::Panel, QStringLiteral("panMenu"));
    panBotoes = add<Control>(panMenu, Kind::Panel, QStringLiteral("panBotoes"));
    sbtConfirma = add<form::Button>(panBotoes, QStringLiteral("sbtConfirma"));
    sbtConfirma->setHint(QStringLiteral("Confirmar"));
    sbtCancel = add<form::Button>(panBotoes, QStringLiteral("sbtCancel"));
    sbtCancel->setHint(QStringLiteral("Cancelar"));
    panHelp = add<Control>(panMenu, Kind::Panel, QStringLiteral("panHelp"));
    sbtHelp = add<form::Button>(panHelp, QStringLiteral("sbtHelp"));
    sbtHelp->setHint(QStringLiteral("Ajuda"));

    onClose = [this](form::Form&, form::CloseAction& a) { FormClose(a); };
}

TfrmRotiGeral::~TfrmRotiGeral() { destroyControls(); }

void TfrmRotiGeral::finishLayout() {
    sbtConfirma->onClick = [this](Control&) { sbtConfirmaClick(); };
    sbtCancel->onClick = [this](Control&) { sbtCancelClick(); };
    defaultButton = sbtConfirma;
    cancelButton = sbtCancel;
}

// Each opening builds a new dialog, so closing only ends the modal loop; its owner frees it.
void TfrmRotiGeral::FormClose(form::CloseAction& action) { action = form::CloseAction::Hide; }

void TfrmRotiGeral::sbtCancelClick() {
    modalResult = 2;
    close();
}

}  // namespace ctb::base
