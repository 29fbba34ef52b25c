#pragma once
#include "platform/form/Form.h"
#include "records/Messages.h"

namespace ctb::base {

// The framework's routine dialog: the screen code, the group that holds the dialog's own
// controls, Confirm and Cancel, and the help button. Cancel closes the dialog and does
// nothing else; a derived dialog gives Confirm its meaning. Modal dialogs of this kind are
// created anew for each opening, so they keep nothing between openings.
class TfrmRotiGeral : public form::Form {
public:
    TfrmRotiGeral(QString className, QString caption, QString screenCode, int helpContext = 0);
    ~TfrmRotiGeral() override;

    form::Control* lblCodTela;
    form::Control* grbDadosRel;
    form::Control *panMenu, *panBotoes, *panHelp;
    form::Button *sbtConfirma, *sbtCancel, *sbtHelp;

    ctb::Messages msgPadrao;

    const QString& screenCode() const { return screenCode_; }
    int helpContext() const { return helpContext_; }

    // Base steps.
    virtual void FormCreate() {}
    virtual void FormClose(form::CloseAction& action);
    virtual void sbtConfirmaClick() {}
    virtual void sbtCancelClick();  // closes the dialog

protected:
    // Wires the buttons; called once by the derived dialog's constructor, after its controls
    // exist.
    void finishLayout();

private:
    QString screenCode_;
    int helpContext_;
};

}  // namespace ctb::base
