// Release of a checked batch to the ledger and reversal of a released one: the client checks
// the preconditions, shows the progress panel around the server's call and reloads the headers.
#include <QJsonArray>
#include <QJsonDocument>
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/Settings.h"

namespace ctb {

namespace {

// The progress panel of release and reversal, taken down again on every way out.
class ReleaseProgress {
public:
    ReleaseProgress(TfrmCapaLote& w, const char16_t* captionKey) : w_(w) {
        w_.panConf->setVisible(true);
        w_.lblConf->setCaption(w_.msgPadrao.msg(captionKey));
        w_.AnmVer->setVisible(false);
        w_.anmRevLib->setVisible(true);
        w_.anmRevLib->active = true;
        w_.anmRevLib->changed();
        w_.repaint();
    }
    ~ReleaseProgress() {
        if (!done_) hide();
    }
    void hide() {
        done_ = true;
        w_.anmRevLib->active = false;
        w_.anmRevLib->changed();
        w_.panConf->setVisible(false);
        w_.repaint();
    }

private:
    TfrmCapaLote& w_;
    bool done_ = false;
};

QString jsonText(const std::string& json) {
    const QJsonArray wrapped = QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromStdString(json) + "]").array();
    if (wrapped.isEmpty()) return {};
    const QJsonValue v = wrapped.first();
    return v.isString() ? v.toString()
                        : QString::fromUtf8(QJsonDocument(wrapped).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

}  // namespace

void TfrmCapaLote::wireReleaseEvents() {
    sbtLiberacao->onClick = [this](Control&) { sbtLiberacaoClick(); };
    sbtReverLote->onClick = [this](Control&) { sbtReverLoteClick(); };
    mnuLiberacao->onClick = [this](Control&) { mnuLiberacaoClick(); };
    mnuReversao->onClick = [this](Control&) { mnuReversaoClick(); };
}

void TfrmCapaLote::mnuLiberacaoClick() { sbtLiberacaoClick(); }
void TfrmCapaLote::mnuReversaoClick() { sbtReverLoteClick(); }

// Finds the batch again after a reload; false when the reloaded list no longer holds it.
bool TfrmCapaLote::relocateBatch() {
    return cdsCapaLote.locate(QStringLiteral("CDLOTE"), Value(stCDNLOTE), {.caseInsensitive = true});
}

// Before the server's call, a batch that is gone (deleted, or renamed by another user) is not
// replaced by whichever row the list stands on.
void TfrmCapaLote::relocateBatchOrAbandon() {
    if (!relocateBatch()) MensErro(msgPadrao.msg(u"Lote_Alter"), true);
}

// The answer of Liberar or ReverteLote; a batch held by another user is shown as the lock
// operation shows it, whichever way the server says so.
QString TfrmCapaLote::workflowCall(const QString& method, const RpcParams& params) {
    const ServerAnswer answer = NetCapaLote.call(method, params);
    if (!answer.data.empty()) tellHolder(answer);
    if (!answer.ok && answer.error.trimmed() == u"Capa_Bloq") MensErro(msgPadrao.msg(u"Capa_Bloq"), true);
    const QString text = jsonText(CheckResultServ(answer, true, 0));
    if (text == u"Capa_Bloq") MensErro(msgPadrao.msg(u"Capa_Bloq"), true);
    return text;
}

// Phases, in order: period check; next ledger number ("N_Lanc" for a batch without entries);
// lock; reposition on the batch and re-check its status; progress panel; the server's release;
// headers reloaded; panel down; reposition; workflow buttons.
void TfrmCapaLote::sbtLiberacaoClick() {
    if (!capaRows()) return;
    requireCapaDaEmpresa();
    checkBatchPeriod();
    stData = QDate::currentDate().toString(QStringLiteral("yyyyMM"));
    const QString company = medCdEmpresa->text();
    const QString answer = jsonText(
        callServer(QStringLiteral("PrxLancContQtd"), {company, cdsCapaLote.field(u"CDLOTE").asString(), stData}));
    if (answer == u"N_Lanc") MensErro(msgPadrao.msg(u"N_Lanc"), true);
    stNrLanc = answer;
    Bloq_CapaLote(true);
    stCDNLOTE = cdsCapaLote.field(u"CDLOTE").asString();
    relocateBatchOrAbandon();
    if (currentIdLote() != u"C") MensErro(msgPadrao.msg(u"Lote_Alter"), true);

    ReleaseProgress progress(*this, u"Liberar");
    stErro = workflowCall(QStringLiteral("Liberar"),
                          {company, cdsCapaLote.field(u"CDLOTE").asString(), stNrLanc, Operador()});
    tellStatus(QStringLiteral("mensagem"), stErro);
    GetCapaLote();
    progress.hide();
    // Released, the batch may have left the list (the filter hides its new status): the list
    // stays where it stands, as the conference's does.
    relocateBatch();
    habWorkflow();
}

// Phases, in order: period check; headers reloaded and the batch's status re-checked (no lock);
// progress panel; the server's reversal; headers reloaded; panel down; reposition; workflow
// buttons and the general enabling.
void TfrmCapaLote::sbtReverLoteClick() {
    // An empty list has no period to check: the notice comes first.
    if (!capaRows()) {
        MensErro(msgPadrao.msg(u"SemLanc"), false);
        return;
    }
    requireCapaDaEmpresa();
    checkBatchPeriod();
    stCDNLOTE = cdsCapaLote.field(u"CDLOTE").asString();
    GetCapaLote();
    relocateBatchOrAbandon();
    if (currentIdLote() != u"L") MensErro(msgPadrao.msg(u"Lote_Alter"), true);

    ReleaseProgress progress(*this, u"Rever");
    stErro =
        workflowCall(QStringLiteral("ReverteLote"), {medCdEmpresa->text(), cdsCapaLote.field(u"CDLOTE").asString()});
    tellStatus(QStringLiteral("mensagem"), stErro);
    GetCapaLote();
    progress.hide();
    relocateBatch();  // as after the release
    habWorkflow();
    Hab_Des(true);
}

}  // namespace ctb
