#pragma once
#include "platform/form/Form.h"
#include "records/Messages.h"

namespace ctb::base {

// A modal dialog of the framework with its screen code, Confirm and Cancel. Cancel closes it
// with modal result 2 and does nothing else; closing only ends the modal loop, so its owner
// decides whether the dialog is freed or kept for the next opening; a derived dialog gives
// Confirm its meaning.
class ConfirmDialog : public form::Form {
public:
    ConfirmDialog(QString className, QString caption, QString screenCode);
    ~ConfirmDialog() override;

    form::Control* lblCodTela;
    form::Control *panMenu = nullptr, *panBotoes = nullptr;
    form::Button *sbtConfirma = nullptr, *sbtCancel = nullptr;

    ctb::Messages msgPadrao;

    const QString& screenCode() const { return screenCode_; }

    virtual void FormClose(form::CloseAction& action);
    virtual void sbtConfirmaClick() {}
    virtual void sbtCancelClick();  // closes the dialog

protected:
    // Adds the button bar where the derived dialog calls it, since the order of the controls
    // is their tab order.
    void addConfirmButtons();
    // Wires Confirm and Cancel, Enter and Escape; called once by the derived dialog's
    // constructor, after its controls exist.
    void finishLayout();

private:
    QString screenCode_;
};

}  // namespace ctb::base
