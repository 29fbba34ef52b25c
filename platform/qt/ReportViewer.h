#pragma once
#include <QString>
#include <functional>
#include "platform/report/Report.h"

class QPrinter;
class QWidget;

namespace ctb::qt {

// The reports on screen: the print preview dialog, the print dialog and the save dialog, all
// modal over the window `parent()` gives. The pages are drawn by platform/paint (A4 portrait,
// proportional font, page head and foot); the save dialog proposes the report's file name in
// the user's documents folder.
//
// Without a human at the screen: a save path given (setSavePath, else CTB_REPORT_SAVE_AS)
// answers the save dialog; a preview time limit (setPreviewTimeout, else
// CTB_REPORT_PREVIEW_MS, milliseconds) closes the preview by itself; `shown` sees each dialog
// once it is on screen (a test may close it from there).
class ReportViewer : public report::Viewer {
public:
    ReportViewer();
    ~ReportViewer() override;

    // The window dialogs are shown over; by default the active modal widget, else the active
    // window.
    std::function<QWidget*()> parent;
    // After a dialog closed, with the window it was shown over (the backend gives the
    // activation back to the model's window).
    std::function<void(QWidget* below)> closed;
    // Each dialog (preview, print, save), once on screen.
    std::function<void(QWidget* dialog)> shown;

    void setSavePath(const QString& path) { savePath_ = path; }
    void setPreviewTimeout(int ms) { previewMs_ = ms; }

    void preview(const report::Document& doc) override;
    bool print(const report::Document& doc) override;
    QString saveAsPath(const report::Document& doc) override;

    // A4 portrait with the margins the pages are painted in.
    static void setUp(QPrinter& printer, const report::Document& doc);
    // Paints the pages `from` to `to` of `doc` (from 1; 0: to the last) on `printer`, one
    // sheet each; returns the number painted.
    static int paint(const report::Document& doc, QPrinter& printer, int from = 1, int to = 0);

    // What the last preview showed: its page count (0 before any).
    int lastPreviewPages() const { return lastPreviewPages_; }
    // One of the three is running: a dialog is up, or its closing is still being handed back.
    bool showing() const { return depth_ > 0; }

private:
    QWidget* dialogParent() const;
    QString savePath_;
    QString lastFolder_;
    int previewMs_ = -1;
    int lastPreviewPages_ = 0;
    int depth_ = 0;
    friend class ModalScope;
};

}  // namespace ctb::qt
