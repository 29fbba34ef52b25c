// Header editing in the header grid: the record-set events, the commands on the header page,
// the sending of each change, typed dates and the batch lock.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "Cli_Ctb12100.h"
#include "HistoricoLote.h"
#include "platform/Consiste.h"
#include "platform/ShowAvi.h"

namespace ctb {

// Every change to the header list passes through these events, whether a button, the grid or
// another operation starts it. A before handler stops the change by throwing; the after handlers
// of post and delete send it to the server.
void TfrmCapaLote::wireHeaderEvents() {
    cdsCapaLote.beforeInsert = [this](RecordSet&) { cdsCapaLoteBeforeInsert(); };
    cdsCapaLote.onNewRecord = [this](RecordSet&) { cdsCapaLoteNewRecord(); };
    cdsCapaLote.beforeEdit = [this](RecordSet&) { cdsCapaLoteBeforeEdit(); };
    cdsCapaLote.afterEdit = [this](RecordSet&) { cdsCapaLoteAfterEdit(); };
    cdsCapaLote.beforePost = [this](RecordSet&) { cdsCapaLoteBeforePost(); };
    cdsCapaLote.afterPost = [this](RecordSet&) { cdsCapaLoteAfterPost(); };
    cdsCapaLote.afterCancel = [this](RecordSet&) { cdsCapaLoteAfterCancel(); };
    cdsCapaLote.beforeDelete = [this](RecordSet&) { cdsCapaLoteBeforeDelete(); };
    cdsCapaLote.afterDelete = [this](RecordSet&) { cdsCapaLoteAfterDelete(); };
    cdsCapaLote.beforeScroll = [this](RecordSet&) { cdsCapaLoteBeforeScroll(); };
    cdsCapaLote.afterScroll = [this](RecordSet&) { cdsCapaLoteAfterScroll(); };
    cdsCapaLote.setSetText(u"DTINICLOTE", [this](FieldRef f, const QString& t) { cdsCapaLoteDTINICLOTESetText(f, t); });
    cdsCapaLote.setSetText(u"DTFINALOTE", [this](FieldRef f, const QString& t) { cdsCapaLoteDTFINALOTESetText(f, t); });
    mnuHistLote->onClick = [this](Control&) { mnuHistLoteClick(); };
}

void TfrmCapaLote::mnuHistLoteClick() {
    if (!capaRows()) return;
    requireCapaDaEmpresa();
    MostraHistoricoLote(*this, medCdEmpresa->text(), cdsCapaLote.field(u"CDLOTE").asString());
}

// Commands on the header page; on the entry page they act on the entry.

void TfrmCapaLote::sbtIncluirClick() {
    if (onPage(tshLancLote)) return incluirLanc();
    if (!onPage(tshFolhaDados)) return;
    tshFolhaDados->setEnabled(true);
    mnuFolhaDados->setEnabled(true);
    base::TfrmPadrao::sbtIncluirClick();
}

void TfrmCapaLote::sbtAlterarClick() {
    if (onPage(tshLancLote)) return alterarLanc();
    if (!onPage(tshFolhaDados)) return;
    focusField(cdsCapaLote.field(u"DTINICLOTE"));
    base::TfrmPadrao::sbtAlterarClick();
}

void TfrmCapaLote::sbtExcluirClick() {
    if (onPage(tshLancLote)) return excluirLanc();
    if (!onPage(tshFolhaDados)) return;
    requireCapaDaEmpresa();
    if (ShowMsg(msgMensagensPadroes, u"Excl")) {
        repaint();
        // The lock comes after the user's confirmation and before the removal. If another session
        // holds the batch, this throws and the row stays. The removal then runs the before and
        // after delete handlers, which ask the server and send the change.
        Bloq_CapaLote(true);
        cdsCapaLote.remove();
    }
    if (cdsCapaLote.isEmpty()) medCdEmpresa->setFocus();
}

void TfrmCapaLote::sbtCancelarClick() {
    if (onPage(tshLancLote)) return cancelarLanc();
    if (!onPage(tshFolhaDados)) return;
    base::TfrmPadrao::sbtCancelarClick();
    // Cancelling the first header of an empty list leaves no row to stand on, so the cursor
    // returns to the company.
    if (cdsCapaLote.isEmpty()) medCdEmpresa->setFocus();
}

void TfrmCapaLote::sbtConfirmarClick() {
    if (onPage(tshLancLote)) return confirmarLanc();
    if (!onPage(tshFolhaDados)) return;
    base::TfrmPadrao::sbtConfirmarClick();
}

void TfrmCapaLote::sbtVerificarClick() {
    requireCapaDaEmpresa();
    GetCapaLote();
}

// Record-set events of the header list.

// Whoever starts it (a command, the grid, another operation), a change is made only to a list
// of the company in the field.
void TfrmCapaLote::cdsCapaLoteBeforeInsert() {
    requireCapaDaEmpresa();
    focusField(cdsCapaLote.field(u"CDLOTE"));
}

void TfrmCapaLote::cdsCapaLoteNewRecord() { cdsCapaLote.field(u"IDLOTE").setAsString(QStringLiteral("D")); }

void TfrmCapaLote::cdsCapaLoteBeforeEdit() {
    requireCapaDaEmpresa();
    // Thrown before the edit state begins, so a header at L stays as it was.
    if (cdsCapaLote.field(u"IDLOTE").asString() == u"L") {
        focusField(cdsLancLote.field(u"CDCONTREDU"));
        MensErro(msgPadrao.msg(u"LancLib"), true);
    }
}

// Any edit takes the batch back to D. One that was at C can then not be released, since the
// release button needs C.
void TfrmCapaLote::cdsCapaLoteAfterEdit() { cdsCapaLote.field(u"IDLOTE").setAsString(QStringLiteral("D")); }

// Runs the local checks first and asks the server about the code last, so a header with a missing
// or wrong date costs no call. Each refusal puts the cursor on the field at fault and leaves by
// exception, which keeps the row unsaved.
void TfrmCapaLote::cdsCapaLoteBeforePost() {
    FieldRef cdLote = cdsCapaLote.field(u"CDLOTE");
    FieldRef dtIni = cdsCapaLote.field(u"DTINICLOTE");
    FieldRef dtFim = cdsCapaLote.field(u"DTFINALOTE");
    auto refuse = [this](const FieldRef& focus, const char16_t* key) {
        focusField(focus);
        MensErro(msgPadrao.msg(key), true);
    };

    // The code the user meant: blanks at either end would make another code that reads the same.
    if (cdsCapaLote.state() == RecordSet::State::Insert && cdLote.asString() != cdLote.asString().trimmed())
        cdLote.setAsString(cdLote.asString().trimmed());
    // A post made while boConferencia is set skips the checks of code, dates and totals. The
    // checks for a new code further down do not depend on it.
    if (!boConferencia) {
        if (EmptyString(cdLote.asString())) refuse(cdLote, u"Lot_Inf");
        if (dtIni.isNull()) refuse(dtIni, u"Inf_dtini");
        if (dtFim.isNull()) refuse(dtFim, u"Inf_dtfim");
        checkBatchPeriod();
        // Comes after the period check, so both dates are known to lie inside it. In a period from
        // day 1 to day 31, a batch from day 20 to day 10 is refused here; one that starts and ends
        // on day 10 passes.
        if (dtFim.asDate() < dtIni.asDate()) refuse(dtIni, u"DtIni_Menor");

        FieldRef db = cdsCapaLote.field(u"VRTOTDBDIGI");
        FieldRef cr = cdsCapaLote.field(u"VRTOTCRDIGI");
        // The debit total is kept negative: 150 typed is stored as -150. When no debit is
        // positive, a credit of -80 is stored as 80.
        if (db.asNumber() > 0) db.setValue(Value(-db.asNumber()));
        else if (cr.asNumber() < 0) cr.setValue(Value(-cr.asNumber()));
    }

    if (cdsCapaLote.state() == RecordSet::State::Insert) {
        if (cdLote.asString() == u"12") MensErro(msgPadrao.msg(u"Lote_12"), true);
        // Asked only for a new header, as an altered one would find itself. One row in the answer
        // is enough to refuse the code.
        cdsPesqLote.loadPacket(callServer(QStringLiteral("GetPesqLote"), {medCdEmpresa->text(), cdLote.asString()}));
        if (!cdsPesqLote.isEmpty()) refuse(cdLote, u"Lot_Cad");
        cdsCapaLote.field(u"CDEMPRESA").setAsString(medCdEmpresa->text());
    }
}

void TfrmCapaLote::checkBatchPeriod() {
    FieldRef dtIni = cdsCapaLote.field(u"DTINICLOTE");
    FieldRef dtFim = cdsCapaLote.field(u"DTFINALOTE");
    const bool haveParams =
        qryContOpe->Locate(QStringLiteral("CDEMPRESA"), Value(medCdEmpresa->text()), {.caseInsensitive = true});
    const QDate from = haveParams ? qryContOpe->FieldByName(u"DTINICLANC").asDate() : QDate();
    const QDate to = haveParams ? qryContOpe->FieldByName(u"DTFINALANC").asDate() : QDate();
    // Both ends count as inside, so days 1 and 31 of a period from 1 to 31 are accepted. Without
    // parameters for the company the limits are invalid dates, and every batch date is refused.
    auto inside = [&](const QDate& d) { return d.isValid() && from.isValid() && to.isValid() && from <= d && d <= to; };
    if (!inside(dtIni.asDate())) {
        focusField(dtIni);
        MensErro(msgPadrao.msg(u"DtIni_Fora"), true);
    }
    if (!inside(dtFim.asDate())) {
        focusField(dtFim);
        MensErro(msgPadrao.msg(u"DtFim_Fora"), true);
    }
}

// Each saved or deleted header goes to the server at once; a failed send drops it locally.
void TfrmCapaLote::sendCapaLote(bool saved) {
    if (cdsCapaLote.hasChanges()) {
        try {
            WaitIndicator wait(this, avi::Enviando);
            const std::string stored = callServer(
                QStringLiteral("SetCapaLote"), {RpcParam::json(cdsCapaLote.changePacket(QStringLiteral("CAPALOTE")))});
            // Merged only after the server has accepted the packet. Until then the change log is
            // what cancelUpdates needs to undo the change if the call fails.
            cdsCapaLote.mergeChangeLog();
            // The row kept is the row stored, or its next change would be taken for another
            // user's.
            if (saved) cdsCapaLote.refreshRecord(stored);
        } catch (...) {
            cdsCapaLote.cancelUpdates();
            throw;
        }
    }
    if (currentIdLote() == u"D") {
        sbtLiberacao->setEnabled(false);
        mnuLiberacao->setEnabled(false);
    }
}

void TfrmCapaLote::cdsCapaLoteAfterPost() { sendCapaLote(true); }

// A deleted header has no stored row to refresh, hence false.
void TfrmCapaLote::cdsCapaLoteAfterDelete() { sendCapaLote(false); }

void TfrmCapaLote::cdsCapaLoteAfterCancel() {
    cdsCapaLote.cancelUpdates();
    // The company can be changed again, unless an entry is still being edited.
    SetChildEnabled(*PanContaContabil1, !lancLoteEditing());
}

void TfrmCapaLote::cdsCapaLoteBeforeDelete() {
    requireCapaDaEmpresa();
    // Another user may have released the batch since the list was read, so the server decides, not
    // the local status.
    const std::string answer = callServer(QStringLiteral("getVdLoteLiberado"),
                                          {medCdEmpresa->text(), cdsCapaLote.field(u"CDLOTE").asString()});
    if (answer == "false") {
        // With false MensErro returns, which leaves time to read the list again before Abandon
        // stops the deletion.
        MensErro(msgPadrao.msg(u"LOTE_LIBERADO"), false);
        GetCapaLote();
        throw Abandon();
    }
}

void TfrmCapaLote::cdsCapaLoteBeforeScroll() {
    // The overview and the entry page show the current header's data, so the cursor may not move
    // to another header under them.
    if (onPage(tshFormulario) || onPage(tshLancLote)) throw Abandon();
}

void TfrmCapaLote::cdsCapaLoteAfterScroll() {
    // On the other pages the overview follows the header.
    if (!onPage(tshFolhaDados)) {
        GetLancLoteVisual(false, QString());
        return;
    }
    const QString id = currentIdLote();
    const bool browse = capaBrowse();
    // Sets the commands by status. At C, in browse state and without errors, conference and
    // release are both open; at L only reversal is, and alter and delete are off. The menu items
    // copy their buttons, so the buttons must be set first.
    sbtConferencia->setEnabled((id == u"D" || id == u"C") && browse && capaRows());
    sbtLiberacao->setEnabled(id == u"C" && browse && noErrors());
    sbtReverLote->setEnabled(id == u"L");
    mnuConferencia->setEnabled(sbtConferencia->enabled());
    mnuLiberacao->setEnabled(sbtLiberacao->enabled());
    mnuReversao->setEnabled(sbtReverLote->enabled());
    sbtAlterar->setEnabled(id != u"L" && browse);
    sbtExcluir->setEnabled(id != u"L" && browse);
    mnuIncluir->setEnabled(sbtIncluir->enabled());
    mnuAlterar->setEnabled(sbtAlterar->enabled());
    mnuExcluir->setEnabled(sbtExcluir->enabled());
}

void TfrmCapaLote::cdsCapaLoteDTINICLOTESetText(FieldRef field, const QString&) {
    // The text passed in is ignored; what was typed is taken from the grid itself.
    DateSetText(field, GridText(*dbgPadrao, field.name(), false));
}

void TfrmCapaLote::cdsCapaLoteDTFINALOTESetText(FieldRef field, const QString&) {
    DateSetText(field, GridText(*dbgPadrao, field.name(), false));
}

void TfrmCapaLote::Bloq_CapaLote(bool boStart) {
    const ServerAnswer answer = NetCapaLote.call(
        QStringLiteral("Bloq_CapaLote"), {medCdEmpresa->text(), cdsCapaLote.field(u"CDLOTE").asString(), boStart});
    // Told before the answer is checked, because the checks below may throw and the holder's name
    // would then not appear.
    tellHolder(answer);
    if (!answer.ok) CheckResultServ(answer, true, 0);
    // The result is a bare JSON value, while Qt's parser may accept only an array or object at the
    // top. Put in brackets, "Capa_Bloq" becomes a list of one, read back by first().
    const QJsonArray wrapped =
        QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromStdString(answer.result) + "]").array();
    stBloqCapaCDLOTE = wrapped.isEmpty() ? QString() : wrapped.first().toString();
    if (stBloqCapaCDLOTE == u"Capa_Bloq") MensErro(msgPadrao.msg(u"Capa_Bloq"), true);
}

// A refused lock names its holder beside the message, which stays the one every refusal shows.
void TfrmCapaLote::tellHolder(const ServerAnswer& answer) {
    // If the data is no JSON object or has no heldBy, this gives an empty object and the text
    // stays blank.
    const QJsonObject held =
        QJsonDocument::fromJson(QByteArray::fromStdString(answer.data)).object().value(u"heldBy").toObject();
    QString text;
    if (!held.isEmpty()) {
        const QDateTime since = QDateTime::fromString(held.value(u"since").toString(), Qt::ISODate).toLocalTime();
        // All three values go into one arg call, so a %2 inside a batch code is not replaced in
        // turn.
        text = QStringLiteral("Lote %1 em uso por %2 desde %3")
                   .arg(held.value(u"batch").toString(), held.value(u"user").toString(),
                        since.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    }
    // Called without a holder too, so that the name from an earlier refusal does not stay on show.
    tellStatus(QStringLiteral("bloqueio"), text);
}

}  // namespace ctb
