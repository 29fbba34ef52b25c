/*
 * Builds the frame of a confirm dialog in steps, because the derived constructor decides where the
 * buttons fall in the tab order. It calls addConfirmButtons at that place and finishLayout
 * afterwards, which needs the buttons to exist.
 */
#include "ConfirmDialog.h"

namespace ctb::base {

using form::Control;
using form::Kind;

ConfirmDialog::ConfirmDialog(QString className, QString caption, QString screenCode)
    : form::Form(std::move(className), std::move(caption)), screenCode_(std::move(screenCode)) {
    lblCodTela = add<Control>(this, Kind::Label, QStringLiteral("lblCodTela"));
    lblCodTela->setCaption(screenCode_);
    // Goes through the virtual FormClose, so a derived dialog can choose another close action.
    onClose = [this](form::Form&, form::CloseAction& a) { FormClose(a); };
}

// Destroys the controls while the members of this class still exist.
ConfirmDialog::~ConfirmDialog() { destroyControls(); }

void ConfirmDialog::addConfirmButtons() {
    panMenu = add<Control>(this, Kind::Panel, QStringLiteral("panMenu"));
    panBotoes = add<Control>(panMenu, Kind::Panel, QStringLiteral("panBotoes"));
    sbtConfirma = add<form::Button>(panBotoes, QStringLiteral("sbtConfirma"));
    sbtConfirma->setHint(QStringLiteral("Confirmar"));
    sbtCancel = add<form::Button>(panBotoes, QStringLiteral("sbtCancel"));
    sbtCancel->setHint(QStringLiteral("Cancelar"));
    for (form::Button* b : {sbtConfirma, sbtCancel}) b->setKeyboardFocusOnly(true);
}

void ConfirmDialog::finishLayout() {
    sbtConfirma->onClick = [this](Control&) { sbtConfirmaClick(); };
    sbtCancel->onClick = [this](Control&) { sbtCancelClick(); };
    defaultButton = sbtConfirma;
    cancelButton = sbtCancel;
}

void ConfirmDialog::FormClose(form::CloseAction& action) { action = form::CloseAction::Hide; }

void ConfirmDialog::sbtCancelClick() {
    // Set before close, so the result is already in place when the close handler runs.
    modalResult = 2;
    close();
}

}  // namespace ctb::base
