// Every control of the batch window, its grids' columns and its menus.
#include "Cli_Ctb12100.h"
#include "CTB12100/Cli_Ctb12110.h"
#include "CTB12100/LookupQueries.h"
#include "CTB12100/Cli_Ctb12150.h"
#include "CTB12100/Pkg_Ctb12100.h"
#include "records/DisplayRules.h"
#include "records/MessageTables.h"
#include "records/Records.h"

namespace ctb {

using form::Button;
using form::Column;
using form::Control;
using form::Kind;
using form::MenuItem;

namespace {

// The plain column that the two helpers below build on. They take and return columns by value, so
// calls can be nested, as in right(col(...)).
Column col(QString field, QString title = {}, bool readOnly = false) {
    Column c;
    c.field = std::move(field);
    c.title = std::move(title);
    c.readOnly = readOnly;
    return c;
}

Column ellipsis(QString field, QString title) {
    Column c = col(std::move(field), std::move(title));
    c.ellipsis = true;
    return c;
}

// The title is aligned along with the cells, so that the heading stands over the figures.
Column right(Column c) {
    c.alignRight = true;
    c.titleAlignRight = true;
    return c;
}

}  // namespace

// Builds the window in an order where each step needs the one before: record sets and lookups, the
// data sources on them, the controls on the data sources, then the display rules and last the
// events. The initialisers create the record sets with their fields, so they are ready before the
// body runs.
TfrmCapaLote::TfrmCapaLote()
    : base::TfrmPadrao(QStringLiteral("TfrmCapaLote"), QStringLiteral("Manutenção de Lote"),
                       QStringLiteral("CTB12100")),
      cdsCapaLote(QStringLiteral("cdsCapaLote"), capaLoteFields()),
      cdsLancLote(QStringLiteral("cdsLancLote"), lancLoteFields()),
      cdsRateCCusto(QStringLiteral("cdsRateCCusto"), rateCCustoFields()),
      cdsRateCCustoEspelho(QStringLiteral("cdsRateCCustoEspelho"), rateCCustoEspelhoFields()),
      cdsLancLoteVisual(QStringLiteral("cdsLancLoteVisual"), lancLoteVisualFields()),
      cdsPesqLote(QStringLiteral("cdsPesqLote"), pesqLoteFields()),
      cdsDtIniFiltro(QStringLiteral("cdsDtIniFiltro"), dtIniFiltroFields()),
      qryErro(QStringLiteral("qryErro"), erroFields()) {
    // Set before the display rules are installed, since they receive these messages.
    msgPadrao = msgPadraoCapaLote();
    HelpContext = 106005;
    const auto& db = moduleEnvironment().db;
    // Each pair joins the member to fill with the name of its lookup. That name is used again
    // below to register the lookup's record set. The lookups must be made before the data sources,
    // which dereference them.
    for (auto [q, name] : {std::pair{&qryEmpresa, "qryEmpresa"},
                           {&qryContOpe, "qryContOpe"},
                           {&qryContCtbl, "qryContCtbl"},
                           {&qryHistPadr, "qryHistPadr"},
                           {&qryFilial, "qryFilial"},
                           {&qryCentCust, "qryCentCust"},
                           {&qryCliente, "qryCliente"},
                           {&qryFornecedor, "qryFornecedor"},
                           {&qryBanco, "qryBanco"}})
        *q = makeLookup(QString::fromLatin1(name), db);

    // Two data sources stand on the header list. The navigator's texts are bound to dtsPadrao, so
    // both must follow the same record set.
    dtsPadrao.setDataSet(&cdsCapaLote);
    dtsCapaLote.setDataSet(&cdsCapaLote);
    dtsLancLote.setDataSet(&cdsLancLote);
    dtsRateCCusto.setDataSet(&cdsRateCCusto);
    dtsLancLoteVisual.setDataSet(&cdsLancLoteVisual);
    dtsEmpresa.setDataSet(&qryEmpresa->Query());
    dtsContCtbl.setDataSet(&qryContCtbl->Query());
    dtsHistPadr.setDataSet(&qryHistPadr->Query());
    dtsFilial.setDataSet(&qryFilial->Query());
    dtsCentCust.setDataSet(&qryCentCust->Query());
    dtsCliente.setDataSet(&qryCliente->Query());
    dtsFornecedor.setDataSet(&qryFornecedor->Query());
    dtsBanco.setDataSet(&qryBanco->Query());

    for (RecordSet* rs : {&cdsCapaLote, &cdsLancLote, &cdsRateCCusto, &cdsRateCCustoEspelho, &cdsLancLoteVisual,
                          &cdsPesqLote, &cdsDtIniFiltro, &qryErro})
        addRecordSet(rs);
    // The record set inside a lookup is registered under the lookup's own name, unlike the
    // window's record sets above, which are added without one.
    for (auto* q : {&qryEmpresa, &qryContOpe, &qryContCtbl, &qryHistPadr, &qryFilial, &qryCentCust, &qryCliente,
                    &qryFornecedor, &qryBanco})
        addRecordSet(&(*q)->Query(), (*q)->name());

    installCapaLoteDisplay(cdsCapaLote, msgPadrao);
    installLancLoteVisualDisplay(cdsLancLoteVisual, msgPadrao);

    buildLayout();
    // The function tells the display rule whether the value cell is being typed in: the editor
    // must be open and on that very column. It reads the grid at the time of each call, so the
    // grid must exist before the rule is first used.
    installLancLoteDisplay(cdsLancLote, msgPadrao, [this] {
        return dbgLancLoteEdit->editorMode() && dbgLancLoteEdit->selectedField() == u"VRLANCLOTE";
    });
    // The same arrangement for the apportionment's value column, asking its own grid.
    installRateCCustoDisplay(
        cdsRateCCusto, [this] { return dbgLancCusto->editorMode() && dbgLancCusto->selectedField() == u"VRRATECCUS"; });
    // Events are connected last, when the controls they refer to exist.
    wireEvents();
    wireHeaderEvents();
    wireViewEvents();
    wireConferenceEvents();
    wireReleaseEvents();
    wireEntryEvents();
    wireEntryGridEvents();
    wireEntryCommandEvents();
    wireApportionmentEvents();
    wireImportEvents();
}

TfrmCapaLote::~TfrmCapaLote() {
    // Pairs with the addObserver in wireImportEvents. Without it, changes in the list during the
    // teardown would still reach habImportar, which reads controls that are about to go.
    cdsCapaLote.removeObserver(&importEnabling_);
    // Grids observe the data sources, which observe the record sets: controls go first.
    frmFiltroCapa.reset();
    frmLoteFiltro.reset();
    // Destroying the controls can change the state of the data sources, and their handlers would
    // then touch controls already gone. They are cleared first.
    dtsPadrao.onStateChange = nullptr;
    dtsCapaLote.onStateChange = nullptr;
    destroyControls();
    // The header list is a member of this class and is destroyed before the base class, so the
    // data source is detached while the list still exists.
    dtsPadrao.setDataSet(nullptr);
}

// Creates parents before their children, as each add call takes the parent. Nothing may depend on
// a control above the line that creates it.
void TfrmCapaLote::buildLayout() {
    // Toolbar: the window's own buttons sit between the framework's commands and print/help/close.
    sbtConferencia = toolButton(QStringLiteral("sbtConferencia"), QStringLiteral("Conferência de Lote"));
    sbtLiberacao = toolButton(QStringLiteral("sbtLiberacao"), QStringLiteral("Liberação de Lote"));
    sbtReverLote = toolButton(QStringLiteral("sbtReverLote"), QStringLiteral("Reversão de Lote"));
    sbtFiltro = toolButton(QStringLiteral("sbtFiltro"), QStringLiteral("Filtrar"));
    sbtOrdena = toolButton(QStringLiteral("sbtOrdena"), QStringLiteral("Ordenar"));
    // Closes the toolbar, so a new button of this window must be added before this call.
    finishToolbar();

    // Company bar.
    PanContaContabil1 = add<Control>(this, Kind::Panel, QStringLiteral("PanContaContabil1"));
    LblPlanoConta = add<Control>(PanContaContabil1, Kind::Label, QStringLiteral("LblPlanoConta"));
    LblPlanoConta->setCaption(QStringLiteral("Empresa"));
    LblPlanoConta->setBold(true);
    // Created ahead of the search button, which keeps a pointer to it as the field that receives
    // the chosen code.
    medCdEmpresa = add<form::Edit>(PanContaContabil1, QStringLiteral("medCdEmpresa"), Kind::MaskEdit);
    medCdEmpresa->setEditMask(QString::fromLatin1(kCodEmpresaMask));
    medCdEmpresa->setMaxLength(2);
    medCdEmpresa->setInfoColor(true);
    btnEmpresa = add<TBtnPesquisa>(PanContaContabil1, QStringLiteral("btnEmpresa"));
    btnEmpresa->setHint(QStringLiteral("Pesquisar"));
    btnEmpresa->Title = QStringLiteral("Empresa");
    // The button keeps the address of the data source, so it must not outlive it. The rows come
    // from the company lookup: CDEMPRESA is the code and NMEMPRESA the name.
    btnEmpresa->DataSource = &dtsEmpresa;
    btnEmpresa->EmptyError = QStringLiteral("Não há empresa cadastrada.");
    btnEmpresa->Associate = medCdEmpresa;
    btnEmpresa->PesqType = ptSimples;
    btnEmpresa->FieldCodigo = QStringLiteral("CDEMPRESA");
    btnEmpresa->FieldNome = QStringLiteral("NMEMPRESA");
    edtEmpresa = add<form::Edit>(PanContaContabil1, QStringLiteral("edtEmpresa"));
    edtEmpresa->setReadOnly(true);
    // The name is only shown beside the code, so the field is read-only, disabled and left out of
    // the tab order.
    edtEmpresa->setEnabled(false);
    edtEmpresa->setTabStop(false);

    // Pages.
    tshFolhaDados->setCaption(QStringLiteral("Capa de Lote"));
    tshFormulario->setCaption(QStringLiteral("Folha de Lançamentos"));
    tshLancLote = addPage(pgcPadrao, QStringLiteral("tshLancLote"), QStringLiteral("Lançamentos de Lote"));
    // The entry page starts closed, as there is no entry to show when the window opens.
    tshLancLote->setEnabled(false);

    // Header grid.
    dbgPadrao->setColumns({col("CDLOTE", "Lote"), col("IDTPMOVLOTE", "Tipo de Movimento", true),
                           col("IDLOTE", "Status", true), col("QTERROLOTE", "Erros", true),
                           col("DTINICLOTE", "Dt. Inicial"), col("DTFINALOTE", "Dt. Final"),
                           col("DSOBSELOTE", "Observação"), right(col("VRTOTCRDIGI", "Total Crédito", true)),
                           right(col("VRTOTDBDIGI", "Total Débito", true))});
    // Headers are typed straight into this grid, and leaving a changed row runs the record-set
    // events that check and send it. Code, both dates and remark can be typed; movement type,
    // status, errors and both totals are read-only.
    dbgPadrao->editing = true;
    dbgPadrao->tabs = true;
    dbgPadrao->confirmDelete = true;

    // Overview page.
    dbgLancLote = add<form::Grid>(tshFormulario, QStringLiteral("dbgLancLote"), &dtsLancLoteVisual);
    dbgLancLote->setColumns({col("NRLANCLOTE"), col("CDCONTCTBL"), col("NMCONTCTBL", "Nome da Conta"),
                             col("DTLANCLOTE"), right(col("VRLANCLOTE")), col("DSHISTLOTE"),
                             col("CDLLOTCOME", "Cód. Comerc."), col("IDTPLANCLOTE")});
    // This grid only shows: no typing, whole rows selected, and Down on the last row does not add
    // another. Entries are changed on the entry page.
    dbgLancLote->editing = false;
    dbgLancLote->rowSelect = true;
    dbgLancLote->appendOnDown = false;
    dbgLancLote->setInfoColor(true);

    // Entry page: document bar, line grid, apportionment.
    ScrollBox1 = add<Control>(tshLancLote, Kind::ScrollBox, QStringLiteral("ScrollBox1"));
    panInfor = add<Control>(ScrollBox1, Kind::Panel, QStringLiteral("panInfor"));
    panDocumento = add<Control>(panInfor, Kind::Panel, QStringLiteral("panDocumento"));
    lblNDoc = add<Control>(panDocumento, Kind::Label, QStringLiteral("lblNDoc"));
    lblNDoc->setCaption(QStringLiteral("Documento"));
    edtNDoc = add<form::Edit>(panDocumento, QStringLiteral("edtNDoc"));
    // The limit is in characters and applies to what the user types.
    edtNDoc->setMaxLength(20);
    edtNDoc->setInfoColor(true);
    lblDtLanc = add<Control>(panDocumento, Kind::Label, QStringLiteral("lblDtLanc"));
    lblDtLanc->setCaption(QStringLiteral("Data do Lançamento"));
    depLancLote = add<form::DateEdit>(panDocumento, QStringLiteral("depLancLote"));
    dbgLancLoteEdit = add<form::Grid>(panInfor, QStringLiteral("dbgLancLoteEdit"), &dtsLancLote);
    {
        // The list offers words, while the checks on the line compare the field with a letter,
        // such as B.
        Column id = col("IDLLOTCOME", "Id. ");
        id.pickList = {QStringLiteral("Fornecedor"), QStringLiteral("Banco"), QStringLiteral("Cliente")};
        // Read-only, although it has a list of words. A click on this column sends the cursor to
        // the last editable one.
        Column tipo = col("IDTPLANCLOTE", {}, true);
        tipo.pickList = {QStringLiteral("Manual"), QStringLiteral("Integração"), QStringLiteral("Transferência")};
        // Wide enough for the 33 characters it shows and the marker after them.
        Column historico = col("DSHISTLOTE", "Nome do Histórico");
        historico.width = 32;
        // lastEditableField tests for exactly nine columns, so adding or removing one here must be
        // matched there. The account and history columns with an ellipsis, like the commercial
        // code, have a button whose click goes to the grid's edit-button handler.
        dbgLancLoteEdit->setColumns({ellipsis("CDCONTREDU", "Cód. Reduzido"), ellipsis("CDCONTCTBL", "Conta Contábil"),
                                     col("NMCONTCTBL", "Nome da Conta", true), ellipsis("CDHISTPADR", "Hist."),
                                     historico, right(col("VRLANCLOTE")), id, ellipsis("CDLLOTCOME", "Cód. Comerc."),
                                     tipo});
    }
    dbgLancLoteEdit->setInfoColor(true);
    splLancamento = add<Control>(ScrollBox1, Kind::Splitter, QStringLiteral("splLancamento"));
    panCentCust = add<Control>(ScrollBox1, Kind::Panel, QStringLiteral("panCentCust"));
    dbgLancCusto = add<form::Grid>(panCentCust, QStringLiteral("dbgLancCusto"), &dtsRateCCusto);
    dbgLancCusto->setColumns({ellipsis("CDFILIAL", "Filial"), col("NMFILIAL", "Nome da Filial", true),
                              ellipsis("CDCENTCUST", "C.Custo"), col("NMCENTCUST", "Nome do C.Custo", true),
                              col("DTCOMPRATECCUS", "Competência"), right(col("VRRATECCUS", " Valor "))});
    // Starts closed. Habilita_Rateio is called when the account or the value of a line is left, so
    // the grid can open for the line being typed.
    dbgLancCusto->setEnabled(false);
    dbgLancCusto->setInfoColor(true);

    // Navigator bar.
    lblLote = add<Control>(panNavigator, Kind::Label, QStringLiteral("lblLote"));
    lblLote->setCaption(QStringLiteral("Lote: "));
    lblLote->setBold(true);
    // Bound to the header list, so the batch code and the remark follow the current header on
    // whichever page is shown.
    dbtNome = add<form::DbText>(panNavigator, QStringLiteral("dbtNome"), &dtsPadrao, QStringLiteral("CDLOTE"));
    dbtObsCapalote =
        add<form::DbText>(panNavigator, QStringLiteral("dbtObsCapalote"), &dtsPadrao, QStringLiteral("DSOBSELOTE"));
    dbtObsCapalote->setBold(true);
    dbtObsCapalote->layout.widthChars = 100;  // the remark's whole width

    // Progress panel.
    panConf = add<Control>(this, Kind::Panel, QStringLiteral("panConf"));
    // The panel floats over the window and takes no room in the layout. It stays hidden until an
    // operation needs it, and so does each of its two animations, so that one can be shown without
    // the other.
    panConf->layout.dock = form::LayoutHint::Dock::Float;
    panConf->setVisible(false);
    lblConf = add<Control>(panConf, Kind::Label, QStringLiteral("lblConf"));
    AnmVer = add<form::Animation>(panConf, QStringLiteral("AnmVer"));
    AnmVer->setVisible(false);
    anmRevLib = add<form::Animation>(panConf, QStringLiteral("anmRevLib"));
    anmRevLib->setVisible(false);

    // Menus.
    mnuOperacao = add<MenuItem>(this, QStringLiteral("mnuOperacao"), QStringLiteral("&Operação"));
    mnuFolhaDados = add<MenuItem>(mnuOperacao, QStringLiteral("mnuFolhaDados"), QStringLiteral("Ca&pa de Lote"));
    mnuFormulario =
        add<MenuItem>(mnuOperacao, QStringLiteral("mnuFormulario"), QStringLiteral("&Folha de Lançamentos"));
    mnuLancamentos =
        add<MenuItem>(mnuOperacao, QStringLiteral("mnuLancamentos"), QStringLiteral("L&ançamentos de Lote"));
    // A lone hyphen as the caption makes a separator line, by the usual menu convention.
    r2 = add<MenuItem>(mnuOperacao, QStringLiteral("r2"), QStringLiteral("-"));
    mnuImportar = add<MenuItem>(mnuOperacao, QStringLiteral("mnuImportar"), QStringLiteral("&Importar Lançamentos..."));
    // Stays off until habImportar finds the header page open with a current batch at D, in browse
    // state and of the company in the field.
    mnuImportar->setEnabled(false);
    r1 = add<MenuItem>(mnuManutencao, QStringLiteral("r1"), QStringLiteral("-"));
    mnuConferencia = add<MenuItem>(mnuManutencao, QStringLiteral("mnuConferencia"),
                                   QStringLiteral("Con&ferência de Lote"), QStringLiteral("Ctrl+N"));
    mnuLiberacao = add<MenuItem>(mnuManutencao, QStringLiteral("mnuLiberacao"), QStringLiteral("Li&beração de Lote"),
                                 QStringLiteral("Ctrl+B"));
    mnuReversao = add<MenuItem>(mnuManutencao, QStringLiteral("mnuReversao"), QStringLiteral("&Reversão de Lote"),
                                QStringLiteral("Ctrl+R"));
    mnuFiltro =
        add<MenuItem>(mnuManutencao, QStringLiteral("mnuFiltro"), QStringLiteral("Fi&ltrar"), QStringLiteral("Ctrl+L"));
    mnuOrdena =
        add<MenuItem>(mnuManutencao, QStringLiteral("mnuOrdena"), QStringLiteral("&Ordenar"), QStringLiteral("Ctrl+D"));
    mnuHistLote = add<MenuItem>(mnuManutencao, QStringLiteral("mnuHistLote"), QStringLiteral("Histórico do Lote"));
    // No batch is loaded yet, so these commands have nothing to act on. Conference, release and
    // reversal are later set by cdsCapaLoteAfterScroll from the status of the current header.
    for (MenuItem* m : {mnuConferencia, mnuLiberacao, mnuReversao, mnuFiltro, mnuOrdena, mnuHistLote})
        m->setEnabled(false);
    // The line grid's key handler treats PageUp and PageDown as mere movement and passes over Ctrl
    // combinations, so these two shortcuts do not start an alteration.
    Grid11 =
        add<MenuItem>(pmnNavegar, QStringLiteral("Grid11"), QStringLiteral("Grid1"), QStringLiteral("Ctrl+PageUp"));
    Grid21 =
        add<MenuItem>(pmnNavegar, QStringLiteral("Grid21"), QStringLiteral("Grid2"), QStringLiteral("Ctrl+PageDown"));

    // The work starts from the company, since header changes are accepted only for a list of the
    // company in this field.
    activeControl = medCdEmpresa;
    // Must stay at the end, because it takes the pointers of controls created above. The order
    // follows the work: company, pages, headers, overview, then document, date, lines and
    // apportionment.
    setTabOrder({medCdEmpresa, pgcPadrao, dbgPadrao, dbgLancLote, edtNDoc, depLancLote, dbgLancLoteEdit, dbgLancCusto});
}

}  // namespace ctb
