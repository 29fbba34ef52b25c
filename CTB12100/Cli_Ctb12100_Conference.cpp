// The batch conference: the server's thirteen checks turned into the numbered error list, the
// error counter, the totals and status "C" on the header; and the workflow-button rule.
#include <algorithm>
#include <numeric>
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"

namespace ctb {

namespace {

// Clears the running flag and takes the progress display down on every way out; a run that
// reached its end has already done both.
class ConferenceRun {
public:
    // The constructor changes nothing on the form, so the object can be built before boConferencia
    // is set and still covers the first statement that throws after it.
    explicit ConferenceRun(TfrmCapaLote& w) : w_(w) {}
    ~ConferenceRun() {
        // Both conditions are needed: without boConferencia there is no panel to take down, and
        // after a finished run the method has already taken it down itself.
        if (w_.boConferencia && !finished) {
            w_.panConf->setVisible(false);
            w_.AnmVer->active = false;
            w_.AnmVer->setVisible(false);
            w_.AnmVer->changed();
            // The counter column is never left open for typing.
            if (w_.cdsCapaLote.active()) w_.cdsCapaLote.field(u"QTERROLOTE").setReadOnly(true);
        }
        w_.boConferencia = false;
    }
    // Set only once the panel is down and the counter column is read-only again. From then on the
    // destructor just clears boConferencia, which therefore stays true while the report dialog is
    // open and habWorkflow runs.
    bool finished = false;

private:
    TfrmCapaLote& w_;
};

// Rows are addressed by index from 0, as the loops below do, and the column is looked up by name
// on each call.
QString textAt(RecordSet& rs, int row, const char* field) { return rs.valueAt(row, rs.fieldIndex(field)).toText(); }

}  // namespace

void TfrmCapaLote::wireConferenceEvents() {
    sbtConferencia->onClick = [this](Control&) { sbtConferenciaClick(); };
    mnuConferencia->onClick = [this](Control&) { mnuConferenciaClick(); };
}

void TfrmCapaLote::mnuConferenciaClick() { sbtConferenciaClick(); }

// The status letter picks the commands: "D" offers the conference, "C" offers it again and may
// offer the release, and "L" offers only the reversal. A batch at "C" with errors keeps the
// conference button, but noErrors() holds the release back. All three need the header page, so
// they go off when another page is active.
void TfrmCapaLote::habWorkflow() {
    const QString id = currentIdLote();
    const bool header = onPage(tshFolhaDados);
    sbtConferencia->setEnabled((id == u"D" || id == u"C") && capaBrowse() && header && capaRows());
    sbtLiberacao->setEnabled(id == u"C" && header && capaBrowse() && noErrors());
    sbtReverLote->setEnabled(id == u"L" && header);
    // The menu items copy the buttons' state instead of repeating the rule, so the buttons must be
    // set first.
    mnuConferencia->setEnabled(sbtConferencia->enabled());
    mnuLiberacao->setEnabled(sbtLiberacao->enabled());
    mnuReversao->setEnabled(sbtReverLote->enabled());
}

// Phases, in order: lock; reposition on the locked batch and re-read its status (here and on the
// server); save a pending header edit; header and period checks; counter to 0 (from here
// boConferencia is set); progress panel; the checks, each finding a numbered line and a header
// save; totals; status "C"; progress panel down; the error report; the workflow buttons.
void TfrmCapaLote::sbtConferenciaClick() {
    // An empty list has no batch to lock: the notice comes first, before the lock is asked for.
    if (!cdsCapaLote.active() || cdsCapaLote.isEmpty()) {
        MensErro(msgPadrao.msg(u"SemLanc"), false);
        return;
    }
    requireCapaDaEmpresa();
    Bloq_CapaLote(false);
    // Every later edit() and post() on cdsCapaLote writes to the row under the cursor, so the
    // cursor has to be on the locked batch before anything is read or saved.
    cdsCapaLote.locate(QStringLiteral("CDLOTE"), Value(stBloqCapaCDLOTE), {.caseInsensitive = true});
    // The list may be older than another user's release: the server's status decides too.
    const bool released = cdsCapaLote.field(u"IDLOTE").asString() == u"L" ||
                          callServer(QStringLiteral("getVdLoteLiberado"),
                                     {medCdEmpresa->text(), cdsCapaLote.field(u"CDLOTE").asString()}) == "false";
    if (released) MensErro(msgPadrao.msg(u"Lote_Alter"), true);
    if (cdsCapaLote.editing()) cdsCapaLote.post();

    FieldRef cdLote = cdsCapaLote.field(u"CDLOTE");
    FieldRef dtIni = cdsCapaLote.field(u"DTINICLOTE");
    FieldRef dtFim = cdsCapaLote.field(u"DTFINALOTE");
    // The callers have no return after it: they rely on MensErro with true leaving the method. The
    // focus is therefore moved first. A refusal here comes before the counter is reset and the old
    // error list emptied, so both stay as they were.
    auto refuse = [this](const FieldRef& focus, const char16_t* key) {
        focusField(focus);
        MensErro(msgPadrao.msg(key), true);
    };
    if (EmptyString(cdLote.asString())) refuse(cdLote, u"Lot_Inf");
    if (dtIni.isNull()) refuse(dtIni, u"Inf_dtini");
    if (dtFim.isNull()) refuse(dtFim, u"Inf_dtfim");
    checkBatchPeriod();
    // Both flags come from the row qryContOpe stands on. The first opens four checks and the
    // second six; the last three run for every batch.
    const bool gerencial = qryContOpe->FieldByName(u"IDCONTGERE").asString() == u"S";
    const bool comercial = qryContOpe->FieldByName(u"IDCONTCOME").asString() == u"S";

    // Must stand before the flag is set and the column opened, so that an exception in the very
    // next statements is already covered.
    ConferenceRun run(*this);
    boConferencia = true;
    FieldRef qtErro = cdsCapaLote.field(u"QTERROLOTE");
    qtErro.setReadOnly(false);
    // The reset is posted on its own because addLine counts up from the stored value. Without it a
    // second run would add to the errors of the first.
    cdsCapaLote.edit();
    qtErro.setValue(Value(0));
    cdsCapaLote.post();

    panConf->setVisible(true);
    lblConf->setCaption(msgPadrao.msg(u"Conferencia"));
    AnmVer->setVisible(true);
    AnmVer->active = true;
    AnmVer->changed();
    anmRevLib->setVisible(false);
    repaint();

    // Emptying the list makes the numbering start at 1 again, in step with the counter just set to
    // 0.
    qryErro.emptyDataSet();
    // Company and batch are taken once as text, so all server requests and error rows of this run
    // carry the same key while the header is being saved again and again.
    const QString company = medCdEmpresa->text();
    const QString batch = cdLote.asString();

    // The header counter is saved before the error row is added. The row's number is the last
    // row's CDERRO plus 1, or 1 in an empty list, so the third finding leaves QTERROLOTE at 3 and
    // gets CDERRO 3. It opens and posts the header itself, so it must not be called inside another
    // header edit.
    auto addLine = [&](const QString& text) {
        cdsCapaLote.edit();
        qtErro.setValue(Value(qtErro.asNumber() + 1));
        cdsCapaLote.post();
        double number = 1;
        if (!qryErro.isEmpty()) {
            qryErro.last();
            number = qryErro.field(u"CDERRO").asNumber() + 1;
        }
        qryErro.append();
        qryErro.field(u"CDERRO").setValue(Value(number));
        // Longer texts are cut at 150 characters, so the end of the message, where the account
        // usually stands, is what gets lost.
        qryErro.field(u"NMERRO").setAsString(text.left(150));
        qryErro.field(u"CDLOTE").setAsString(batch);
        qryErro.field(u"CDEMPRESA").setAsString(company);
        qryErro.post();
    };
    auto load = [&](RecordSet& rs, const char* method) {
        rs.close();
        rs.loadPacket(callServer(QString::fromLatin1(method), {company, batch}));
    };
    const QString nrLanc = msgPadrao.msg(u"NrLanc"), ctctb = msgPadrao.msg(u"CTCTB");
    // With entry 12 and account 345 this gives the NrLanc text, 12, a space, the CTCTB text, a
    // colon, a space and 345. Nothing is put between NrLanc and the number, so any space there
    // comes from the message itself.
    auto tail = [&](RecordSet& rs, int row) {
        return nrLanc + textAt(rs, row, "NRLANCLOTE") + QLatin1Char(' ') + ctctb + QStringLiteral(": ") +
               textAt(rs, row, "CDCONTCTBL");
    };
    // Message and standard tail for every row, in the server's order.
    auto lineCheck = [&](RecordSet& rs, const char* method, const char16_t* key) {
        load(rs, method);
        const QString message = msgPadrao.msg(key);
        for (int r = 0; r < rs.recordCount(); ++r) addLine(message + tail(rs, r));
    };

    if (gerencial) {
        lineCheck(cdsConfRatcCus, "GetConfRatcCus", u"LancGer_Cent");
        lineCheck(cdsConfValorRateio, "GetConfValorRateio", u"VRRAT_DIF");

        load(cdsConfFilialNaoRelac, "getFilialNaoRelac");
        const QString filial = msgPadrao.msg(u"FILIAL"), naoRelac = msgPadrao.msg(u"NAO_RELAC");
        for (int r = 0; r < cdsConfFilialNaoRelac.recordCount(); ++r) {
            RecordSet& rs = cdsConfFilialNaoRelac;
            addLine(filial + QLatin1Char(' ') + textAt(rs, r, "CDFILIAL") + naoRelac + nrLanc +
                    textAt(rs, r, "NRLANCLOTE") + QLatin1Char(' ') + ctctb + QLatin1Char(' ') +
                    textAt(rs, r, "CDCONTCTBL"));
        }

        load(cdsConfCentCustFil, "getConfCentCustFil");
        RecordSet& cc = cdsConfCentCustFil;
        // Row indexes are sorted, not the record set, which keeps its own order.
        std::vector<int> order(size_t(cc.recordCount()));
        std::iota(order.begin(), order.end(), 0);
        auto sortKey = [&](int r) {
            return QStringList{textAt(cc, r, "NRLANCLOTE"), textAt(cc, r, "CDCONTCTBL"), textAt(cc, r, "CDFILIAL"),
                               textAt(cc, r, "CDCENTCUST")};
        };
        // The four keys are compared as text, in the order entry, account, branch, cost centre:
        // "10" comes before "9", while "00009" comes before "00010". Rows with equal keys keep the
        // server's order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const QStringList ka = sortKey(a), kb = sortKey(b);
            return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
        });
        for (int r : order)
            addLine(msgPadrao.format(u"NAO_CENTCUSTFIL", {textAt(cc, r, "CDCENTCUST"), textAt(cc, r, "CDFILIAL"),
                                                          textAt(cc, r, "NRLANCLOTE"), textAt(cc, r, "CDCONTCTBL")}));
    }
    if (comercial) {
        lineCheck(cdsConfIdent, "GetConfIdent", u"LancContIden_Inf");
        lineCheck(cdsConfCodComer, "GetConfCodComer", u"IdComer_Cad");
        lineCheck(cdsConfLancIdent, "GetConfLancIdent", u"Conta_LancComer");
        lineCheck(cdsConfForn, "GetConfForn", u"Forn_Cad");
        lineCheck(cdsConfClie, "GetConfClie", u"Clie_Cad");
        lineCheck(cdsConfBanco, "GetConfBanco", u"Banc_Cad");
    }

    load(cdsConfDtLanc, "GetConfDtLanc");
    for (int r = 0; r < cdsConfDtLanc.recordCount(); ++r)
        addLine(msgPadrao.msg(u"LancFora_Capa") + nrLanc + textAt(cdsConfDtLanc, r, "NRLANCLOTE"));
    load(cdsConfLancLote, "GetConfLancLote");
    for (int r = 0; r < cdsConfLancLote.recordCount(); ++r)
        addLine(msgPadrao.msg(u"TotDifDebCre") + textAt(cdsConfLancLote, r, "NRLANCLOTE"));

    load(cdsConfTodosLanc, "GetConfTodosLanc");
    cdsConfTodosLanc.first();
    FieldRef total = cdsConfTodosLanc.field(u"TOTALGERAL");
    FieldRef credTotal = cdsCapaLote.field(u"VRTOTCRDIGI"), debTotal = cdsCapaLote.field(u"VRTOTDBDIGI");
    // Without a row, or with a null TOTALGERAL, both totals become 0 and no error is added.
    // Otherwise the totals are stored whether or not they balance, and a TOTALGERAL other than 0
    // adds one finding. That addLine call comes before edit() because it posts the header itself.
    if (cdsConfTodosLanc.isEmpty() || total.isNull()) {
        cdsCapaLote.edit();
        credTotal.setValue(Value(0));
        debTotal.setValue(Value(0));
        cdsCapaLote.post();
    } else {
        if (total.asNumber() != 0) addLine(msgPadrao.msg(u"TotGerDif"));
        const Value credito = cdsConfTodosLanc.field(u"CREDITO").value();
        const Value debito = cdsConfTodosLanc.field(u"DEBITO").value();
        cdsCapaLote.edit();
        credTotal.setValue(credito);
        debTotal.setValue(debito);
        cdsCapaLote.post();
    }

    // "C" is set with or without findings; it says that the checks ran to the end. It comes last,
    // so an exception in a check leaves the previous status in place.
    cdsCapaLote.edit();
    cdsCapaLote.field(u"IDLOTE").setAsString(QStringLiteral("C"));
    cdsCapaLote.post();

    // Done here as well as in the guard, because the guard acts only on return and the panel has
    // to be gone before the report dialog opens.
    qtErro.setReadOnly(true);
    AnmVer->active = false;
    AnmVer->changed();
    panConf->setVisible(false);
    repaint();
    run.finished = true;

    const int findings = qryErro.recordCount();
    tellStatus(QStringLiteral("mensagem"), findings == 0
                                               ? QStringLiteral("Conferência do lote %1: nenhum erro encontrado.")
                                                     .arg(cdsCapaLote.field(u"CDLOTE").asString())
                                               : QStringLiteral("Conferência do lote %1: %2 erro(s) encontrado(s).")
                                                     .arg(cdsCapaLote.field(u"CDLOTE").asString())
                                                     .arg(findings));
    if (!qryErro.isEmpty()) {
        qryErro.first();
        stTipoRel = QStringLiteral("L");
        showReportDialog();
    }
    // Comes after the status and the error list are final, since the rule reads both.
    habWorkflow();
}

}  // namespace ctb
