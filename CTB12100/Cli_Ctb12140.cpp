/*
 * Shows the history text of the window's current entry line and, on confirmation, writes it back
 * into that line's record without posting it. CriaHistorico builds, fills and shows the dialog,
 * while boFrmClose tells the caller afterwards how it ended.
 */
#include "Cli_Ctb12140.h"
#include "Cli_Ctb12100.h"
#include "platform/form/Application.h"

namespace ctb {

bool boFrmClose = false;

namespace {
bool boIdCriado = false;
}

TfrmHistLote::TfrmHistLote(TfrmCapaLote& owner)
    : base::TfrmRotiGeral(QStringLiteral("TfrmHistLote"), QStringLiteral("Histórico do Lançamento do Lote"),
                          QStringLiteral("CTB12140")),
      owner_(owner) {
    panTitulo = add<form::Control>(grbDadosRel, form::Kind::Label, QStringLiteral("panTitulo"));
    panTitulo->setCaption(QStringLiteral("Descrição"));
    panTitulo->setBold(true);
    panTitulo->setInfoColor(true);
    memDesc = add<form::Edit>(grbDadosRel, QStringLiteral("memDesc"), form::Kind::Memo);
    finishLayout();
    // Enter in the text is a new line, not the confirmation.
    defaultButton = nullptr;
    activeControl = memDesc;
}

void TfrmHistLote::FormCreate() {
    boFrmClose = false;
    RecordSet& lines = owner_.cdsLancLote;
    // The field is read only when the set is open and has a row; otherwise the memo starts empty.
    memDesc->setText(lines.active() && !lines.isEmpty() ? lines.field(u"DSHISTLOTE").asString() : QString());
    // Outside an edit or insert the text can only be viewed.
    sbtConfirma->setEnabled(lines.editing());
}

void TfrmHistLote::sbtConfirmaClick() {
    boFrmClose = true;
    modalResult = 1;
    close();
    RecordSet& lines = owner_.cdsLancLote;
    // A field can be written only while its record is in edit state.
    if (!lines.editing()) lines.edit();
    // The field keeps its first 200 characters.
    lines.field(u"DSHISTLOTE").setAsString(memDesc->text());
}

void TfrmHistLote::sbtCancelClick() {
    base::TfrmRotiGeral::sbtCancelClick();
    boFrmClose = false;
}

void TfrmHistLote::FormClose(form::CloseAction& action) {
    base::TfrmRotiGeral::FormClose(action);
    boIdCriado = false;
}

void CriaHistorico(TfrmCapaLote& owner) {
    form::app().backend().busyCursor(true);
    // Gives the cursor back even if building the dialog throws; the flag keeps the destructor from
    // releasing it twice.
    struct Restore {
        bool on = true;
        void off() {
            if (on) form::app().backend().busyCursor(false);
            on = false;
        }
        ~Restore() { off(); }
    } cursor;
    TfrmHistLote dialog(owner);
    boIdCriado = true;
    dialog.FormCreate();
    // Released before the modal loop, or the cursor would stay busy while the user types.
    cursor.off();
    dialog.showModal();
}

}  // namespace ctb
