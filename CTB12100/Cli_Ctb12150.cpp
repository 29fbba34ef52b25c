/*
 * Filters the batches listed in the batch window by code range, initial date, total value and
 * status. Confirming checks the controls, writes the limits into the window's own filter fields,
 * reloads its list and only then keeps the values in Filtro. For batch, total and status a
 * companion field holds "T" when there is no limit and "N" when there is one. Filtro restores the
 * controls later, except for the dates, which are taken from the window.
 */
#include "Cli_Ctb12150.h"
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"

namespace ctb {

using form::Control;
using form::Kind;

TfrmFiltroCapa::TfrmFiltroCapa(TfrmCapaLote& owner)
    : base::TfrmFiltroPadrao(QStringLiteral("TfrmFiltroCapa"), QStringLiteral("Filtro Capa de Lote"),
                             QStringLiteral("CTB12150"), owner.NetCapaLote),
      owner_(owner) {
    msgPadrao.setLines({QStringLiteral("lote_inf|Lote deve ser informado."),
                        QStringLiteral("valor_inf|Valor deve ser informado."),
                        QStringLiteral("DtIni_NInf|Data inicial deve ser informada."),
                        QStringLiteral("DtIni_Maior|Data final deve ser maior ou igual data inicial."),
                        QStringLiteral("DtFin_NInf|Data final deve ser informada."),
                        QStringLiteral("LOTF_DEV|Lote final deve ser maior ou igual ao inicial."),
                        QStringLiteral("VRFIN_DEV|Valor final deve ser maior ou igual ao inicial."),
                        QStringLiteral("LOTE_INI|Lote inicial deve ser informado."),
                        QStringLiteral("LOTE_FIN|Lote final deve ser informado.")});

    auto label = [this](Control* parent, const char* name, const char* caption) {
        Control* l = add<Control>(parent, Kind::Label, QString::fromLatin1(name));
        l->setCaption(QString::fromUtf8(caption));
        return l;
    };
    grbLote = add<Control>(grbFiltroPadrao, Kind::GroupBox, QStringLiteral("grbLote"));
    grbLote->setCaption(QStringLiteral("Lote"));
    lblLoteIni = label(grbLote, "lblLoteIni", "de");
    medLoteIni = add<form::Edit>(grbLote, QStringLiteral("medLoteIni"));
    medLoteIni->setMaxLength(20);
    lblLoteFin = label(grbLote, "lblLoteFin", "até");
    medLoteFin = add<form::Edit>(grbLote, QStringLiteral("medLoteFin"));
    medLoteFin->setMaxLength(20);

    gbrDtIni = add<Control>(grbFiltroPadrao, Kind::GroupBox, QStringLiteral("gbrDtIni"));
    gbrDtIni->setCaption(QStringLiteral("Data Inicial"));
    lblDtIni = label(gbrDtIni, "lblDtIni", "de");
    depDtIni = add<form::DateEdit>(gbrDtIni, QStringLiteral("depDtIni"));
    lblDtFin = label(gbrDtIni, "lblDtFin", "até");
    depDtFin = add<form::DateEdit>(gbrDtIni, QStringLiteral("depDtFin"));

    gbrVrTotal = add<Control>(grbFiltroPadrao, Kind::GroupBox, QStringLiteral("gbrVrTotal"));
    gbrVrTotal->setCaption(QStringLiteral("Valor Total"));
    lblVrTotalIni = label(gbrVrTotal, "lblVrTotalIni", "de");
    medVrTotalIni = add<form::NumberEdit>(gbrVrTotal, QStringLiteral("medVrTotalIni"), 2);
    lblVrTotalFin = label(gbrVrTotal, "lblVrTotalFin", "até");
    medVrTotalFin = add<form::NumberEdit>(gbrVrTotal, QStringLiteral("medVrTotalFin"), 2);

    gbrStatus = add<Control>(grbFiltroPadrao, Kind::GroupBox, QStringLiteral("gbrStatus"));
    gbrStatus->setCaption(QStringLiteral("Status"));
    chbDigitacao = add<form::CheckBox>(gbrStatus, QStringLiteral("chbDigitacao"), QStringLiteral("Digitação"));
    chbConferido = add<form::CheckBox>(gbrStatus, QStringLiteral("chbConferido"), QStringLiteral("Conferido"));
    chbLiberado = add<form::CheckBox>(gbrStatus, QStringLiteral("chbLiberado"), QStringLiteral("Liberado"));

    finishLayout();
    activeControl = medLoteIni;
    setTabOrder({medLoteIni, medLoteFin, depDtIni, depDtFin, medVrTotalIni, medVrTotalFin, chbDigitacao, chbConferido,
                 chbLiberado, edtDsOpcao, sbtConfirma, sbtCancel});

    // Only the initial batch has an exit action of its own; the dates are checked for validity on
    // leaving and once more on confirmation.
    medLoteIni->onExit = [this](Control&) { medLoteIniExit(); };
    depDtIni->onExit = [this](Control&) { depDtIni->checkValidDate(); };
    depDtFin->onExit = [this](Control&) { depDtFin->checkValidDate(); };
    medVrTotalIni->onKeyDown = [this](Control&, int& key, form::Modifiers) { medVrTotalKeyDown(key); };
    medVrTotalFin->onKeyDown = [this](Control&, int& key, form::Modifiers) { medVrTotalKeyDown(key); };
    // A cancelled key-down does not stop the character it types: the minus is refused there too.
    for (form::NumberEdit* e : {medVrTotalIni, medVrTotalFin})
        e->onKeyPress = [](Control&, QChar& ch) {
            // A null character replaces the minus, so nothing is typed.
            if (ch == u'-') ch = QChar();
        };
    onActivate = nullptr;
}

// Loads the window's dates only when its company differs from the one they were last loaded for.
// Repeated calls for the same company leave the dates in the controls as they are.
void TfrmFiltroCapa::prepare() {
    if (empresaDatas_ == owner_.stEmpresa) return;
    empresaDatas_ = owner_.stEmpresa;
    depDtIni->setDate(owner_.vsDtINi);
    depDtFin->setDate(owner_.vsDtFin);
}

// Makes a single batch the default range: leaving the field with "10" gives 10 to 10. It
// overwrites any final batch already entered, so a wider range is typed after this field, and an
// empty initial batch empties the final one too.
void TfrmFiltroCapa::medLoteIniExit() { medLoteFin->setText(medLoteIni->text()); }

void TfrmFiltroCapa::medVrTotalKeyDown(int& key) {
    // Totals are never negative.
    if (key == form::key::NumpadMinus || key == form::key::Minus) key = 0;
}

// Copies between the controls and Filtro, in the direction the flag gives. The two ways differ for
// the dates: they are saved to Filtro, but the controls get them back from the window.
void TfrmFiltroCapa::Atualiza_Filtro(bool toControls) {
    if (toControls) {
        medLoteIni->setText(Filtro.Lote.stLoteIni);
        medLoteFin->setText(Filtro.Lote.stLoteFin);
        depDtIni->setDate(owner_.vsDtINi);
        depDtFin->setDate(owner_.vsDtFin);
        medVrTotalIni->setNumber(Filtro.vrTotal.doVrIni);
        medVrTotalFin->setNumber(Filtro.vrTotal.doVrFin);
        chbDigitacao->setChecked(Filtro.Status.boDigitacao);
        chbConferido->setChecked(Filtro.Status.boConferido);
        chbLiberado->setChecked(Filtro.Status.boLiberado);
        return;
    }
    Filtro.Lote.stLoteIni = medLoteIni->text();
    Filtro.Lote.stLoteFin = medLoteFin->text();
    Filtro.dtInicial.dtInicIni = depDtIni->date();
    Filtro.dtInicial.dtInicFin = depDtFin->date();
    Filtro.vrTotal.doVrIni = medVrTotalIni->number();
    Filtro.vrTotal.doVrFin = medVrTotalFin->number();
    Filtro.Status.boDigitacao = chbDigitacao->checked();
    Filtro.Status.boConferido = chbConferido->checked();
    Filtro.Status.boLiberado = chbLiberado->checked();
}

bool TfrmFiltroCapa::btfLoadOpcClick() {
    const bool picked = base::TfrmFiltroPadrao::btfLoadOpcClick();
    repaint();
    // The picked set becomes the saved filter, so that restoring the saved filter restores it;
    // the dates always come from the batch window.
    if (picked) Atualiza_Filtro(false);
    Atualiza_Filtro(true);
    return picked;
}

void TfrmFiltroCapa::sbtConfirmaClick() {
    TfrmCapaLote& w = owner_;
    w.boConfirmado = true;
    // The status text is built by appending below, so what an earlier confirmation left must go
    // first.
    stStatus.clear();

    // Repeated here because confirming may not have moved the focus out of a date field.
    depDtIni->checkValidDate();
    depDtFin->checkValidDate();

    auto refuse = [this](Control* c, const char16_t* key) {
        c->setFocus();
        MensErro(msgPadrao.msg(key), true);
    };
    if (EmptyString(depDtIni->text())) refuse(depDtIni, u"DtIni_NInf");
    if (EmptyString(depDtFin->text())) refuse(depDtFin, u"DtFin_NInf");
    // Both dates are known to be filled by now, so the comparison never meets an empty one. Equal
    // dates pass and select a single day.
    if (depDtFin->date() < depDtIni->date()) refuse(depDtIni, u"DtIni_Maior");

    const bool iniEmpty = EmptyString(medLoteIni->text()), finEmpty = EmptyString(medLoteFin->text());
    // The range is all or nothing: both ends empty lifts the limit, and one end alone is refused.
    if (iniEmpty && finEmpty) {
        w.vsLoteIn.clear();
        w.vsLoteFin.clear();
        w.vsTLote = QStringLiteral("T");
    } else {
        if (iniEmpty) refuse(medLoteIni, u"LOTE_INI");
        if (finEmpty) refuse(medLoteFin, u"LOTE_FIN");
        // Codes compare as text, character by character: "10" to "9" passes, while "9" to "10" is
        // refused.
        if (QString::compare(medLoteIni->text(), medLoteFin->text(), Qt::CaseSensitive) > 0)
            refuse(medLoteFin, u"LOTF_DEV");
        w.vsLoteIn = medLoteIni->text();
        w.vsLoteFin = medLoteFin->text();
        w.vsTLote = QStringLiteral("N");
    }

    // A batch range replaces the date limit, so the window gets null dates and the batches are
    // found whatever their date. Testing the initial code is enough, because a range with one end
    // empty was refused above.
    if (!iniEmpty) {
        w.vsDtINi = QDate();
        w.vsDtFin = QDate();
    } else {
        w.vsDtINi = depDtIni->date();
        w.vsDtFin = depDtFin->date();
    }

    const double vrIni = medVrTotalIni->number(), vrFin = medVrTotalFin->number();
    // Zero in both fields means no value limit. An entry of 0 to 500 is a real range and sets "N",
    // while 500 to 0 is refused.
    if (vrIni == 0 && vrFin == 0) {
        w.vsVrTotalIni = vrIni;
        w.vsVrTotalFin = vrFin;
        w.vsTTotal = QStringLiteral("T");
    } else {
        if (vrFin < vrIni) refuse(medVrTotalFin, u"VRFIN_DEV");
        w.vsVrTotalIni = vrIni;
        w.vsVrTotalFin = vrFin;
        w.vsTTotal = QStringLiteral("N");
    }

    // Each ticked status adds its letter between underscores: Digitação and Liberado together give
    // "_D__L_". With none ticked the status is not limited, which is marked by "T".
    if (chbDigitacao->checked()) stStatus += QStringLiteral("_D_");
    if (chbConferido->checked()) stStatus += QStringLiteral("_C_");
    if (chbLiberado->checked()) stStatus += QStringLiteral("_L_");
    if (!stStatus.isEmpty()) {
        w.vsIdLote = stStatus;
        w.vsTIdLote = QStringLiteral("N");
    } else {
        w.vsIdLote.clear();
        w.vsTIdLote = QStringLiteral("T");
    }

    // The window's fields must all be set before this reload. Filtro is saved only after it, so a
    // reload that throws leaves the last confirmed values in place and the dialog open.
    w.GetCapaLote();
    Atualiza_Filtro(false);
    modalResult = 1;
    close();
}

// Takes back the confirmed mark, which sbtConfirmaClick sets before its checks and which a refused
// attempt may therefore have left on.
void TfrmFiltroCapa::sbtCancelClick() {
    base::TfrmFiltroPadrao::sbtCancelClick();
    owner_.boConfirmado = false;
}

}  // namespace ctb
