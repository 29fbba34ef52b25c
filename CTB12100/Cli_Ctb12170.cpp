/*
 * Uploads a CSV file to the server in parts, shows what the server found in it and asks for the
 * import on confirmation. ImportaLancamentos shows the dialog with sendStep as its step function,
 * and upload_, the id answered by ImpLancLoteIni, ties the later calls to the same upload.
 * ImpLancLoteFim serves both stages: with false it checks, with true it imports, and showSummary
 * displays either answer. Closing without an import makes giveUp discard the upload.
 */
#include "Cli_Ctb12170.h"
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/form/Application.h"
#include "platform/report/Report.h"
#include "records/DisplayRules.h"

namespace ctb {

namespace {

// File bytes per request: with base64 about 5.6 MB, far below the server's body limit, and
// the client holds one part at a time however large the file is.
constexpr qint64 kPartBytes = qint64(4) << 20;

// NRLINHA is text, not a number, so that a problem belonging to no particular line can show a
// blank.
FieldDefs problemFields() {
    return {textField(QStringLiteral("NRLINHA"), 10, QStringLiteral("Linha")),
            textField(QStringLiteral("DSMOTIVO"), 250, QStringLiteral("Motivo"))};
}

QString count(qint64 n) { return displayLocale().toString(n); }

}  // namespace

// file_ is built from path_, not from the parameter, which has already been moved from. This needs
// path_ declared before file_ in the class, since members are initialized in declaration order.
TfrmImpLancLote::TfrmImpLancLote(TfrmCapaLote& owner, QString path)
    : base::TfrmRotiGeral(QStringLiteral("TfrmImpLancLote"), QStringLiteral("Importação de Lançamentos"),
                          QStringLiteral("CTB12170")),
      cdsProblemas(QStringLiteral("cdsProblemas"), problemFields()),
      owner_(owner),
      path_(std::move(path)),
      file_(path_) {
    addRecordSet(&cdsProblemas);
    dtsProblemas.setDataSet(&cdsProblemas);
    const auto label = [this](const char* name) {
        return add<form::Control>(grbDadosRel, form::Kind::Label, QString::fromLatin1(name));
    };
    lblArquivo = label("lblArquivo");
    lblArquivo->setCaption(QStringLiteral("Arquivo: %1    Lote: %2")
                               .arg(QFileInfo(path_).fileName(), owner_.cdsCapaLote.field(u"CDLOTE").asString()));
    pbrImportacao = add<form::ProgressBar>(grbDadosRel, QStringLiteral("pbrImportacao"));
    lblLidas = label("lblLidas");
    lblResumo = label("lblResumo");
    lblTotais = label("lblTotais");
    lblProblemas = label("lblProblemas");
    lblProblemas->setBold(true);
    // Room for the answer, which comes once the dialog is up.
    lblProblemas->layout.widthChars = 110;
    dbgProblemas = add<form::Grid>(grbDadosRel, QStringLiteral("dbgProblemas"), &dtsProblemas);
    dbgProblemas->editing = false;
    dbgProblemas->rowSelect = true;
    dbgProblemas->setColumns({{.field = QStringLiteral("NRLINHA"), .alignRight = true, .width = 7},
                              {.field = QStringLiteral("DSMOTIVO"), .width = 90}});
    btnSalvarProblemas = add<form::Button>(grbDadosRel, QStringLiteral("btnSalvarProblemas"));
    btnSalvarProblemas->setCaption(QStringLiteral("&Salvar Problemas..."));
    btnSalvarProblemas->setEnabled(false);
    btnSalvarProblemas->onClick = [this](form::Control&) { btnSalvarProblemasClick(); };
    sbtConfirma->setHint(QStringLiteral("Importar"));
    sbtConfirma->setCaption(QStringLiteral("Importar"));
    // Stays off until showSummary has an answer without problems.
    sbtConfirma->setEnabled(false);
    sbtCancel->setHint(QStringLiteral("Cancelar"));
    sbtCancel->setCaption(QStringLiteral("Cancelar"));
    finishLayout();
    activeControl = dbgProblemas;
}

// The grid points to dtsProblemas, a member destroyed after this body, so the controls go first.
TfrmImpLancLote::~TfrmImpLancLote() { destroyControls(); }

// Phases, a step each: the upload is opened; the parts go one by one, the lines counted as
// they pass; the server checks the parts it kept and the answer fills the dialog.
bool TfrmImpLancLote::sendStep() {
    // An empty upload_ marks the first step. It only opens the file and the upload and returns
    // true, so the dialog can refresh before the first part is read.
    if (upload_.isEmpty()) {
        if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly))
            MensErro(QStringLiteral("Não foi possível ler o arquivo %1: %2.").arg(path_, file_.errorString()), true);
        // The bar counts in KiB, which keeps large sizes within int: 5,000,000 bytes give a
        // maximum of 4882. A file under 1 KiB would give 0, so the maximum is at least 1.
        pbrImportacao->setMaximum(int(std::max<qint64>(1, file_.size() >> 10)));
        lblLidas->setCaption(QStringLiteral("Linhas lidas: 0"));
        const std::string id = owner_.callServer(
            QStringLiteral("ImpLancLoteIni"),
            {owner_.medCdEmpresa->text(), owner_.cdsCapaLote.field(u"CDLOTE").asString(), QFileInfo(path_).fileName()});
        // The answer is a bare JSON string, while QJsonDocument takes an array or object at the
        // top level. Wrapped in brackets, "A7" becomes ["A7"] and the first element is the id.
        upload_ =
            QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromStdString(id) + "]").array().first().toString();
        return true;
    }
    // A 9 MiB file goes out as parts of 4, 4 and 1 MiB; the step that sends the last one falls
    // through to the check. An empty file is at its end at once and sends no part.
    if (!file_.atEnd()) {
        const QByteArray part = file_.read(kPartBytes);
        // An empty read is a failure only when the file reports an error.
        if (part.isEmpty() && file_.error() != QFileDevice::NoError)
            MensErro(QStringLiteral("Não foi possível ler o arquivo %1: %2.").arg(path_, file_.errorString()), true);
        lines_ += part.count('\n');
        // Remembers how the data read so far ends, because a last line without a newline is
        // missing from lines_. Two lines with one newline between them give 1 plus 1; with a
        // closing newline they give 2 plus 0.
        if (!part.isEmpty()) lastWasNewline_ = part.endsWith('\n');
        owner_.callServer(QStringLiteral("ImpLancLoteParte"),
                          {upload_, double(part_), QString::fromLatin1(part.toBase64())});
        // Parts are numbered from 0, and the number rises only after the call has returned.
        ++part_;
        pbrImportacao->setPosition(int(file_.pos() >> 10));
        lblLidas->setCaption(QStringLiteral("Linhas lidas: %1").arg(count(lines_ + (lastWasNewline_ ? 0 : 1))));
        if (!file_.atEnd()) return true;
    }
    file_.close();
    // Fills the bar explicitly: for a file of 600 bytes the position in KiB is still 0 while the
    // maximum is 1.
    pbrImportacao->setPosition(pbrImportacao->maximum());
    lblProblemas->setCaption(QStringLiteral("Conferindo o arquivo..."));
    // Shows the new caption before the server call, which runs within this same step.
    repaint();
    showSummary(owner_.callServer(QStringLiteral("ImpLancLoteFim"), {upload_, false}));
    checked_ = true;
    return false;
}

// Takes the answer of either stage. It also keeps entries_ and fileLines_, which summaryText reads
// after the dialog has closed.
void TfrmImpLancLote::showSummary(const std::string& answer) {
    const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    entries_ = r.value(QLatin1String("entries")).toInt();
    fileLines_ = r.value(QLatin1String("lines")).toInt();
    // Read as a double because toInt gives 0 for a number outside the int range, and 0 here would
    // mean no problems.
    const qint64 problems = qint64(r.value(QLatin1String("problemCount")).toDouble());
    lblResumo->setCaption(QStringLiteral("Lançamentos: %1    Partidas: %2").arg(count(entries_), count(fileLines_)));
    lblTotais->setCaption(QStringLiteral("Débitos: %1    Créditos: %2")
                              .arg(formatAmount(r.value(QLatin1String("debit")).toDouble()),
                                   formatAmount(r.value(QLatin1String("credit")).toDouble())));
    // The list starts over each time, so the answer to the import does not add its problems to
    // those of the first check.
    cdsProblemas.close();
    cdsProblemas.createEmpty();
    const QJsonArray listed = r.value(QLatin1String("problems")).toArray();
    for (const QJsonValue& p : listed) {
        // A line number of 0, or none at all, marks a problem without a line, and the cell is left
        // blank.
        const int line = p[QLatin1String("line")].toInt();
        cdsProblemas.append();
        cdsProblemas.field(u"NRLINHA").setAsString(line > 0 ? QString::number(line) : QString());
        cdsProblemas.field(u"DSMOTIVO").setAsString(p[QLatin1String("reason")].toString());
        cdsProblemas.post();
    }
    cdsProblemas.first();
    // The server may list fewer problems than it counts. With 1500 counted and 200 listed the
    // caption gives both figures; with equal figures it gives only the total.
    if (problems == 0)
        lblProblemas->setCaption(QStringLiteral("Nenhum problema encontrado: o arquivo pode ser importado."));
    else if (problems > listed.size())
        lblProblemas->setCaption(QStringLiteral("%1 problema(s) encontrado(s), os primeiros %2 listados: nada será "
                                                "importado enquanto houver problemas.")
                                     .arg(count(problems), count(listed.size())));
    else
        lblProblemas->setCaption(
            QStringLiteral("%1 problema(s) encontrado(s): nada será importado enquanto houver problemas.")
                .arg(count(problems)));
    btnSalvarProblemas->setEnabled(!listed.isEmpty());
    // Zero problems are not enough: a file in which the server found no lines cannot be imported
    // either.
    sbtConfirma->setEnabled(problems == 0 && fileLines_ > 0);
}

// The dialog closes only if the server reports the import as done. Otherwise it stays open with
// the new summary, and upload_ is kept so that closing can still discard the parts.
void TfrmImpLancLote::sbtConfirmaClick() {
    if (!checked_) return;
    const std::string answer = owner_.callServer(QStringLiteral("ImpLancLoteFim"), {upload_, true});
    // Checked again as it is written: what changed on the server since shows as problems.
    showSummary(answer);
    imported_ =
        QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object().value(QLatin1String("imported")).toBool();
    if (!imported_) return;
    upload_.clear();  // gone with the import
    modalResult = 1;
    close();
}

void TfrmImpLancLote::btnSalvarProblemasClick() {
    form::FileChoice choice;
    choice.title = QStringLiteral("Salvar Problemas da Importação");
    choice.filters = {QStringLiteral("CSV (*.csv)")};
    choice.save = true;
    choice.proposed = QStringLiteral("Problemas_%1.csv").arg(QFileInfo(path_).completeBaseName());
    QString path = form::app().backend().chooseFile(choice);
    if (path.isEmpty()) return;
    // A name typed without an extension gets one: Erros becomes Erros.csv, while Erros.txt stays
    // as it is.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    report::Definition def;
    def.code = screenCode();
    def.title = caption();
    def.columns = {{QStringLiteral("NRLINHA"), QStringLiteral("Linha"), 7, true},
                   {QStringLiteral("DSMOTIVO"), QStringLiteral("Motivo"), 90, false}};
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(report::toCsv(report::layOut(def, cdsProblemas))) < 0 ||
        !out.commit())
        MensErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2.").arg(path, out.errorString()), true);
}

// Reached with imported_ already set after a successful import; any other close gives the upload
// up.
void TfrmImpLancLote::FormClose(form::CloseAction& action) {
    base::TfrmRotiGeral::FormClose(action);
    if (!imported_) giveUp();
}

void TfrmImpLancLote::giveUp() {
    if (upload_.isEmpty()) return;
    // The id is copied and cleared before the call, so a second close finds nothing to discard.
    const QString id = upload_;
    upload_.clear();
    // The parts would go with the session anyway; a failure here leaves nothing to tell.
    owner_.NetCapaLote.call(QStringLiteral("ImpLancLoteDesc"), {id});
}

QString TfrmImpLancLote::summaryText() const {
    return QStringLiteral("Importação de %1 no lote %2: %3 lançamento(s), %4 partida(s).")
        .arg(QFileInfo(path_).fileName(), owner_.cdsCapaLote.field(u"CDLOTE").asString(), count(entries_),
             count(fileLines_));
}

// Returns false when no file is chosen or the dialog closes without an import. The summary is
// taken while the dialog still exists, as its counts live there.
bool ImportaLancamentos(TfrmCapaLote& owner) {
    form::FileChoice choice;
    choice.title = QStringLiteral("Importar Lançamentos");
    choice.filters = {QStringLiteral("Arquivos CSV (*.csv *.txt)"), QStringLiteral("Todos os arquivos (*)")};
    const QString path = form::app().backend().chooseFile(choice);
    if (path.isEmpty()) return false;
    TfrmImpLancLote dialog(owner, path);
    dialog.showModal([&dialog] { return dialog.sendStep(); });
    if (!dialog.imported()) return false;
    owner.tellStatus(QStringLiteral("mensagem"), dialog.summaryText());
    return true;
}

}  // namespace ctb
