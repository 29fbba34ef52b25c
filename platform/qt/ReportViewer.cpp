#include "ReportViewer.h"
#include <QApplication>
#include "records/Abandon.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

namespace ctb::qt {

namespace {

constexpr int kLines = 88;
constexpr int kColumns = 124;

int linesOf(const report::Document& doc) { return doc.linesPerPage > 0 ? doc.linesPerPage : kLines; }
int columnsOf(const report::Document& doc) { return doc.columnsPerLine > 0 ? doc.columnsPerLine : kColumns; }

QString titleOf(const report::Document& doc) {
    if (doc.title.isEmpty()) return doc.code;
    return doc.code.isEmpty() ? doc.title : doc.code + QStringLiteral(" - ") + doc.title;
}

// A fixed-pitch font whose `columns` characters fill at most `width` and whose line fits in
// `lineHeight`, both in the device's pixels.
QFont fittingFont(QPaintDevice* device, qreal width, qreal lineHeight, int columns) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setKerning(false);
    qreal size = 10;
    for (int round = 0; round < 4; ++round) {
        font.setPointSizeF(size);
        const QFontMetricsF fm(font, device);
        const qreal across = fm.horizontalAdvance(QString(columns, QLatin1Char('M')));
        const qreal scale = std::min(width / across, lineHeight / fm.height());
        if (scale >= 1 && scale < 1.02) return font;
        // A little under: the hinted sizes do not scale exactly.
        size *= scale * 0.995;
    }
    font.setPointSizeF(size);
    return font;
}

void announce(const ReportViewer& viewer, QWidget* dialog) {
    if (!viewer.shown) return;
    QPointer<QWidget> d(dialog);
    // Once the dialog's own event loop runs, so that it is on screen.
    QTimer::singleShot(0, dialog, [&viewer, d] {
        if (d && viewer.shown) viewer.shown(d);
    });
}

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
        if (viewer_.closed) viewer_.closed(below_);
        --viewer_.depth_;
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    ReportViewer& viewer_;
    QPointer<QWidget> below_;
};

ReportViewer::ReportViewer() = default;
ReportViewer::~ReportViewer() = default;

QWidget* ReportViewer::dialogParent() const {
    if (parent)
        if (QWidget* w = parent()) return w;
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

void ReportViewer::setUp(QPrinter& printer, const report::Document& doc) {
    // Half an inch all round, as in the PDF the report component writes.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36),
                                      QPageLayout::Point));
    printer.setFullPage(false);
    printer.setDocName(titleOf(doc));
}

int ReportViewer::paint(const report::Document& doc, QPrinter& printer, int from, int to) {
    const int total = int(doc.pages.size());
    from = std::max(1, from);
    to = to <= 0 ? total : std::min(to, total);
    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    // The painter's origin is the top left corner of the printable area.
    const QSizeF area = printer.pageRect(QPrinter::DevicePixel).size();
    const int lines = linesOf(doc);
    const qreal lineHeight = area.height() / lines;
    const QFont font = fittingFont(&printer, area.width(), lineHeight, columnsOf(doc));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const qreal ascent = QFontMetricsF(font, &printer).ascent();
    int painted = 0;
    for (int p = from; p <= to; ++p) {
        if (painted && !printer.newPage()) break;
        const QStringList& page = doc.pages[size_t(p - 1)];
        for (int i = 0; i < int(page.size()) && i < lines; ++i)
            painter.drawText(QPointF(0, i * lineHeight + ascent), page[i]);
        ++painted;
    }
    painter.end();
    return painted;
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
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this, &doc](QPrinter* p) { lastPreviewPages_ = paint(doc, *p); });
    if (const QWidget* w = below ? below->window() : nullptr) {
        const QSize room = w->screen() ? w->screen()->availableSize() : QSize(1024, 768);
        dialog.resize(std::min(room.width(), 900), std::min(room.height(), 1000) * 9 / 10);
    }
    int ms = previewMs_;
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
    dialog.setMinMax(1, std::max(1, int(doc.pages.size())));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    announce(*this, &dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    int from = 1, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    if (paint(doc, printer, from, to) <= 0)
        throw Failure(QStringLiteral("Não foi possível imprimir o relatório."));
    return true;
}

QString ReportViewer::saveAsPath(const report::Document& doc) {
    if (!savePath_.isEmpty()) return savePath_;
    const QString env = qEnvironmentVariable("CTB_REPORT_SAVE_AS");
    if (!env.isEmpty()) return env;

    const QString pdfFilter = QStringLiteral("PDF (*.pdf)"), csvFilter = QStringLiteral("CSV (*.csv)");
    QString folder = lastFolder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    QWidget* below = dialogParent();
    ModalScope scope(*this, below);
    QFileDialog dialog(below, QStringLiteral("Salvar relatório %1").arg(titleOf(doc)));
    dialog.setObjectName(QStringLiteral("reportSaveAs"));
    // The same dialog everywhere, so that the choice of type below holds on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({pdfFilter, csvFilter});
    dialog.selectNameFilter(pdfFilter);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(folder);
    dialog.selectFile((doc.code.isEmpty() ? QStringLiteral("relatorio") : doc.code) + QStringLiteral(".pdf"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, csvFilter](const QString& f) {
        dialog.setDefaultSuffix(f == csvFilter ? QStringLiteral("csv") : QStringLiteral("pdf"));
    });
    announce(*this, &dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString path = dialog.selectedFiles().constFirst();
    // The extension decides the format: a name without one of the two takes the chosen type's.
    const QString lower = path.toLower();
    if (!lower.endsWith(QStringLiteral(".pdf")) && !lower.endsWith(QStringLiteral(".csv")))
        path += dialog.selectedNameFilter() == csvFilter ? QStringLiteral(".csv") : QStringLiteral(".pdf");
    lastFolder_ = QFileInfo(path).absolutePath();
    return path;
}

}  // namespace ctb::qt
