/*
 * Produces the report whose code stands in lblCodRel and sends it to the preview, the printer or a
 * file. Each of the three actions calls run, which finds the definition, lets a hook adjust the
 * parameters, gets the rows from an existing record set or the server, and lays out the document.
 * The same run refills a hidden grid with the document's cells. Errors inside run go through
 * MensErro, and the code after those calls counts on it not returning.
 */
#include "TfrmDadosGerRel.h"
#include <QDir>
#include <QFile>
#include "platform/Consiste.h"
#include "platform/Settings.h"

namespace ctb::base {

using form::Control;
using form::Kind;

TfrmDadosGerRel::TfrmDadosGerRel(QString className, QString caption)
    : form::Form(std::move(className), std::move(caption)) {
    // Each line is a key, a bar and the text; run fills the two %s of the first with the report
    // code and the folder, in that order.
    msgPadrao.setLines(
        {QStringLiteral("Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi encontrado no "
                        "diretório '%s'."),
         QStringLiteral("NovoCaption|Título do relatório"),
         QStringLiteral("NovoPrompt|Informe o título do relatório:")});
    lblCodTela = add<Control>(this, Kind::Label, QStringLiteral("lblCodTela"));
    lblCodRel = add<Control>(this, Kind::Label, QStringLiteral("lblCodRel"));
    cbbReportNames =
        add<form::RadioGroup>(this, QStringLiteral("cbbReportNames"), QStringLiteral("Relatório"), QStringList{});
    grbDadosRel = add<Control>(this, Kind::GroupBox, QStringLiteral("grbDadosRel"));
    panMenu = add<Control>(this, Kind::Panel, QStringLiteral("panMenu"));
    panBotoes = add<Control>(panMenu, Kind::Panel, QStringLiteral("panBotoes"));
    sbtPreview = add<form::Button>(panBotoes, QStringLiteral("sbtPreview"));
    sbtPreview->setHint(QStringLiteral("Visualizar"));
    sbtPrint = add<form::Button>(panBotoes, QStringLiteral("sbtPrint"));
    sbtPrint->setHint(QStringLiteral("Imprimir"));
    sbtSalvarComo = add<form::Button>(panBotoes, QStringLiteral("sbtSalvarComo"));
    sbtSalvarComo->setHint(QStringLiteral("Salvar como PDF ou CSV"));
    sbtCancel = add<form::Button>(panBotoes, QStringLiteral("sbtCancel"));
    sbtCancel->setHint(QStringLiteral("Fechar"));
    // A click on one leaves the focus in the field being typed, whose check the action runs.
    for (form::Button* b : {sbtPreview, sbtPrint, sbtSalvarComo, sbtCancel}) b->setKeyboardFocusOnly(true);
    // The data of the last preview; not shown in the dialog itself.
    dbgVisualiza = add<form::Grid>(this, QStringLiteral("dbgVisualiza"), &dtsVisualiza);
    dbgVisualiza->editing = false;
    dbgVisualiza->setVisible(false);
}

// The grid points at dtsVisualiza, so the controls are destroyed while that data source still
// exists.
TfrmDadosGerRel::~TfrmDadosGerRel() { destroyControls(); }

void TfrmDadosGerRel::finishLayout() {
    sbtPreview->onClick = [this](Control&) { sbtPreviewClick(); };
    sbtPrint->onClick = [this](Control&) { sbtPrintClick(); };
    sbtSalvarComo->onClick = [this](Control&) { sbtSalvarComoClick(); };
    sbtCancel->onClick = [this](Control&) { close(); };
    onActivate = [this](form::Form&) { FormActivate(); };
    defaultButton = sbtPreview;
    cancelButton = sbtCancel;
}

void TfrmDadosGerRel::FormCreate() {}

// The time is taken at each call, so every run carries its own print time.
report::Heading TfrmDadosGerRel::reportHeading() {
    report::Heading h;
    h.operatorName = Operador();
    h.printed = QDateTime::currentDateTime();
    return h;
}

// Does nothing by default; run calls it after the layout, and a derived dialog can change the
// document there before it is used.
void TfrmDadosGerRel::reportFileName(report::Document&) {}

void TfrmDadosGerRel::FormActivate() {
    // The choice lists the definition of the code, once the code is known.
    const QString folder = report::reportFolder();
    QStringList titles;
    // A broken definition only leaves the choice empty here; run reports the error when the user
    // asks for the report.
    try {
        if (auto def = report::findDefinition(lblCodRel->caption(), folder)) titles << def->title;
    } catch (const report::DefinitionError&) {
    }
    // Unchanged titles are left alone, so activating the window again does not reset the user's
    // selection.
    if (titles != cbbReportNames->items()) {
        cbbReportNames->setItems(titles);
        if (!titles.isEmpty()) cbbReportNames->setItemIndex(0);
    }
}

report::Document TfrmDadosGerRel::run() {
    const QString code = lblCodRel->caption();
    const QString folder = report::reportFolder();
    std::optional<report::Definition> def;
    try {
        def = report::findDefinition(code, folder);
    } catch (const report::DefinitionError& e) {
        MensErro(QString::fromStdString(e.what()), true);
    }
    // The message has to end the run, since def is dereferenced from here on.
    if (!def) MensErro(msgPadrao.format(u"Arq_Rel_Err", {code, QDir::toNativeSeparators(folder)}), true);

    // Starts from the definition's own parameters; the hook then works on this copy, and the
    // server call below reads its values from it.
    report::Params params(def->params);
    if (rpddPadrao.BeforeGetQueryParams) rpddPadrao.BeforeGetQueryParams(params);

    // Owns the rows when they come from the server, and must live until the layout is done. The
    // plain pointer below refers either to these or to a record set of the owner.
    std::unique_ptr<RecordSet> fromServer;
    RecordSet* rows = nullptr;
    // A definition that names a record set uses data already held by the owner and makes no server
    // call; the connection is needed only in the other case.
    if (!def->recordSet.isEmpty()) {
        rows = rpddPadrao.owner ? rpddPadrao.owner->findRecordSet(def->recordSet) : nullptr;
        if (!rows) MensErro(QStringLiteral("Relatório %1: dados %2 indisponíveis.").arg(code, def->recordSet), true);
    } else {
        if (!rpddPadrao.net) MensErro(QStringLiteral("Relatório %1: sem conexão com o servidor.").arg(code), true);
        RpcParams args;
        // The server method gets its arguments by position, in the order of params.names().
        for (const QString& name : params.names()) args.push_back(params.value(name));
        fromServer = RecordSet::fromPacket(QStringLiteral("cdsRelatorio"),
                                           CheckResultServ(rpddPadrao.net->call(def->serverMethod, args), true, 0));
        rows = fromServer.get();
    }

    report::Document doc;
    try {
        doc = report::layOut(*def, *rows, reportHeading());
        // Inside the try, so a DefinitionError thrown by the hook is reported like one from the
        // layout.
        reportFileName(doc);
    } catch (const report::DefinitionError& e) {
        MensErro(QString::fromStdString(e.what()), true);
    }

    // The data view: one text column per report column.
    FieldDefs fields;
    for (const report::ColumnDef& c : def->columns) fields.push_back(textField(c.field, 250, c.title));
    // Detached first, because the assignment below destroys the previous record set, which the
    // data source would otherwise still point at.
    dtsVisualiza.setDataSet(nullptr);
    cdsVisualiza = std::make_unique<RecordSet>(QStringLiteral("cdsVisualiza"), fields);
    cdsVisualiza->createEmpty();
    for (const QStringList& cells : doc.cells) {
        cdsVisualiza->append();
        // Cells match fields by position, so a row must not hold more cells than the definition
        // has columns.
        for (int i = 0; i < int(cells.size()); ++i) cdsVisualiza->field(i).setAsString(cells[i]);
        cdsVisualiza->post();
    }
    cdsVisualiza->mergeChangeLog();
    cdsVisualiza->first();
    addRecordSet(cdsVisualiza.get());
    dtsVisualiza.setDataSet(cdsVisualiza.get());
    std::vector<form::Column> cols;
    for (const report::ColumnDef& c : def->columns)
        cols.push_back({.field = c.field, .title = c.title, .readOnly = true});
    dbgVisualiza->setColumns(cols);
    // Set at the very end, so a run that fails earlier leaves the previous document in place.
    lastDocument = doc;
    return doc;
}

void TfrmDadosGerRel::sbtPreviewClick() { report::viewer().preview(run()); }

// Runs the report again instead of reusing the last preview, so the printout has current data and
// parameters.
void TfrmDadosGerRel::sbtPrintClick() {
    const report::Document doc = run();
    // A cancelled print dialog is no failure; a failing printer throws its own message.
    report::viewer().print(doc);
}

void TfrmDadosGerRel::sbtSalvarComoClick() {
    // Runs before the path is asked for, so a report that fails does not make the user choose a
    // file name first.
    const report::Document doc = run();
    const QString path = report::viewer().saveAsPath(doc);
    // An empty path means nothing was chosen; no file is written and lastSavedPath keeps its
    // value.
    if (path.isEmpty()) return;
    // The extension alone decides the format: "saldo.CSV" is written as CSV, while any other name,
    // even one without an extension, gets a PDF.
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(csv ? report::toCsv(doc) : report::pdfOf(doc)) < 0)
        MensErro(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(QDir::toNativeSeparators(path)), true);
    lastSavedPath = path;
}

}  // namespace ctb::base
