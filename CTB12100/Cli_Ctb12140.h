#pragma once
#include "platform/base/TfrmRotiGeral.h"

namespace ctb {

class TfrmCapaLote;

// The whole history text of the current entry line, changed here while the line is being
// edited or inserted; the line itself is saved by the entry page.
class TfrmHistLote : public base::TfrmRotiGeral {
public:
    explicit TfrmHistLote(TfrmCapaLote& owner);

    form::Control* panTitulo;
    form::Edit* memDesc;

    void FormCreate() override;
    void sbtConfirmaClick() override;
    void sbtCancelClick() override;
    void FormClose(form::CloseAction& action) override;

private:
    TfrmCapaLote& owner_;
};

// True after the dialog was last closed by its confirmation.
extern bool boFrmClose;

// Opens the dialog modally over the batch window, created anew for each opening.
void CriaHistorico(TfrmCapaLote& owner);

}  // namespace ctb
