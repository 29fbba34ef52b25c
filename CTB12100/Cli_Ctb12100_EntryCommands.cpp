// The entry page's commands (Incluir, Alterar, Excluir, Cancelar, Confirmar), the checks of the
// document panel, and the enabling that follows the line record set's state.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/form/Application.h"

namespace ctb {

using form::Control;
using State = RecordSet::State;

void TfrmCapaLote::wireEntryCommandEvents() {
    depLancLote->onExit = [this](Control&) { depLancLoteExit(); };
    panDocumento->onExit = [this](Control&) { panDocumentoExit(); };
    panInfor->onExit = [this](Control&) { panInforExit(); };
}

// Also moves qryContOpe to the company's row, which later reads of that query see. With no such
// row the result is false and the field is not read.
bool TfrmCapaLote::companyParam(QStringView field, QStringView value) {
    return qryContOpe->Locate(QStringLiteral("CDEMPRESA"), Value(medCdEmpresa->text()), {.caseInsensitive = true}) &&
           qryContOpe->FieldByName(field).asString() == value;
}

// The order matters: the number is fetched first, then the lines are filtered to it, and only then
// is a line appended, because the insert events take their values from what the filter shows and
// from stLancamento.
void TfrmCapaLote::incluirLanc() {
    // The answer is a JSON text; a failure stops here with its message.
    const std::string answer =
        callServer(QStringLiteral("PrxLancLote"), {medCdEmpresa->text(), currentText(cdsCapaLote, u"CDLOTE")});
    // QJsonDocument accepts only an array or object at the top, so the bare text is wrapped in
    // brackets: "00007" in quotes becomes a one-item array whose item 0 is that string. An answer
    // that does not parse gives an empty array and an undefined value, which the next test
    // refuses.
    const QJsonValue number =
        QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromStdString(answer) + "]").array().at(0);
    // A JSON number such as 7 without quotes is refused too, since only a string keeps leading
    // zeros.
    if (!number.isString() || number.toString().trimmed().isEmpty())
        MensErro(QStringLiteral("Resposta inválida do servidor ao pedir o número do lançamento."), true);
    stLancamento = number.toString();
    Bloq_CapaLote(false);
    if (!cdsLancLote.active()) cdsLancLote.createEmpty();
    cdsLancLote.setFiltered(false);
    // append() runs cdsLancLoteBeforeInsert, which continues from the last line it finds. Filtered
    // to a new number it finds none, so the entry starts at 00001 with value 0. Apostrophes are
    // doubled to stay inside the filter's quotes.
    cdsLancLote.setFilter(QStringLiteral("[NRLANCLOTE]='%1'")
                              .arg(QString(stLancamento).replace(QLatin1Char('\''), QStringLiteral("''"))));
    cdsLancLote.setFiltered(true);
    const bool lines = lancLoteRows();
    depLancLote->setReadOnly(lines);
    edtNDoc->setReadOnly(lines);
    cdsRateCCusto.close();
    cdsRateCCusto.createEmpty();
    dbgLancLoteEdit->setEnabled(true);
    cdsLancLote.append();
    // The batch's first day is the lowest date depLancLoteExit accepts. The document number is
    // left blank for the user, and panDocumentoExit does not let the panel go without one.
    depLancLote->setDate(cdsCapaLote.field(u"DTINICLOTE").asDate());
    edtNDoc->setText(QString());
    edtNDoc->setFocus();
}

void TfrmCapaLote::alterarLanc() {
    Bloq_CapaLote(false);
    base::TfrmPadrao::sbtAlterarClick();
    // With the focus in the apportionment grid the command is meant for that row, and the line
    // stays in browse.
    if (cdsRateCCusto.active() && cdsRateCCusto.state() == State::Browse && focusIn(dbgLancCusto)) {
        cdsRateCCusto.edit();
        return;
    }
    if (cdsLancLote.state() != State::Browse) return;
    if (edtNDoc->text().isEmpty() && !lancLoteRows()) edtNDoc->setFocus();
    cdsLancLote.edit();
    // The account's kinds are copied into the line now open. If the account is not found, the line
    // stays open with the kinds it had. Unlike cdsLancLoteAfterScroll, this leaves CDLLOTCOME as
    // it is.
    if (!lancLoteRows() || !loadLineAccount()) return;
    const QString kind = qryContCtbl->FieldByName(u"IDTIPOCOME").asString();
    cdsLancLote.field(u"IDLLOTCOME").setAsString(kind);
    cdsLancLote.field(u"IDTIPOCOME").setAsString(kind);
    cdsLancLote.field(u"IDCONTCCUS").setAsString(qryContCtbl->FieldByName(u"IDCONTCCUS").asString());
}

void TfrmCapaLote::excluirLanc() {
    if (!cdsLancLote.active() || cdsLancLote.state() != State::Browse || !lancLoteRows()) return;
    // Read before the reloads below, and used both in the question and in the request. The server
    // gets the entry number alone, so the whole entry goes in one call and not line by line.
    const QString entry = cdsLancLote.field(u"NRLANCLOTE").asString();
    if (!form::app().backend().question(msgPadrao.msg(u"DeleteRecord?") + entry + u'.')) return;
    Bloq_CapaLote(true);
    callServer(QStringLiteral("SetDelLanc"), {medCdEmpresa->text(), cdsLancLote.field(u"CDLOTE").asString(), entry});
    depLancLote->setDate(QDate());
    edtNDoc->setText(QString());
    edtNDoc->setReadOnly(false);
    depLancLote->setReadOnly(false);
    edtNDoc->setFocus();
    for (Control* c : std::initializer_list<Control*>{mnuFiltro, sbtFiltro, mnuVerificar, sbtVerificar})
        c->setEnabled(false);
    GetLancLoteVisual(false, QString());
    pgcPadrao->setActivePage(tshFormulario);
    pgcPadraoChange();
    GetLancLote(false, QString(), QDate());
}

void TfrmCapaLote::cancelarLanc() {
    // Taken before the question and kept whatever the answer: once a new line is cancelled there
    // may be no row left to read it from.
    stLancamento = currentText(cdsLancLote, u"NRLANCLOTE");
    if (!ShowMsg(msgMensagensPadroes, u"Canc")) return;
    // A focused apportionment row goes before its line, because filterRateCCusto does not touch
    // the filter while such a row is open. One without the focus is cancelled after the line.
    if (cdsRateCCusto.editing() && focusIn(dbgLancCusto)) cdsRateCCusto.cancel();
    if (cdsLancLote.editing()) {
        cdsLancLote.cancel();
        cdsLancLote.field(u"CDLLOTCOME").setEditMask(QString());
    }
    if (!lancLoteRows()) depLancLote->setDate(QDate());
    if (cdsRateCCusto.editing()) cdsRateCCusto.cancel();
    if (cdsCapaLote.state() == State::Edit) cdsCapaLote.cancel();
}

void TfrmCapaLote::confirmarLanc() {
    // A menu command or shortcut can arrive with the focus still in the date, before its exit
    // event has checked it.
    if (depLancLote->focused()) depLancLoteExit();
    const bool gerencial = companyParam(u"IDCONTGERE", u"S");
    {
        if (edtNDoc->text().trimmed().isEmpty()) {
            edtNDoc->setFocus();
            MensErro(msgPadrao.msg(u"DocVaz"), true);
        }
        if (EmptyString(depLancLote->text())) {
            depLancLote->setFocus();
            MensErro(msgPadrao.msg(u"Datalanc_Inf"), true);
        }
        // The row being keyed is stored first, so that it is already in place when the line's post
        // runs the checks of cdsLancLoteBeforePost.
        if (cdsRateCCusto.editing()) cdsRateCCusto.post();
        if (cdsLancLote.editing()) cdsLancLote.post();
        if (gerencial && lancLoteRows()) {
            const QString kind = cdsLancLote.field(u"IDCONTCCUS").asString();
            // A line of kind "G" or "R" needs at least one apportionment row; other kinds pass
            // without one. This looks at the current line, and the walk below covers the rest of
            // the entry.
            if ((!cdsRateCCusto.active() || cdsRateCCusto.isEmpty()) && (kind == u"G" || kind == u"R")) {
                loadLineAccount();
                Vd_IdentComer();
                dbgLancCusto->setFocus();
                focusField(cdsRateCCusto.field(u"CDFILIAL"));
                MensErro(msgPadrao.msg(u"LANC_DEV"), true);
            }
            // Every line of the entry, from the first; the cursor stays on a line refused.
            cdsLancLote.disableControls();
            // With the flag up both scroll handlers return at once, so passing over a line neither
            // refilters the apportionment nor puts the line into change mode.
            inLineWalk = true;
            try {
                Habilita_Rateio();
                checkEntryApportionment();
                cdsLancLote.first();
            } catch (...) {
                inLineWalk = false;
                // The scroll handler was silent during the walk, so the filter is set by hand to
                // the line the cursor stopped on before the controls show it.
                filterRateCCusto();
                cdsLancLote.enableControls();
                throw;
            }
            inLineWalk = false;
            filterRateCCusto();
            Habilita_Rateio();
            cdsLancLote.enableControls();
        }
        for (Control* c :
             std::initializer_list<Control*>{sbtConferencia, mnuConferencia, sbtLiberacao, mnuLiberacao, sbtFiltro,
                                             mnuFiltro, sbtVerificar, mnuVerificar, sbtReverLote, mnuReversao})
            c->setEnabled(false);
        // cdsLancLoteAfterPost does the same when a line was posted; this also covers a confirm in
        // which only an apportionment row changed. Either way the batch needs a new conference.
        if (currentIdLote() != u"D") {
            cdsCapaLote.edit();
            cdsCapaLote.field(u"IDLOTE").setAsString(QStringLiteral("D"));
            cdsCapaLote.post();
        }
        PesquisaTipoConta();
    }

    // A document number or date changed in the panel goes to every line of the entry.
    if (lancLoteRows() && cdsLancLoteVisual.active() && !cdsLancLoteVisual.isEmpty()) {
        const bool changed = edtNDoc->text() != cdsLancLoteVisual.field(u"NRDOCULOTE").asString() ||
                             depLancLote->date() != cdsLancLoteVisual.field(u"DTLANCLOTE").asDate();
        // The old number and date come from the current row of cdsLancLoteVisual. If that row
        // belongs to another entry, a difference means nothing and the lines are left alone.
        if (changed &&
            cdsLancLoteVisual.field(u"NRLANCLOTE").asString() == cdsLancLote.field(u"NRLANCLOTE").asString()) {
            const QString seq = cdsLancLote.field(u"NRSEQLANLOTE").asString();
            stLancamento = cdsLancLote.field(u"NRLANCLOTE").asString();
            stNRLANCLOTE = stLancamento;
            GetLancLote(true, edtNDoc->text(), depLancLote->date());
            boGetDelPartida = true;
            cdsLancLote.locate(QStringLiteral("NRSEQLANLOTE"), Value(seq), {.caseInsensitive = true});
        }
    }

    sbtProcurar->setEnabled(false);
    mnuProcurar->setEnabled(false);
    if (lancLoteRows()) {
        dbgLancLoteEdit->setFocus();
        cdsLancLote.disableControls();
        try {
            // Here inLineWalk is down, so on the entry page the move runs cdsLancLoteAfterScroll,
            // which sets the apportionment filter and may open the first line to align its kinds.
            cdsLancLote.first();
        } catch (...) {
            cdsLancLote.enableControls();
            throw;
        }
        cdsLancLote.enableControls();
    }
}

// An enabled sbtConfirmar stands for a line being edited, as dtsLancLoteStateChange sets it. Both
// ends of the period are accepted: for a batch from the 1st to the 31st, either day passes and the
// next day is refused. An empty date passes here and is caught by the panel exits.
void TfrmCapaLote::depLancLoteExit() {
    depLancLote->checkValidDate();
    if (EmptyString(depLancLote->text()) || !sbtConfirmar->enabled()) return;
    const QDate d = depLancLote->date();
    if (d < cdsCapaLote.field(u"DTINICLOTE").asDate() || d > cdsCapaLote.field(u"DTFINALOTE").asDate()) {
        depLancLote->setFocus();
        MensErro(msgPadrao.msg(u"Fora_lanc"), true);
    }
}

void TfrmCapaLote::panDocumentoExit() {
    if (!cdsLancLote.editing()) return;
    if (edtNDoc->text().trimmed().isEmpty()) {
        edtNDoc->setFocus();
        MensErro(msgPadrao.msg(u"DocVaz"), true);
    }
    if (EmptyString(depLancLote->text())) {
        depLancLote->setFocus();
        MensErro(msgPadrao.msg(u"Datalanc_Inf"), true);
    }
}

void TfrmCapaLote::panInforExit() {
    if (sbtConfirmar->enabled() && edtNDoc->text().trimmed().isEmpty()) {
        edtNDoc->setFocus();
        MensErro(msgPadrao.msg(u"DocVaz"), true);
    }
    if (sbtConfirmar->enabled() && EmptyString(depLancLote->text())) {
        depLancLote->setFocus();
        MensErro(msgPadrao.msg(u"Datalanc_Inf"), true);
    }
    // Leaving the panel saves the line. The flag stops a second post when a check inside
    // cdsLancLoteBeforePost moves the focus out of this panel.
    if (cdsLancLote.editing() && !inLinePost) cdsLancLote.post();
    Habilita_Rateio();
}

void TfrmCapaLote::dtsLancLoteStateChange() {
    if (!onPage(tshLancLote)) return;
    const bool editing = cdsLancLote.editing();
    const bool browse = cdsLancLote.state() == State::Browse;
    if (sbtImprimir) sbtImprimir->setEnabled(false);
    for (Control* c :
         std::initializer_list<Control*>{sbtConferencia, mnuConferencia, sbtLiberacao, mnuLiberacao, sbtReverLote,
                                         mnuReversao, mnuProcurar, sbtProcurar, mnuVerificar, sbtVerificar})
        c->setEnabled(false);
    mnuCancelar->setEnabled(editing);
    mnuConfirmar->setEnabled(editing);
    mnuIncluir->setEnabled(browse);
    // A released batch or an entry without lines cannot be changed or deleted. Incluir follows the
    // browse state alone; for a released batch it is cdsLancLoteBeforeInsert that refuses the new
    // line.
    const bool change = browse && currentIdLote() != u"L" && lancLoteRows();
    mnuAlterar->setEnabled(change);
    mnuExcluir->setEnabled(change);
    for (auto [b, m] : {std::pair{sbtCancelar, mnuCancelar},
                        {sbtConfirmar, mnuConfirmar},
                        {sbtIncluir, mnuIncluir},
                        {sbtAlterar, mnuAlterar},
                        {sbtExcluir, mnuExcluir}})
        b->setEnabled(m->enabled());
    sbtOrdenar->setEnabled(mnuOrdenar->enabled());
    // The other pages are closed while a line is open, so the user has to confirm or cancel before
    // leaving it.
    tshFormulario->setEnabled(!editing);
    tshFolhaDados->setEnabled(!editing);
    mnuFormulario->setEnabled(!editing);
    mnuFolhaDados->setEnabled(!editing);
    mnuLancamentos->setEnabled(tshLancLote->enabled());
    dbnPadrao->setEnabled(cdsCapaLote.state() == State::Browse);
    SetChildEnabled(*PanContaContabil1, !editing);
}

}  // namespace ctb
