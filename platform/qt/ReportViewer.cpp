/*
 * Shows a report in a modal preview, print or save dialog, each living on the stack of the call
 * that opens it. The entry points share a pattern: find the window below, open a ModalScope over
 * it, build the dialog, announce it and run exec(). The scope is declared before the dialog, so
 * the dialog is destroyed first and only then are cursor and activation given back, on early
 * returns and exceptions too. Preview and print draw through the same paint(), while saveAsPath()
 * writes no file and just returns a path.
 */
#include "ReportViewer.h"
#include <QApplication>
#include "platform/paint/ReportPainter.h"
#include "records/Abandon.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace ctb::qt {

namespace {

// Code "R12" with title "Vendas" gives "R12 - Vendas"; when either is empty the other stands
// alone, without the dash.
QString titleOf(const report::Document& doc) {
    if (doc.title.isEmpty()) return doc.code;
    return doc.code.isEmpty() ? doc.title : doc.code + QStringLiteral(" - ") + doc.title;
}

void announce(const ReportViewer& viewer, QWidget* dialog) {
    if (!viewer.shown) return;
    // The dialog is also the timer's context object, so destroying it before the timer fires
    // cancels the call.
    QPointer<QWidget> d(dialog);
    // Once the dialog's own event loop runs, so that it is on screen.
    QTimer::singleShot(0, dialog, [&viewer, d] {
        if (d && viewer.shown) viewer.shown(d);
    });
}

// Qt's file list writes dates and sizes in the system's locale, whatever the program's is: the
// save dialog shows them in the user's (QLocale's default).
class UserLocaleFiles final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        // The file model understands only its own indexes, so the proxy's index is mapped before
        // dates (column 3) and sizes (column 1) are asked for. Folders keep the text the base
        // class gives.
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        if (index.column() == 1 && !files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

// The arrow while a dialog is up (the wait cursor may be on), and the activation handed back
// after it.
class ModalScope {
public:
    ModalScope(ReportViewer& viewer, QWidget* below) : viewer_(viewer), below_(below) {
        ++viewer_.depth_;
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ModalScope() {
        QApplication::restoreOverrideCursor();
        // Runs after the arrow is popped, which brings back a wait cursor set earlier. The depth
        // drops last, so code called from here still finds showing() true.
        if (viewer_.closed) viewer_.closed(below_);
        --viewer_.depth_;
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    ReportViewer& viewer_;
    // Becomes null if that window is destroyed while the dialog is up, so `closed` has to accept
    // null.
    QPointer<QWidget> below_;
};

ReportViewer::ReportViewer() = default;
ReportViewer::~ReportViewer() = default;

QWidget* ReportViewer::dialogParent() const {
    // A `parent` that returns null falls through to the application's own windows.
    if (parent)
        if (QWidget* w = parent()) return w;
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

void ReportViewer::setUp(QPrinter& printer, const report::Document& doc) {
    ctb::paint::setUpPage(printer, doc);
    printer.setFullPage(false);
    printer.setDocName(titleOf(doc));
}

int ReportViewer::paint(const report::Document& doc, QPrinter& printer, int from, int to) {
    return ctb::paint::paintReport(doc, printer, from, to);
}

void ReportViewer::preview(const report::Document& doc) {
    QPrinter printer(QPrinter::HighResolution);
    setUp(printer, doc);
    QWidget* below = dialogParent();
    ModalScope scope(*this, below);
    QPrintPreviewDialog dialog(&printer, below);
    dialog.setObjectName(QStringLiteral("reportPreview"));
    dialog.setWindowTitle(QStringLiteral("Visualizar: %1").arg(titleOf(doc)));
    lastPreviewPages_ = 0;
    // The preview can ask for painting more than once, so the page count is replaced each time,
    // not added up.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this, &doc](QPrinter* p) { lastPreviewPages_ = paint(doc, *p); });
    if (const QWidget* w = below ? below->window() : nullptr) {
        const QSize room = w->screen() ? w->screen()->availableSize() : QSize(1024, 768);
        // On a screen with 1920 x 1080 available this gives 900 x 900: the width is capped at 900,
        // the height at 1000 and then cut to nine tenths.
        dialog.resize(std::min(room.width(), 900), std::min(room.height(), 1000) * 9 / 10);
    }
    int ms = previewMs_;
    // A negative limit means none was set. The environment variable counts only if it parses as a
    // number; otherwise ms stays -1 and no timer starts, whereas 0 closes the preview as soon as
    // its event loop runs.
    if (ms < 0) {
        bool ok = false;
        const int env = qEnvironmentVariableIntValue("CTB_REPORT_PREVIEW_MS", &ok);
        ms = ok ? env : -1;
    }
    if (ms >= 0) QTimer::singleShot(ms, &dialog, &QDialog::reject);
    announce(*this, &dialog);
    dialog.exec();
}

bool ReportViewer::print(const report::Document& doc) {
    QPrinter printer(QPrinter::HighResolution);
    setUp(printer, doc);
    QWidget* below = dialogParent();
    ModalScope scope(*this, below);
    QPrintDialog dialog(&printer, below);
    dialog.setObjectName(QStringLiteral("reportPrint"));
    dialog.setWindowTitle(QStringLiteral("Imprimir: %1").arg(titleOf(doc)));
    // The upper bound is kept at 1 for a document without pages, so the range never runs
    // backwards.
    dialog.setMinMax(1, std::max(1, int(doc.pages.size())));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    announce(*this, &dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    // These values mean the whole document, and stay unless the user chose a page range in the
    // dialog.
    int from = 1, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    // Cancelling has already returned false, so a count of zero here is a failure and is thrown,
    // not reported as a cancel.
    if (paint(doc, printer, from, to) <= 0) throw Failure(QStringLiteral("Não foi possível imprimir o relatório."));
    return true;
}

QString ReportViewer::saveAsPath(const report::Document& doc) {
    // A preset path wins over the environment, and both are returned as given: no dialog, no
    // extension added, and lastFolder_ untouched.
    if (!savePath_.isEmpty()) return savePath_;
    const QString env = qEnvironmentVariable("CTB_REPORT_SAVE_AS");
    if (!env.isEmpty()) return env;

    const QString pdfFilter = QStringLiteral("PDF (*.pdf)"), csvFilter = QStringLiteral("CSV (*.csv)");
    QString folder = lastFolder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Also catches a remembered folder that has since been removed.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    QWidget* below = dialogParent();
    ModalScope scope(*this, below);
    QFileDialog dialog(below, QStringLiteral("Salvar relatório %1").arg(titleOf(doc)));
    dialog.setObjectName(QStringLiteral("reportSaveAs"));
    // The same dialog everywhere, so that the choice of type below holds on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Needs Qt's own dialog, chosen just above, as does the tree view looked up below. The dialog
    // owns the proxy as its child.
    dialog.setProxyModel(new UserLocaleFiles(&dialog));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(820, 480)));
    // Size, type and date as wide as what they show; the name takes the rest.
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int column = 1; column <= 3; ++column)
            list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({pdfFilter, csvFilter});
    dialog.selectNameFilter(pdfFilter);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(folder);
    dialog.selectFile(report::proposedFileName(doc, QStringLiteral("pdf")));
    // Keeps the suffix Qt adds to a bare name in step with the chosen type.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, csvFilter](const QString& f) {
        dialog.setDefaultSuffix(f == csvFilter ? QStringLiteral("csv") : QStringLiteral("pdf"));
    });
    announce(*this, &dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString path = dialog.selectedFiles().constFirst();
    // The extension decides the format: a name without one of the two takes the chosen type's.
    const QString lower = path.toLower();
    // Qt adds the default suffix only to names that have none. "vendas.2024" typed with the CSV
    // filter arrives unchanged and becomes "vendas.2024.csv" here, while "Vendas.PDF" is kept
    // because the test ignores case.
    if (!lower.endsWith(QStringLiteral(".pdf")) && !lower.endsWith(QStringLiteral(".csv")))
        path += dialog.selectedNameFilter() == csvFilter ? QStringLiteral(".csv") : QStringLiteral(".pdf");
    lastFolder_ = QFileInfo(path).absolutePath();
    return path;
}

}  // namespace ctb::qt
