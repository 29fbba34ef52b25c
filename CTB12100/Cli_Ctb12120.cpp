/*
 * Runs the batch window's report dialog, which prints either the error list of the last conference
 * or a list of batches chosen by company, code range and status. The mode is fixed at construction
 * from the window's stTipoRel and steers the captions, the validation, the heading and the file
 * name. In list mode each typed code is looked up when its field is left, and a search button
 * fills the same code and name pair from a list. Preview, print and save check the fields first,
 * then hand over to the base class, and the report parameters are filled through a callback.
 */
#include "Cli_Ctb12120.h"
#include "Cli_Ctb12100.h"
#include "LookupQueries.h"
#include "Pkg_Ctb12100.h"
#include "platform/Consiste.h"
#include "records/Records.h"

namespace ctb {

using form::Control;
using form::Kind;

// The mode is read here once, so the caller has to set stTipoRel before building the dialog; a
// later change has no effect on it.
TfrmRelCapaLote::TfrmRelCapaLote(TfrmCapaLote& owner)
    : base::TfrmDadosGerRel(QStringLiteral("TfrmRelCapaLote"), QString()),
      cdsLote(QStringLiteral("cdsLote"), loteFields()),
      owner_(owner),
      conference_(owner.stTipoRel == u"L") {
    msgPadrao.setLines(
        {QStringLiteral("Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi encontrado no "
                        "diretório '%s'."),
         QStringLiteral("NovoCaption|Título do relatório"), QStringLiteral("NovoPrompt|Informe o título do relatório:"),
         QStringLiteral("Emp_Cad|Empresa não cadastrada."), QStringLiteral("Lote_Cad|Lote não cadastrado."),
         QStringLiteral("Emp_Inf|Empresa deve ser informada."),
         QStringLiteral("LoteIni_Inf|Lote inicial deve ser informado."),
         QStringLiteral("Lote_Inv|Lote inicial deve ser menor ou igual ao lote final."),
         QStringLiteral("LoteFim_Inf|Lote final deve ser informado."), QStringLiteral("Confer|Conferência de Lote")});

    // Each field is a row of its own: label, code, search button, name.
    auto row = [this](const char* name) { return add<Control>(grbDadosRel, Kind::Panel, QString::fromLatin1(name)); };
    auto label = [this](Control* row, const char* name, const char* caption) {
        Control* l = add<Control>(row, Kind::Label, QString::fromLatin1(name));
        l->setCaption(QString::fromUtf8(caption));
        l->setBold(true);
        l->layout.widthChars = 12;
    };
    auto edit = [this](Control* row, const char* name, int max) {
        auto* e = add<form::Edit>(row, QString::fromLatin1(name));
        e->setMaxLength(max);
        e->setInfoColor(true);
        return e;
    };
    auto nameEdit = [this](Control* row, const char* name) {
        auto* e = add<form::Edit>(row, QString::fromLatin1(name));
        e->setEnabled(false);
        e->layout.widthChars = 40;  // the longest name, a company's
        return e;
    };
    auto search = [this](Control* row, const char* name, const char* title, DataSource* ds, const char* empty) {
        auto* b = add<TBtnPesquisa>(row, QString::fromLatin1(name));
        b->setHint(QStringLiteral("Pesquisar"));
        b->Title = QString::fromUtf8(title);
        b->DataSource = ds;
        b->EmptyError = QString::fromUtf8(empty);
        b->PesqType = ptSimples;
        return b;
    };

    // One company query serves both the typed code and the search list. The batch set is likewise
    // shared by the two batch fields, so its rows belong to whichever lookup ran last and must be
    // copied out at once.
    qryEmpresa = makeLookup(u"qryEmpresa", moduleEnvironment().db);
    dtsEmpresa.setDataSet(&qryEmpresa->Query());
    dtsLote.setDataSet(&cdsLote);
    addRecordSet(&qryEmpresa->Query(), qryEmpresa->name());
    addRecordSet(&cdsLote);

    Control* panEmpresa = row("panEmpresa");
    label(panEmpresa, "lblEmpresa", "Empresa");
    edtCdEmpresa = edit(panEmpresa, "edtCdEmpresa", 2);
    BtnPesquisa1 = search(panEmpresa, "BtnPesquisa1", "Empresa", &dtsEmpresa, "Não há empresa cadastrada.");
    BtnPesquisa1->FieldCodigo = QStringLiteral("CDEMPRESA");
    BtnPesquisa1->FieldNome = QStringLiteral("NMEMPRESA");
    edtNmEmpresa = nameEdit(panEmpresa, "edtNmEmpresa");
    Control* panLoteIni = row("panLoteIni");
    label(panLoteIni, "lblLoteIni", "Lote Inicial");
    edtLoteIni = edit(panLoteIni, "edtLoteIni", 20);
    BtnPesquisa2 = search(panLoteIni, "BtnPesquisa2", "Lote", &dtsLote, "Não há lote cadastrado.");
    edtNmLoteini = nameEdit(panLoteIni, "edtNmLoteini");
    Control* panLoteFim = row("panLoteFim");
    label(panLoteFim, "lblLoteFim", "Lote Final");
    edtLoteFim = edit(panLoteFim, "edtLoteFim", 20);
    BtnPesquisa3 = search(panLoteFim, "BtnPesquisa3", "Lote", &dtsLote, "Não há lote cadastrado.");
    edtNmLoteFim = nameEdit(panLoteFim, "edtNmLoteFim");
    // Both batch buttons search the same set, so they share the code and name columns; only the
    // edit each one is tied to differs.
    for (TBtnPesquisa* b : {BtnPesquisa2, BtnPesquisa3}) {
        b->FieldCodigo = QStringLiteral("CDLOTE");
        b->FieldNome = QStringLiteral("DSOBSELOTE");
    }
    BtnPesquisa1->Associate = edtCdEmpresa;
    BtnPesquisa2->Associate = edtLoteIni;
    BtnPesquisa3->Associate = edtLoteFim;
    rdgSitu = add<form::RadioGroup>(
        grbDadosRel, QStringLiteral("rdgSitu"), QStringLiteral("Status"),
        QStringList{QStringLiteral("Conferido"), QStringLiteral("Liberado"), QStringLiteral("Digitação")});
    rdgSitu->columns = 3;
    rdgSitu->setItemIndex(0);

    edtCdEmpresa->onExit = [this](Control&) { edtCdEmpresaExit(); };
    edtLoteIni->onExit = [this](Control&) { edtLoteIniExit(); };
    edtLoteFim->onExit = [this](Control&) { edtLoteFimExit(); };
    // Changing a code drops the name beside it, so a name found for an earlier code does not stay
    // next to a new one. For the same reason the code below always has to be written before the
    // name.
    edtCdEmpresa->onChange = [this](Control&) { edtNmEmpresa->setText(QString()); };
    edtLoteIni->onChange = [this](Control&) { edtNmLoteini->setText(QString()); };
    edtLoteFim->onChange = [this](Control&) { edtNmLoteFim->setText(QString()); };
    BtnPesquisa1->OnBeforePesq = [this](TBtnPesquisa&, bool& allow) { BtnPesquisa1BeforePesq(allow); };
    BtnPesquisa1->OnAfterPesq = [this](TBtnPesquisa&) { BtnPesquisa1AfterPesq(); };
    BtnPesquisa2->OnBeforePesq = [this](TBtnPesquisa&, bool& allow) { BtnPesquisa2BeforePesq(allow); };
    // The final batch search uses the same preparation as the initial one; only the handlers that
    // run after the pick differ.
    BtnPesquisa3->OnBeforePesq = [this](TBtnPesquisa&, bool& allow) { BtnPesquisa2BeforePesq(allow); };
    BtnPesquisa2->OnAfterPesq = [this](TBtnPesquisa&) { BtnPesquisa2AfterPesq(); };
    BtnPesquisa3->OnAfterPesq = [this](TBtnPesquisa&) { BtnPesquisa3AfterPesq(); };

    finishLayout();
    activeControl = edtCdEmpresa;
    setTabOrder({edtCdEmpresa, edtLoteIni, edtLoteFim, rdgSitu, sbtPreview, sbtPrint, sbtSalvarComo, sbtCancel});
}

// The controls go while the data sources, the query and the batch set are still alive. The search
// buttons point at these members, which are destroyed only after this body has run.
TfrmRelCapaLote::~TfrmRelCapaLote() { destroyControls(); }

void TfrmRelCapaLote::FormCreate() {
    base::TfrmDadosGerRel::FormCreate();
    // The report works on the batch window and its connection, and the callback captures this
    // dialog, so both must outlive any report run.
    rpddPadrao.owner = &owner_;
    rpddPadrao.net = &owner_.NetCapaLote;
    rpddPadrao.BeforeGetQueryParams = [this](report::Params& p) { rpddPadraoBeforeGetQueryParams(p); };
    HelpFile = QStringLiteral("CTBHELP");
    if (conference_) {
        HelpContext = 10612120;
        lblCodRel->setCaption(QStringLiteral("CTB121"));
        lblCodTela->setCaption(QStringLiteral("CTB12100"));
        height = 94;
        setCaption(msgPadrao.msg(u"Confer"));
        // Only the report choice is left to see.
        grbDadosRel->setVisible(false);
        // The company edit made active by the constructor sits in the group just hidden, so it
        // must not stay the active control.
        activeControl = nullptr;
    } else {
        lblCodRel->setCaption(QStringLiteral("CTB125"));
        lblCodTela->setCaption(QStringLiteral("CTB12120"));
        setCaption(owner_.caption());
        height = 220;
        HelpContext = 1060047;
        // The company the batch window lists, as if picked; the batch range is the user's.
        if (owner_.capaDaEmpresa()) {
            edtCdEmpresa->setText(owner_.medCdEmpresa->text());
            // The name is copied rather than looked up, and it comes after the code because a
            // change of the code clears it. With the company given, typing starts at the initial
            // batch.
            edtNmEmpresa->setText(owner_.edtEmpresa->text());
            activeControl = edtLoteIni;
        }
    }
}

void TfrmRelCapaLote::FormActivate() {
    base::TfrmDadosGerRel::FormActivate();
    repaint();
}

// Sets only the parameters the chosen report declares, so one callback can serve reports with
// different parameter lists. The status letter follows the radio order: index 0 gives "C", 1 gives
// "L", and any other index, including none selected, gives "D". Reordering the radio items means
// changing this mapping too.
void TfrmRelCapaLote::rpddPadraoBeforeGetQueryParams(report::Params& p) {
    stIdLote = rdgSitu->itemIndex() == 0   ? QStringLiteral("C")
               : rdgSitu->itemIndex() == 1 ? QStringLiteral("L")
                                           : QStringLiteral("D");
    if (p.has(QStringLiteral("P_CDEMPRESA"))) p.set(QStringLiteral("P_CDEMPRESA"), Value(edtCdEmpresa->text()));
    if (p.has(QStringLiteral("P_CDLOTEINI"))) p.set(QStringLiteral("P_CDLOTEINI"), Value(edtLoteIni->text()));
    if (p.has(QStringLiteral("P_CDLOTEFIM"))) p.set(QStringLiteral("P_CDLOTEFIM"), Value(edtLoteFim->text()));
    if (p.has(QStringLiteral("P_IDLOTE"))) p.set(QStringLiteral("P_IDLOTE"), Value(stIdLote));
}

// Adds company and batch to the base heading. In conference mode they come from the batch window,
// in list mode from this dialog's fields.
report::Heading TfrmRelCapaLote::reportHeading() {
    report::Heading h = base::TfrmDadosGerRel::reportHeading();
    // Code "01" with name "Matriz" gives "01 - Matriz"; without a name the code stands alone, with
    // no trailing dash.
    auto joined = [](const QString& code, const QString& name) {
        return name.isEmpty() ? code : code + QStringLiteral(" - ") + name;
    };
    if (conference_) {
        h.company = joined(owner_.medCdEmpresa->text(), owner_.edtEmpresa->text());
        // With no batch loaded there is no current record to read, so the batch part keeps what
        // the base heading gave it.
        if (owner_.cdsCapaLote.recordCount() > 0)
            h.batch = joined(owner_.cdsCapaLote.field(u"CDLOTE").asString(),
                             owner_.cdsCapaLote.field(u"DSOBSELOTE").asString());
    } else {
        h.company = joined(edtCdEmpresa->text(), edtNmEmpresa->text());
        // Batches 10 to 20 with the first status give "10 a 20 (Conferido)". The three texts go in
        // with a single arg call, so a percent sign typed in a code is not taken for a
        // placeholder.
        h.batch = QStringLiteral("%1 a %2 (%3)")
                      .arg(edtLoteIni->text(), edtLoteFim->text(), rdgSitu->items().value(rdgSitu->itemIndex()));
    }
    return h;
}

// Supplies the parts for the file name: company and current batch for the conference, company and
// both range ends for the list. An empty batch window leaves the conference with the company
// alone.
void TfrmRelCapaLote::reportFileName(report::Document& doc) {
    if (conference_) {
        doc.shortName = QStringLiteral("Conferencia");
        doc.fileParts = {owner_.medCdEmpresa->text()};
        if (owner_.cdsCapaLote.recordCount() > 0) doc.fileParts << owner_.cdsCapaLote.field(u"CDLOTE").asString();
    } else {
        doc.shortName = QStringLiteral("Lotes");
        doc.fileParts = {edtCdEmpresa->text(), edtLoteIni->text(), edtLoteFim->text()};
    }
}

// Gate for the three output actions in list mode. The checks run from company to range, so the
// first missing field is the one that gets the focus and the message.
void TfrmRelCapaLote::Vd_Valid() {
    // An action can start while a field still has the focus and its exit lookup has not run.
    // Running it here checks the last typed code and fills in its name before the report uses
    // them.
    if (edtCdEmpresa->focused()) edtCdEmpresaExit();
    if (edtLoteIni->focused()) edtLoteIniExit();
    if (edtLoteFim->focused()) edtLoteFimExit();
    // The focus moves before the message, so the user lands on the field to correct.
    auto refuse = [this](form::Edit* e, const char16_t* key) {
        e->setFocus();
        MensErro(msgPadrao.msg(key), true);
    };
    if (EmptyString(edtCdEmpresa->text())) refuse(edtCdEmpresa, u"Emp_Inf");
    if (EmptyString(edtLoteIni->text())) refuse(edtLoteIni, u"LoteIni_Inf");
    if (EmptyString(edtLoteFim->text())) refuse(edtLoteFim, u"LoteFim_Inf");
    // Plain character order: "9" comes after "10".
    if (QString::compare(edtLoteIni->text(), edtLoteFim->text(), Qt::CaseSensitive) > 0)
        refuse(edtLoteIni, u"Lote_Inv");
}

void TfrmRelCapaLote::sbtPreviewClick() {
    // The conference has its fields hidden and empty, so the checks would refuse it every time.
    // Print and save below follow the same rule.
    if (!conference_) Vd_Valid();
    base::TfrmDadosGerRel::sbtPreviewClick();
}

void TfrmRelCapaLote::sbtPrintClick() {
    if (!conference_) Vd_Valid();
    base::TfrmDadosGerRel::sbtPrintClick();
}

void TfrmRelCapaLote::sbtSalvarComoClick() {
    if (!conference_) Vd_Valid();
    base::TfrmDadosGerRel::sbtSalvarComoClick();
}

void TfrmRelCapaLote::edtCdEmpresaExit() {
    // Leaving the field empty is allowed, so the user can move around freely; Vd_Valid is what
    // demands a code.
    if (EmptyString(edtCdEmpresa->text())) return;
    // The adjusted code is written back first, so the field, the query and later the report
    // parameter all hold the same text.
    edtCdEmpresa->setText(Ajusta(edtCdEmpresa->text(), 2));
    qryEmpresa->Close();
    qryEmpresa->ParamByName(u"P_CDEMPRESA").setAsString(edtCdEmpresa->text());
    // The search sets this parameter to "T" on the same query, so it has to be reset before
    // looking up a single company.
    qryEmpresa->ParamByName(u"P_TCDEMPRESA").setAsString(QString());
    qryEmpresa->Open();
    if (qryEmpresa->Query().isEmpty()) {
        edtCdEmpresa->setFocus();
        MensErro(msgPadrao.msg(u"Emp_Cad"), true);
    }
    // Reading the name needs a found row, so this line relies on the refusal above not returning.
    edtNmEmpresa->setText(qryEmpresa->FieldByName(u"NMEMPRESA").asString());
}

// Shared exit check of both batch fields: asks the server for the batch under the company now in
// the dialog and shows its description. An empty code is accepted here and left to Vd_Valid. The
// company code is sent as it stands, so it should be filled in before the batches.
void TfrmRelCapaLote::loteExit(form::Edit* code, form::Edit* name) {
    if (EmptyString(code->text())) return;
    cdsLote.close();
    cdsLote.loadPacket(owner_.callServer(QStringLiteral("GetLote"), {edtCdEmpresa->text(), code->text()}));
    if (cdsLote.isEmpty()) {
        code->setFocus();
        MensErro(msgPadrao.msg(u"Lote_Cad"), true);
    }
    name->setText(cdsLote.field(u"DSOBSELOTE").asString());
}

void TfrmRelCapaLote::edtLoteIniExit() { loteExit(edtLoteIni, edtNmLoteini); }
void TfrmRelCapaLote::edtLoteFimExit() { loteExit(edtLoteFim, edtNmLoteFim); }

// Opens the query with the "T" flag for the search list. Closing it first drops the single row a
// typed code may have left there.
void TfrmRelCapaLote::BtnPesquisa1BeforePesq(bool&) {
    qryEmpresa->Close();
    qryEmpresa->ParamByName(u"P_TCDEMPRESA").setAsString(QStringLiteral("T"));
    qryEmpresa->Open();
}

void TfrmRelCapaLote::BtnPesquisa1AfterPesq() {
    edtCdEmpresa->setText(qryEmpresa->FieldByName(u"CDEMPRESA").asString());
    edtNmEmpresa->setText(qryEmpresa->FieldByName(u"NMEMPRESA").asString());
    // Batch codes are looked up within a company, so those entered for the previous one are
    // cleared together with their names.
    for (form::Edit* e : {edtLoteIni, edtNmLoteini, edtLoteFim, edtNmLoteFim}) e->setText(QString());
}

// Reloads on each search, passing "T" where loteExit passes a batch code. The company may have
// changed since the last load, and an exit check may have left only one batch in the set.
void TfrmRelCapaLote::BtnPesquisa2BeforePesq(bool&) {
    cdsLote.close();
    cdsLote.loadPacket(owner_.callServer(QStringLiteral("GetLote"), {edtCdEmpresa->text(), QStringLiteral("T")}));
}

// Copies the picked row into the initial batch at once, since the next lookup replaces the shared
// set.
void TfrmRelCapaLote::BtnPesquisa2AfterPesq() {
    edtLoteIni->setText(cdsLote.field(u"CDLOTE").asString());
    edtNmLoteini->setText(cdsLote.field(u"DSOBSELOTE").asString());
}

void TfrmRelCapaLote::BtnPesquisa3AfterPesq() {
    edtLoteFim->setText(cdsLote.field(u"CDLOTE").asString());
    edtNmLoteFim->setText(cdsLote.field(u"DSOBSELOTE").asString());
}

// The batch window's call point: a new dialog each time, in the mode stTipoRel names.
void TfrmCapaLote::showReportDialog() {
    // The dialog lives on the stack for one showing, so no field values carry over to the next.
    // FormCreate must run before showModal because it sets the captions, the report codes and the
    // parameter callback.
    TfrmRelCapaLote dialog(*this);
    dialog.FormCreate();
    dialog.showModal();
}

}  // namespace ctb
