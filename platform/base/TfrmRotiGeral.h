#pragma once
#include "ConfirmDialog.h"

namespace ctb::base {

// The framework's routine dialog: the group that holds the dialog's own controls and the help
// button beside Confirm and Cancel. Dialogs of this kind are created anew for each opening,
// so they keep nothing between openings.
class TfrmRotiGeral : public ConfirmDialog {
public:
    TfrmRotiGeral(QString className, QString caption, QString screenCode, int helpContext = 0);
    ~TfrmRotiGeral() override;

    form::Control* grbDadosRel;
    form::Control* panHelp;
    form::Button* sbtHelp;

    int helpContext() const { return helpContext_; }

    // Base steps.
    virtual void FormCreate() {}

private:
    int helpContext_;
};

}  // namespace ctb::base
