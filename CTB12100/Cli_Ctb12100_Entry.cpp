// Entry editing on the entry page: the line record set's events. A line is numbered and
// pre-filled when it is requested, checked in a fixed order when it is saved, sent to the
// server at once, and its account's kinds are aligned when the cursor reaches it.
#include <cmath>
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/ShowAvi.h"

namespace ctb {

using State = RecordSet::State;

void TfrmCapaLote::wireEntryEvents() {
    cdsLancLote.beforeInsert = [this](RecordSet&) { cdsLancLoteBeforeInsert(); };
    cdsLancLote.afterInsert = [this](RecordSet&) { cdsLancLoteAfterInsert(); };
    cdsLancLote.beforeEdit = [this](RecordSet&) { cdsLancLoteBeforeEdit(); };
    cdsLancLote.beforePost = [this](RecordSet&) { cdsLancLoteBeforePost(); };
    cdsLancLote.afterPost = [this](RecordSet&) { cdsLancLoteAfterPost(); };
    cdsLancLote.beforeDelete = [this](RecordSet&) { cdsLancLoteBeforeDelete(); };
    cdsLancLote.afterDelete = [this](RecordSet&) { cdsLancLoteAfterDelete(); };
    cdsLancLote.beforeScroll = [this](RecordSet&) { cdsLancLoteBeforeScroll(); };
    cdsLancLote.afterScroll = [this](RecordSet&) { cdsLancLoteAfterScroll(); };
    cdsLancLote.afterCancel = [this](RecordSet&) { cdsLancLoteAfterCancel(); };
    dtsLancLote.onStateChange = [this](DataSource&) { dtsLancLoteStateChange(); };
}

void TfrmCapaLote::cdsLancLoteBeforeInsert() {
    if (currentIdLote() == u"L") {
        if (!dbgLancLoteEdit->columns().empty())
            focusField(cdsLancLote.field(dbgLancLoteEdit->columns().front().field));
        MensErro(msgPadrao.msg(u"LancLoteInsertLib"), true);
    }
    focusField(cdsLancLote.field(u"CDCONTREDU"));

    const int rows = cdsLancLote.recordCount();
    if (rows == 0) {
        stSequencia = QStringLiteral("00001");
        stCDHIST.clear();
        stDSHISTLOTE.clear();
        reValor = 0;
        return;
    }
    // One pass over the rows as stored, in cents so that the sum is exact; the cursor then
    // goes to the last line as the balancing walk leaves it. The new number is above every
    // number of the entry, so a line inserted before the last one never takes a used number.
    const int seq = cdsLancLote.fieldIndex("NRSEQLANLOTE");
    const int val = cdsLancLote.fieldIndex("VRLANCLOTE");
    long long cents = 0;
    int highest = 0;
    for (int i = 0; i < rows; ++i) {
        cents += std::llround(cdsLancLote.valueAt(i, val).toNumber() * 100.0);
        highest = std::max(highest, cdsLancLote.valueAt(i, seq).toText().trimmed().toInt());
    }
    if (cdsLancLote.recNo() != rows) {
        // The line passed on the way is not put into change mode by the account alignment.
        inLineWalk = true;
        try {
            cdsLancLote.last();
        } catch (...) {
            inLineWalk = false;
            throw;
        }
        inLineWalk = false;
    }
    stSequencia = Ajusta(QString::number(highest + 1), 5);
    stLancamento = cdsLancLote.field(u"NRLANCLOTE").asString();
    reValor = RoundDec(-double(cents) / 100.0, 2);
    stCDHIST = cdsLancLote.field(u"CDHISTPADR").asString();
    stDSHISTLOTE = cdsLancLote.field(u"DSHISTLOTE").asString();
}

void TfrmCapaLote::cdsLancLoteAfterInsert() {
    cdsLancLote.field(u"CDHISTPADR").setAsString(stCDHIST);
    cdsLancLote.field(u"DSHISTLOTE").setAsString(stDSHISTLOTE);
    cdsLancLote.field(u"VRLANCLOTE").setValue(Value(RoundDec(reValor, 2)));
    cdsLancLote.field(u"NRLANCLOTE").setAsString(stLancamento);
    cdsLancLote.field(u"NRSEQLANLOTE").setAsString(stSequencia);
    cdsLancLote.field(u"CDLOTE").setAsString(currentText(cdsCapaLote, u"CDLOTE"));
    cdsLancLote.field(u"CDEMPRESA").setAsString(currentText(cdsCapaLote, u"CDEMPRESA"));
    cdsLancLote.field(u"IDTIPOCOME").clear();
}

void TfrmCapaLote::cdsLancLoteBeforeEdit() {
    if (currentIdLote() == u"L") {
        focusField(cdsLancLote.field(u"CDCONTREDU"));
        MensErro(msgPadrao.msg(u"LancLoteLib"), true);
    }
}

void TfrmCapaLote::cdsLancLoteBeforePost() {
    auto refuse = [this](const char16_t* field, const char16_t* key) {
        focusField(cdsLancLote.field(field));
        MensErro(msgPadrao.msg(key), true);
    };
    auto empty = [this](const char16_t* field) { return EmptyString(cdsLancLote.field(field).asString()); };

    // A focus move made by a check below leaves the line panel, whose exit saves the line.
    inLinePost = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inLinePost};

    if (depLancLote->focused()) depLancLoteExit();
    // A reduced code or account typed into its cell and saved before the cell was left first
    // fills the line's account, as leaving the cell would: the line is not refused for an
    // account the user has just given.
    if (const QString column = dbgLancLoteEdit->selectedField(); column == u"CDCONTREDU" || column == u"CDCONTCTBL")
        checkLineColumn(column);
    if (empty(u"CDCONTREDU")) refuse(u"CDCONTREDU", u"INFO_CR");
    if (empty(u"CDCONTCTBL")) refuse(u"CDCONTCTBL", u"INFO_CC");
    if (empty(u"CDHISTPADR")) refuse(u"CDHISTPADR", u"INFO_HISTPAD");
    dbgLancLoteEditColExit();
    if (empty(u"DSHISTLOTE")) refuse(u"DSHISTLOTE", u"Desc_Inf");
    // The value as it will be stored: one that rounds to 0.00 is a zero line.
    if (RoundDec(cdsLancLote.field(u"VRLANCLOTE").asNumber(), 2) == 0) refuse(u"VRLANCLOTE", u"Lanc_Zero");

    const bool comercial =
        qryContOpe->Locate(QStringLiteral("CDEMPRESA"), Value(medCdEmpresa->text()), {.caseInsensitive = true});
    if (comercial && qryContOpe->FieldByName(u"IDCONTCOME").asString() == u"S") {
        if (!empty(u"IDLLOTCOME") && empty(u"CDLLOTCOME")) {
            dbgLancLoteEdit->setFocus();
            refuse(u"CDLLOTCOME", u"CodComer_Inf");
        }
        if (empty(u"IDLLOTCOME")) {
            cdsLancLote.field(u"IDLLOTCOME").clear();
            cdsLancLote.field(u"CDLLOTCOME").clear();
        }
        Vd_CodComer();
    }
    if (qryContOpe->FieldByName(u"IDCONTGERE").asString() == u"S" && !focusIn(dbgLancCusto)) {
        Habilita_Rateio();
        ValidaLancCusto();
    }

    stLancamento = cdsLancLote.field(u"NRLANCLOTE").asString();
    const QDate date = depLancLote->date();
    if (!date.isValid()) MensErro(msgPadrao.msg(u"DtLanc_Inv"), true);
    cdsLancLote.field(u"DTLANCLOTE").setValue(Value(date));
    FieldRef valor = cdsLancLote.field(u"VRLANCLOTE");
    valor.setValue(Value(RoundDec(valor.asNumber(), 2)));
    if (empty(u"NRDOCULOTE")) cdsLancLote.field(u"NRDOCULOTE").setAsString(edtNDoc->text());
    if (empty(u"IDTPLANCLOTE")) cdsLancLote.field(u"IDTPLANCLOTE").setAsString(QStringLiteral("M"));
}

void TfrmCapaLote::cdsLancLoteAfterPost() {
    boGetDelPartida = true;
    if (currentIdLote() != u"D") {
        cdsCapaLote.edit();
        cdsCapaLote.field(u"IDLOTE").setAsString(QStringLiteral("D"));
        cdsCapaLote.post();
    }
    mnuVerificar->setEnabled(false);
    sbtVerificar->setEnabled(false);
    if (cdsLancLote.hasChanges()) {
        try {
            WaitIndicator wait(this, avi::Enviando);
            callServer(QStringLiteral("SetLancLote"),
                       {RpcParam::json(cdsLancLote.changePacket(QStringLiteral("LANCLOTE")))});
            cdsLancLote.mergeChangeLog();
        } catch (...) {
            cdsLancLote.cancelUpdates();
            throw;
        }
    }
    stNRLANCLOTE = cdsLancLote.field(u"NRLANCLOTE").asString();
    stLancamento = stNRLANCLOTE;
    const bool lines = lancLoteRows();
    depLancLote->setReadOnly(lines);
    edtNDoc->setReadOnly(lines);
}

// The server deletes the line with its apportionment rows in one transaction; the rows shown
// here are reloaded afterwards, so none is sent on its own.
void TfrmCapaLote::cdsLancLoteBeforeDelete() {
    if (EmptyString(cdsLancLote.field(u"NRLANCLOTE").asString()) && cdsLancLote.state() == State::Browse) return;
    callServer(QStringLiteral("SetDelPartida"),
               {medCdEmpresa->text(), cdsLancLote.field(u"CDLOTE").asString(),
                cdsLancLote.field(u"NRLANCLOTE").asString(), cdsLancLote.field(u"NRSEQLANLOTE").asString()});
}

void TfrmCapaLote::cdsLancLoteAfterDelete() {
    cdsLancLote.mergeChangeLog();
    const bool lines = lancLoteRows();
    if (!lines) dbgLancLoteEdit->setEnabled(false);
    GetRateCCusto();
    filterRateCCusto();
    dtsLancLoteStateChange();
    if (lines) {
        depLancLote->setReadOnly(true);
        edtNDoc->setReadOnly(true);
        return;
    }
    edtNDoc->setText(QString());
    edtNDoc->setReadOnly(false);
    depLancLote->setReadOnly(false);
    edtNDoc->setFocus();
    pgcPadrao->setActivePage(tshFormulario);
    pgcPadraoChange();
}

void TfrmCapaLote::cdsLancLoteBeforeScroll() {
    if (!inLineWalk) Habilita_Rateio();
}

void TfrmCapaLote::cdsLancLoteAfterScroll() {
    if (inLineWalk || !onPage(tshLancLote) || !lancLoteRows()) return;
    Habilita_Rateio();
    filterRateCCusto();
    if (cdsLancLote.state() != State::Browse || EmptyString(cdsLancLote.field(u"CDCONTCTBL").asString())) return;
    if (!loadLineAccount()) return;
    const QString kind = qryContCtbl->FieldByName(u"IDTIPOCOME").asString();
    if (kind == cdsLancLote.field(u"IDLLOTCOME").asString()) return;
    cdsLancLote.edit();
    cdsLancLote.field(u"IDLLOTCOME").setAsString(kind);
    cdsLancLote.field(u"IDTIPOCOME").setAsString(kind);
    cdsLancLote.field(u"IDCONTCCUS").setAsString(qryContCtbl->FieldByName(u"IDCONTCCUS").asString());
    cdsLancLote.field(u"CDLLOTCOME").clear();
}

void TfrmCapaLote::cdsLancLoteAfterCancel() {
    if (onPage(tshLancLote)) dtsLancLoteStateChange();
}

void TfrmCapaLote::filterRateCCusto() {
    // A row being keyed belongs to the line it was started on.
    if (!cdsRateCCusto.active() || cdsRateCCusto.editing()) return;
    auto quoted = [](QString v) {
        return QLatin1Char('\'') + v.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    };
    const QString nr = currentText(cdsLancLote, u"NRLANCLOTE");
    const QString seq = currentText(cdsLancLote, u"NRSEQLANLOTE");
    cdsRateCCusto.setFiltered(false);
    cdsRateCCusto.setFilter(QStringLiteral("[NRLANCLOTE]=%1 AND [NRSEQLANLOTE]=%2 AND [CDLOTE]=%3")
                                .arg(quoted(nr), quoted(seq), quoted(currentText(cdsCapaLote, u"CDLOTE"))));
    cdsRateCCusto.setFiltered(true);
}

bool TfrmCapaLote::loadLineAccount() {
    qryContCtbl->Close();
    qryContCtbl->ParamByName(u"P_CDCONTCTBL").setAsString(cdsLancLote.field(u"CDCONTCTBL").asString());
    qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QString());
    qryContCtbl->Open();
    return !qryContCtbl->IsEmpty();
}

}  // namespace ctb
