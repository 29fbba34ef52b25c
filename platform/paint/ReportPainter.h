#pragma once
#include <QByteArray>
#include "platform/report/Report.h"

class QPagedPaintDevice;

namespace ctb::paint {

// The reports as pages drawn by Qt's painter: on A4 portrait, in a proportional font, each page
// with a head (title, report code, company and batch, time of printing and operator, column
// headings over a rule) and a foot ("Página x de y"); rows that need more room wrap inside their
// column and are never split over two pages. Needs a Gui application (the offscreen platform
// will do).

// A4 portrait with the margins the pages are drawn in, and the document's name.
void setUpPage(QPagedPaintDevice& device, const report::Document& doc);
// Draws the pages `from` to `to` (from 1; 0: to the last) on a device set up as above; returns
// the number drawn.
int paintReport(const report::Document& doc, QPagedPaintDevice& device, int from = 1, int to = 0);
// The whole report as a PDF file's bytes.
QByteArray reportPdf(const report::Document& doc);
// Makes reportPdf the writer of every PDF a report saves or prints without a printer.
void install();

}  // namespace ctb::paint
