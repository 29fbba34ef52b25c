/*
 * Builds the modal filter of the entry overview, checks what the user entered, writes it to the
 * batch window's vs* fields and has that window reload. The form is kept between openings, so
 * confirmed values live in Filtro: each activation copies them to the controls, and a successful
 * confirmation copies the controls back, which drops cancelled changes. FormCreate must run before
 * the first showing to set the account masks. Codes for history, client, supplier and bank are
 * picked through the batch window's own queries and held in strings that the radio buttons' clicks
 * empty.
 */
#include "Cli_Ctb12110.h"
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/Picture.h"
#include "records/Records.h"

namespace ctb {

using form::Control;
using form::Kind;

// Builds the form in code, in an order that matters: queries before the search buttons that use
// their data source, controls before the tab order, and event handlers last. The owner is kept by
// reference and must outlive the form.
TfrmLoteFiltro::TfrmLoteFiltro(TfrmCapaLote& owner)
    : base::TfrmRotiGeral(QStringLiteral("TfrmLoteFiltro"), QStringLiteral("Filtro Manutenção de Lote"),
                          QStringLiteral("CTB12110"), 10612110),
      owner_(owner) {
    // Each line is a key, a bar and the text; the keys must match those passed to msgPadrao.msg in
    // the checks below.
    msgPadrao.setLines({
        QStringLiteral("CONT_CAD|Conta contábil não cadastrada."),
        QStringLiteral("HIST_CAD|Histórico padrão não cadastrado."),
        QStringLiteral("ContIni_Inf|Conta contábil inicial deve ser informada."),
        QStringLiteral("ContFin_Inf|Conta contábil final deve ser informada."),
        QStringLiteral("ContIni_ContFin|Conta contábil inicial deve ser menor ou igual à conta contábil final."),
        QStringLiteral("DtIni_DtFin|Data de lançamento inicial deve ser menor ou igual a data de lançamento final."),
        QStringLiteral("Hist|Histórico Padrão"),
        QStringLiteral("Forn|Fornecedor"),
        QStringLiteral("Banc|Banco"),
        QStringLiteral("Clie|Cliente"),
        QStringLiteral("Hist_Inf|Histórico padrão deve ser informado."),
        QStringLiteral("DataFin_Inf|Data de lançamento final deve ser informada."),
        QStringLiteral("DataIni_Inf|Data de lançamento inicial deve ser informada."),
        QStringLiteral("Clie_Inf|Cliente deve ser informado."),
        QStringLiteral("Forn_Inf|Fornecedor deve ser informado."),
        QStringLiteral("Banc_Inf|Banco deve ser informado."),
        QStringLiteral("VRINI_DEV|Valor inicial deve ser informado."),
        QStringLiteral("VRFIN_DEVMAIOR|Valor final deve ser igual ou maior que valor inicial."),
        QStringLiteral("VRFIN_DEV|Valor final deve ser informado."),
    });

    // Both queries run on the batch window's connection, so that window's qryContOpe must already
    // exist when this form is built.
    const auto& db = owner.qryContOpe->connection();
    // Every account, synthetic ones too: a range may start or end on any level.
    qryContCtbl = std::make_unique<TADOIBQuery>(QStringLiteral("qryContCtbl"), db, contCtblFiltroFields());
    // With "T" in P_TCDCONTCTBL every account comes back, whatever the code; with any other value
    // just the account equal to P_CDCONTCTBL. The search buttons use the first form and the exit
    // check the second.
    qryContCtbl->SQL = {QStringLiteral("SELECT CDCONTCTBL, NMCONTCTBL, CDNVCONTCTBL"), QStringLiteral("FROM CONTCTBL"),
                        QStringLiteral("WHERE (CDCONTCTBL = :P_CDCONTCTBL OR :P_TCDCONTCTBL = 'T')"),
                        QStringLiteral("ORDER BY CDCONTCTBL, CDNVCONTCTBL, NMCONTCTBL")};
    qryContOp = std::make_unique<TADOIBQuery>(QStringLiteral("qryContOp"), db, contOpFiltroFields());
    qryContOp->SQL = {QStringLiteral("SELECT DTINICLANC, DTFINALANC, IDCONTCOME"), QStringLiteral("FROM CONTOPECTBL"),
                      QStringLiteral("WHERE CDEMPRESA = :P_CDEMPRESA")};
    dtsContCtbl.setDataSet(&qryContCtbl->Query());
    addRecordSet(&qryContCtbl->Query(), qryContCtbl->name());
    addRecordSet(&qryContOp->Query(), qryContOp->name());

    auto group = [this](Control* parent, const char* name, const char* caption) {
        Control* g = add<Control>(parent, Kind::GroupBox, QString::fromLatin1(name));
        g->setCaption(QString::fromUtf8(caption));
        return g;
    };
    auto label = [this](Control* parent, const char* name, const char* caption) {
        Control* l = add<Control>(parent, Kind::Label, QString::fromLatin1(name));
        l->setCaption(QString::fromUtf8(caption));
        return l;
    };
    // Both search buttons share dtsContCtbl, and with it the query that the exit check uses, so
    // each use has to set the query's parameters afresh.
    auto accountSearch = [this](Control* parent, const char* name, form::Edit* edit) {
        auto* b = add<TBtnPesquisa>(parent, QString::fromLatin1(name));
        b->setHint(QStringLiteral("Pesquisar"));
        b->PesqType = ptArvore;
        b->Title = QStringLiteral("Conta Contábil");
        b->DataSource = &dtsContCtbl;
        b->PictType = ptContCtbl;
        b->FieldCodigo = QStringLiteral("CDCONTCTBL");
        b->FieldNome = QStringLiteral("NMCONTCTBL");
        b->FieldNivel = QStringLiteral("CDNVCONTCTBL");
        b->Associate = edit;
        return b;
    };
    auto listGroup = [&](Control* parent, const char* name, const char* caption, const char* all, const char* list,
                         const char* button, form::RadioButton*& rbtAll, form::RadioButton*& rbtList,
                         form::Button*& sbt) {
        Control* g = group(parent, name, caption);
        rbtAll = add<form::RadioButton>(g, QString::fromLatin1(all), QStringLiteral("Todos"));
        rbtList = add<form::RadioButton>(g, QString::fromLatin1(list), QStringLiteral("Lista"));
        sbt = add<form::Button>(g, QString::fromLatin1(button));
        sbt->setHint(QStringLiteral("Lista"));
        rbtAll->setChecked(true);
        sbt->setEnabled(false);
        return g;
    };

    grbConta = group(grbDadosRel, "grbConta", "Conta Contábil");
    lblContIni = label(grbConta, "lblContIni", "de");
    medContCtblIn = add<form::Edit>(grbConta, QStringLiteral("medContCtblIn"), Kind::MaskEdit);
    medContCtblIn->setMaxLength(20);
    BtnPesquisa1 = accountSearch(grbConta, "BtnPesquisa1", medContCtblIn);
    lblContFim = label(grbConta, "lblContFim", "até");
    medContCtblFi = add<form::Edit>(grbConta, QStringLiteral("medContCtblFi"), Kind::MaskEdit);
    medContCtblFi->setMaxLength(20);
    BtnPesquisa2 = accountSearch(grbConta, "BtnPesquisa2", medContCtblFi);

    grbData = group(grbDadosRel, "grbData", "Data de Lançamento");
    lblDtIni = label(grbData, "lblDtIni", "de");
    depDLIni = add<form::DateEdit>(grbData, QStringLiteral("depDLIni"));
    lblDtFim = label(grbData, "lblDtFim", "até");
    depDLFim = add<form::DateEdit>(grbData, QStringLiteral("depDLFim"));

    grbValor = group(grbDadosRel, "grbValor", "Valor");
    lblVrIni = label(grbValor, "lblVrIni", "de");
    edtValor = add<form::NumberEdit>(grbValor, QStringLiteral("edtValor"), 2);
    lblVrFim = label(grbValor, "lblVrFim", "até");
    edtValorFim = add<form::NumberEdit>(grbValor, QStringLiteral("edtValorFim"), 2);

    grbHistorico = listGroup(grbDadosRel, "grbHistorico", "Histórico Padrão", "rbtTodos", "rbtLista", "sbtHist",
                             rbtTodos, rbtLista, sbtHist);

    grbDoc = group(grbDadosRel, "grbDoc", "Documento");
    lblDoc = label(grbDoc, "lblDoc", "Número");
    // Document numbers carry letters and punctuation ("NF-10"): any character is taken.
    medDoc = add<form::Edit>(grbDoc, QStringLiteral("medDoc"), Kind::MaskEdit);
    medDoc->setMaxLength(20);

    grbCodComer = group(grbDadosRel, "grbCodComer", "Código Comercial");
    grbCliente =
        listGroup(grbCodComer, "grbCliente", "Cliente", "rbtTClie", "rbtClie", "sbtClie", rbtTClie, rbtClie, sbtClie);
    grbFornecedor = listGroup(grbCodComer, "grbFornecedor", "Fornecedor", "rbtTForn", "rbtForn", "sbtForn", rbtTForn,
                              rbtForn, sbtForn);
    grbBanco =
        listGroup(grbCodComer, "grbBanco", "Banco", "rbtTBanc", "rbtBanc", "sbtBanc", rbtTBanc, rbtBanc, sbtBanc);

    GroupBox1 = group(grbDadosRel, "GroupBox1", "Nº Lançamento");
    lblLanc = label(GroupBox1, "lblLanc", "Número");
    medLanc = add<form::Edit>(GroupBox1, QStringLiteral("medLanc"), Kind::MaskEdit);
    // Takes up to twelve digits; unlike the document number, an entry number has no letters.
    medLanc->setEditMask(QStringLiteral("999999999999;0; "));

    finishLayout();
    activeControl = medContCtblIn;
    setTabOrder({medContCtblIn, medContCtblFi, depDLIni, depDLFim, edtValor, edtValorFim, rbtTodos, rbtLista, medDoc,
                 rbtTClie, rbtClie, rbtTForn, rbtForn, rbtTBanc, rbtBanc, medLanc, sbtConfirma, sbtCancel});

    medContCtblIn->onExit = [this](Control&) { medContCtblExit(medContCtblIn); };
    medContCtblFi->onExit = [this](Control&) { medContCtblExit(medContCtblFi); };
    depDLIni->onExit = [this](Control&) { depDLIni->checkValidDate(); };
    depDLFim->onExit = [this](Control&) { depDLFim->checkValidDate(); };
    // Values are never negative.
    for (form::NumberEdit* e : {edtValor, edtValorFim})
        e->onKeyPress = [](Control&, QChar& ch) {
            if (ch == u'-') ch = QChar();
        };
    // Both buttons of a pair share one handler, which reads the list button's state, so it works
    // whichever of the two was clicked.
    for (form::RadioButton* r : {rbtTodos, rbtLista}) r->onClick = [this](Control&) { rbtListaClick(); };
    for (form::RadioButton* r : {rbtTClie, rbtClie}) r->onClick = [this](Control&) { rbtClieClick(); };
    for (form::RadioButton* r : {rbtTForn, rbtForn}) r->onClick = [this](Control&) { rbtFornClick(); };
    for (form::RadioButton* r : {rbtTBanc, rbtBanc}) r->onClick = [this](Control&) { rbtBancClick(); };
    sbtHist->onClick = [this](Control&) { BtnPesquisa3Click(); };
    sbtClie->onClick = [this](Control&) { BtnPesquisa4Click(); };
    sbtForn->onClick = [this](Control&) { BtnPesquisa5Click(); };
    sbtBanc->onClick = [this](Control&) { sbtBancClick(); };
    for (TBtnPesquisa* b : {BtnPesquisa1, BtnPesquisa2})
        b->OnBeforePesq = [this](TBtnPesquisa&, bool&) { BtnPesquisa1BeforePesq(); };
    onActivate = [this](form::Form&) { FormActivate(); };
}

// The controls are destroyed in the destructor's body, while the queries and the data source they
// point to still exist; the members go after it.
TfrmLoteFiltro::~TfrmLoteFiltro() { destroyControls(); }

// The same account picture goes to both edits and to the query's field, so codes look alike when
// typed and when listed.
void TfrmLoteFiltro::FormCreate() {
    base::TfrmRotiGeral::FormCreate();
    const QString pict = DBPict(ptContCtbl);
    medContCtblIn->setEditMask(pict);
    medContCtblFi->setEditMask(pict);
    qryContCtbl->Query().field(u"CDCONTCTBL").setEditMask(pict);
}

// Runs at each opening of the kept form. Confirmed values are put back first; the steps after it
// then adjust them to the company now in the batch window, which may differ from the one at the
// last confirmation.
void TfrmLoteFiltro::FormActivate() {
    repaint();
    Atualiza_Filtro(true);
    qryContOp->Close();
    qryContOp->ParamByName(u"P_CDEMPRESA").setAsString(owner_.medCdEmpresa->text());
    qryContOp->Open();
    // The company's operating dates are proposed when both dates are blank, so a confirmed range
    // is kept. Dates cleared and confirmed blank are proposed again at the next opening.
    if (EmptyString(depDLIni->text()) && EmptyString(depDLFim->text())) {
        depDLIni->setDate(qryContOp->FieldByName(u"DTINICLANC").asDate());
        depDLFim->setDate(qryContOp->FieldByName(u"DTFINALANC").asDate());
    }
    // A company without a row in CONTOPECTBL counts as one without commercial codes.
    const bool comercial = !qryContOp->IsEmpty() && qryContOp->FieldByName(u"IDCONTCOME").asString() == u"S";
    for (Control* g : {grbCliente, grbFornecedor, grbBanco}) SetChildEnabled(*g, comercial);
    // Lists picked for a company with commercial codes would filter out every line of one
    // without them, out of the user's reach: its groups show and send "Todos".
    if (!comercial)
        for (form::RadioButton* r : {rbtTClie, rbtTForn, rbtTBanc}) r->setChecked(true);
    sbtHist->setEnabled(rbtLista->checked());
    // Follows SetChildEnabled, which works on whole groups: a list button may be on only where its
    // "Lista" is checked.
    sbtClie->setEnabled(comercial && rbtClie->checked());
    sbtForn->setEnabled(comercial && rbtForn->checked());
    sbtBanc->setEnabled(comercial && rbtBanc->checked());
}

void TfrmLoteFiltro::Atualiza_Filtro(bool boAtua) {
    if (boAtua) {
        medContCtblIn->setText(Filtro.Conta.stContIni);
        medContCtblFi->setText(Filtro.Conta.stContFim);
        depDLIni->setDate(Filtro.DtLancamento.dtInicial);
        depDLFim->setDate(Filtro.DtLancamento.dtFinal);
        edtValor->setNumber(Filtro.Valor.doVrIni);
        edtValorFim->setNumber(Filtro.Valor.doVrFim);
        // Checking a radio button runs its click, which empties the group's list: the lists
        // are put back after.
        (Filtro.Historico.boTHist ? rbtLista : rbtTodos)->setChecked(true);
        (Filtro.Cliente.boTClie ? rbtClie : rbtTClie)->setChecked(true);
        (Filtro.Fornecedor.boTForn ? rbtForn : rbtTForn)->setChecked(true);
        (Filtro.Banco.boTBan ? rbtBanc : rbtTBanc)->setChecked(true);
        stHist = Filtro.Historico.stHist;
        stClie = Filtro.Cliente.stClie;
        stForn = Filtro.Fornecedor.stForn;
        stBanc = Filtro.Banco.stBan;
        medDoc->setText(Filtro.Numero.stDoc);
        medLanc->setText(Filtro.Numero.stLanc);
        return;
    }
    Filtro.Conta.stContIni = medContCtblIn->text();
    Filtro.Conta.stContFim = medContCtblFi->text();
    Filtro.DtLancamento.dtInicial = depDLIni->date();
    Filtro.DtLancamento.dtFinal = depDLFim->date();
    Filtro.Valor.doVrIni = edtValor->number();
    Filtro.Valor.doVrFim = edtValorFim->number();
    Filtro.Historico.boTHist = rbtLista->checked();
    Filtro.Cliente.boTClie = rbtClie->checked();
    Filtro.Fornecedor.boTForn = rbtForn->checked();
    Filtro.Banco.boTBan = rbtBanc->checked();
    Filtro.Historico.stHist = stHist;
    Filtro.Cliente.stClie = stClie;
    Filtro.Fornecedor.stForn = stForn;
    Filtro.Banco.stBan = stBanc;
    Filtro.Numero.stDoc = medDoc->text();
    Filtro.Numero.stLanc = medLanc->text();
}

// A blank edit passes, since the account range is optional. For an unknown code the focus is set
// before the message, because MensErro with true abandons the operation and nothing after it runs,
// in the callers either.
void TfrmLoteFiltro::medContCtblExit(form::Edit* edit) {
    if (EmptyString(edit->text())) return;
    qryContCtbl->Close();
    qryContCtbl->ParamByName(u"P_CDCONTCTBL").setAsString(edit->text());
    qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QString());
    qryContCtbl->Open();
    if (qryContCtbl->IsEmpty()) {
        edit->setFocus();
        MensErro(msgPadrao.msg(u"CONT_CAD"), true);
    }
}

// The exit check leaves the query narrowed to one account, so it is reopened on all of them before
// the tree is shown.
void TfrmLoteFiltro::BtnPesquisa1BeforePesq() {
    qryContCtbl->Close();
    qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QStringLiteral("T"));
    qryContCtbl->Open();
}

// A switch in either direction drops the codes picked so far. "Lista" therefore starts empty, and
// the confirmation refuses it until something is picked.
void TfrmLoteFiltro::rbtListaClick() {
    sbtHist->setEnabled(rbtLista->checked());
    stHist.clear();
}

void TfrmLoteFiltro::rbtClieClick() {
    sbtClie->setEnabled(rbtClie->checked());
    stClie.clear();
}

void TfrmLoteFiltro::rbtFornClick() {
    sbtForn->setEnabled(rbtForn->checked());
    stForn.clear();
}

void TfrmLoteFiltro::rbtBancClick() {
    sbtBanc->setEnabled(rbtBanc->checked());
    stBanc.clear();
}

namespace {
// Opens one of the batch window's look-ups on every row and lets the user pick several codes.
void pickList(TADOIBQuery& query, const char16_t* allParam, DataSource& source, const char* codeField,
              const QString& title, QString& list) {
    // The new parameter counts once the query is opened again. The list is passed by reference, so
    // the picked codes land straight in the caller's string.
    query.Close();
    query.ParamByName(allParam).setAsString(QStringLiteral("T"));
    query.Open();
    PesquisaLista(&source, QString::fromLatin1(codeField), title, list, false);
}
}  // namespace

// This and the three handlers below use the batch window's own queries and leave them open on all
// rows, so that window has to set their parameters again before relying on a single code.
void TfrmLoteFiltro::BtnPesquisa3Click() {
    pickList(*owner_.qryHistPadr, u"P_TCDHISTPADR", owner_.dtsHistPadr, "CDHISTPADR", owner_.msgPadrao.msg(u"Hist"),
             stHist);
}

void TfrmLoteFiltro::BtnPesquisa4Click() {
    pickList(*owner_.qryCliente, u"P_TCDCLIENTE", owner_.dtsCliente, "CDCLIENTE", owner_.msgPadrao.msg(u"Clie"),
             stClie);
}

void TfrmLoteFiltro::BtnPesquisa5Click() {
    pickList(*owner_.qryFornecedor, u"P_TCDFORNECED", owner_.dtsFornecedor, "CDFORNECED", owner_.msgPadrao.msg(u"Forn"),
             stForn);
}

void TfrmLoteFiltro::sbtBancClick() {
    pickList(*owner_.qryBanco, u"P_TCDREDUCONT", owner_.dtsBanco, "CDREDUCONT", owner_.msgPadrao.msg(u"Banc"), stBanc);
}

// The checks run in turn and the first failure ends the confirmation with the dialog still open.
// Neither the window's fields nor Filtro are written before all of them have passed.
void TfrmLoteFiltro::sbtConfirmaClick() {
    // Puts the focus on the field at fault and then abandons, so the checks below need no return
    // and each may rely on the ones before it.
    auto refuse = [this](Control* c, const char16_t* key) {
        c->setFocus();
        MensErro(msgPadrao.msg(key), true);
    };
    // The accounts are looked up again, so a code is checked even if the confirmation came without
    // the edit's exit running.
    medContCtblExit(medContCtblIn);
    medContCtblExit(medContCtblFi);

    // A blank amount counts as 0 from here on.
    for (form::NumberEdit* e : {edtValor, edtValorFim})
        if (EmptyString(e->text())) e->setText(QStringLiteral("0"));

    // A range needs both ends or neither: an initial account without a final one is refused at the
    // final edit, and the reverse at the initial one. The dates below follow the same rule.
    const bool contIni = !EmptyString(medContCtblIn->text()), contFim = !EmptyString(medContCtblFi->text());
    if (!contIni && contFim) refuse(medContCtblIn, u"ContIni_Inf");
    if (contIni && !contFim) refuse(medContCtblFi, u"ContFin_Inf");

    depDLIni->checkValidDate();
    depDLFim->checkValidDate();
    const bool dtIni = !EmptyString(depDLIni->text()), dtFim = !EmptyString(depDLFim->text());
    if (!dtIni && dtFim) refuse(depDLIni, u"DataIni_Inf");
    if (dtIni && !dtFim) refuse(depDLFim, u"DataFin_Inf");

    // Codes are compared as text, character by character, so "1.10" comes before "1.2". The case
    // with one end blank was already refused above.
    if (contIni && contFim && QString::compare(medContCtblIn->text(), medContCtblFi->text(), Qt::CaseSensitive) > 0)
        refuse(medContCtblIn, u"ContIni_ContFin");
    if (dtIni && dtFim && depDLIni->date() > depDLFim->date()) refuse(depDLIni, u"DtIni_DtFin");

    // A checked "Lista" must have codes, because an empty client, supplier or bank string would
    // otherwise be read below as no restriction.
    if (rbtLista->checked() && stHist.isEmpty()) refuse(rbtLista, u"Hist_Inf");
    if (rbtClie->checked() && stClie.isEmpty()) refuse(rbtClie, u"Clie_Inf");
    if (rbtForn->checked() && stForn.isEmpty()) refuse(rbtForn, u"Forn_Inf");
    if (rbtBanc->checked() && stBanc.isEmpty()) refuse(rbtBanc, u"Banc_Inf");

    const QString all = QStringLiteral("T");
    if (rbtTodos->checked()) stHist = all;
    // Joins the three lists into one: each loses its first character and a single "_" goes in
    // front. Clients "_12_" and suppliers "_30_" give "_12_30_"; with all three empty the result
    // is "T", no restriction.
    const QString stLotCome = stClie.isEmpty() && stForn.isEmpty() && stBanc.isEmpty()
                                  ? all
                                  : QStringLiteral("_") + stClie.mid(1) + stForn.mid(1) + stBanc.mid(1);
    const QString stDoc = EmptyString(medDoc->text()) ? all : medDoc->text();
    const QString stLanc = EmptyString(medLanc->text()) ? all : medLanc->text();

    const double vrIni = edtValor->number(), vrFim = edtValorFim->number();
    // A blank final value is 0 by now, so an initial value of 10 on its own is refused here.
    if (vrIni > vrFim) refuse(edtValorFim, u"VRFIN_DEVMAIOR");

    TfrmCapaLote& w = owner_;
    // The filter stays within the batch the header list stands on; without a header both company
    // and batch are sent empty.
    const bool header = w.cdsCapaLote.active() && !w.cdsCapaLote.isEmpty();
    w.vsCDEMPRESA = header ? w.cdsCapaLote.field(u"CDEMPRESA").asString() : QString();
    w.vsCDLOTE = header ? w.cdsCapaLote.field(u"CDLOTE").asString() : QString();
    // "N" applies the range and "T" switches it off. The checks above leave either both ends
    // filled or both blank, so no half range gets here.
    w.vsCDCONT = contIni && contFim ? QStringLiteral("N") : all;
    w.vsCDCONTINI = medContCtblIn->text();
    w.vsCDCONTFIM = medContCtblFi->text();
    w.vsDTCONT = dtIni && dtFim ? QStringLiteral("N") : all;
    w.vsDTCONTINI = depDLIni->date();
    w.vsDTCONTFIM = depDLFim->date();
    // Lists and numbers send the same text as value and as flag: "T" switches the criterion off,
    // and anything else is the value to filter by.
    w.vsCDHISTPADR = stHist;
    w.vsTCDHISTPADR = stHist;
    w.vsTVRLOTE = vrIni != 0 && vrFim != 0 ? QStringLiteral("N") : all;
    w.vsVRLANCLOTEINI = vrIni;
    w.vsVRLANCLOTEFIM = vrFim;
    w.vsCDLLOTCOME = stLotCome;
    w.vsTCDLLOTCOME = stLotCome;
    w.vsNRDOCULOTE = stDoc;
    w.vsTNRDOCULOTE = stDoc;
    w.vsNRLANCLOTE = stLanc;
    w.vsTNRLANCLOTE = stLanc;
    // The dialog offers no movement type, so this criterion is sent switched off.
    w.vsTipoMov.clear();
    w.vsTTipoMov = all;

    // A failed reload abandons here: the dialog stays open with the window's fields written.
    w.GetLancLoteVisual(false, QString());
    // Stored after the reload has succeeded, so the next opening shows the filter that the
    // overview's rows really came from.
    Atualiza_Filtro(false);
    modalResult = 1;
    close();
}

}  // namespace ctb
