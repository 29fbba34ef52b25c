/*
 * Plans the whole report first, as column widths, row heights and page ranges in points, and then
 * paints the wanted pages from that plan. The plan has to be complete before the first page is
 * drawn, because each foot prints the total number of pages. drawPage walks down the page with the
 * same heights and gaps that layOut added up, so spacing changed in one must be changed in the
 * other. paintReport takes the printable area from the device, so setUpPage comes before it, as in
 * reportPdf.
 */
#include "ReportPainter.h"
#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace ctb::paint {

namespace {

// Sizes in points: the painter is scaled so that one unit is one point on paper.
constexpr qreal kBody = 9, kTitle = 13, kGap = 3, kCellPad = 3;

QFont font(qreal size, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    // A pixel size: the metrics stay in the painter's units (points) on any device.
    f.setPixelSize(qRound(size));
    f.setBold(bold);
    return f;
}

// The plan shared by the drawn pages. rowHeights has one entry more than doc.cells, for the line
// with the count, and the ranges in pages index rowHeights, so the last one ends at
// doc.cells.size() + 1.
struct Layout {
    QRectF area;                             // the printable area, in points from its top left
    std::vector<qreal> widths;               // of each column
    std::vector<qreal> rowHeights;           // of each row
    std::vector<std::pair<int, int>> pages;  // rows [first, last) of each page
    qreal headHeight = 0, footHeight = 0, titleHeight = 0, lineHeight = 0, columnHeadHeight = 0;
};

// Height of a text wrapped at the given width. An empty text counts as one line, so a row of empty
// cells keeps its height. The width is held to at least 1, as a narrow column less its padding can
// fall to zero or below.
qreal textHeight(const QFontMetricsF& fm, qreal width, const QString& text) {
    if (text.isEmpty()) return fm.height();
    return fm.boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e6), Qt::TextWordWrap, text).height();
}

Layout layOut(const report::Document& doc, const QRectF& area) {
    Layout l;
    l.area = area;
    const QFontMetricsF body(font(kBody)), bold(font(kBody, true)), title(font(kTitle, true));
    const size_t n = doc.columns.size();
    // Number columns as wide as their widest value; the text columns share the rest by the
    // widths the definition gives them.
    std::vector<qreal> natural(n, 0);
    for (size_t c = 0; c < n; ++c) {
        natural[c] = bold.horizontalAdvance(doc.columns[c].title);
        for (const QStringList& row : doc.cells)
            if (c < size_t(row.size())) natural[c] = std::max(natural[c], body.horizontalAdvance(row[qsizetype(c)]));
        natural[c] += 2 * kCellPad;
    }
    qreal fixed = 0, textWeight = 0, textNatural = 0;
    for (size_t c = 0; c < n; ++c) {
        if (doc.columns[c].alignRight) fixed += natural[c];
        else {
            textWeight += doc.columns[c].width;
            textNatural += natural[c];
        }
    }
    // With 400 points of room, column weights 1 and 3 and natural widths 100 and 200, the spare
    // 100 is split 25 to 75, which gives 125 and 275. With natural widths 300 and 200 the texts do
    // not fit, so the room itself is split 100 to 300 and the longer texts wrap.
    const qreal room = std::max<qreal>(area.width() - fixed, 0);
    l.widths.resize(n);
    for (size_t c = 0; c < n; ++c) {
        if (doc.columns[c].alignRight) l.widths[c] = natural[c];
        else if (textNatural <= room)
            // Everything fits: each text column its own width, the last spare room to the widest.
            l.widths[c] = natural[c] + (room - textNatural) * doc.columns[c].width / std::max<qreal>(textWeight, 1);
        else l.widths[c] = room * doc.columns[c].width / std::max<qreal>(textWeight, 1);
    }

    l.lineHeight = body.height();
    l.titleHeight = title.height();
    l.columnHeadHeight = 0;
    for (size_t c = 0; c < n; ++c)
        l.columnHeadHeight =
            std::max(l.columnHeadHeight, textHeight(bold, l.widths[c] - 2 * kCellPad, doc.columns[c].title));
    l.columnHeadHeight += 2 * kGap;
    l.headHeight = l.titleHeight + 2 * l.lineHeight + 2 * kGap + l.columnHeadHeight;
    l.footHeight = l.lineHeight + 2 * kGap;

    for (const QStringList& row : doc.cells) {
        qreal h = 0;
        for (size_t c = 0; c < n; ++c)
            h = std::max(h, textHeight(body, l.widths[c] - 2 * kCellPad,
                                       c < size_t(row.size()) ? row[qsizetype(c)] : QString()));
        // drawPage starts the text kGap / 2 below the top of the row, which leaves the other half
        // above the thin line under it.
        l.rowHeights.push_back(h + kGap);
    }
    // The count of rows after the last one, as one more row.
    l.rowHeights.push_back(l.lineHeight + 2 * kGap);

    const qreal bodyRoom = area.height() - l.headHeight - l.footHeight;
    // Rows are taken while they fit. With 100 points of room and heights 40, 40, 40 and 15, the
    // third row would make 120, so the pages are [0, 2) and [2, 4). The test r > first lets a row
    // taller than the room start its page, instead of closing an empty page before it.
    int first = 0;
    qreal used = 0;
    for (int r = 0; r < int(l.rowHeights.size()); ++r) {
        const qreal h = l.rowHeights[size_t(r)];
        if (r > first && used + h > bodyRoom) {
            l.pages.push_back({first, r});
            first = r;
            used = 0;
        }
        used += h;
    }
    // Closes the last page. rowHeights holds at least the count line, so a report without rows
    // still has one page.
    l.pages.push_back({first, int(l.rowHeights.size())});
    return l;
}

void drawPage(QPainter& p, const report::Document& doc, const Layout& l, int page) {
    const qreal w = l.area.width();
    const QFont body = font(kBody), bold = font(kBody, true), title = font(kTitle, true);
    const QPen rule(Qt::black, 0.6), thin(QColor(190, 190, 190), 0.3);
    qreal y = 0;
    p.setPen(Qt::black);
    p.setFont(title);
    p.drawText(QRectF(0, y, w, l.titleHeight), Qt::AlignLeft | Qt::AlignVCenter, doc.title);
    p.setFont(body);
    p.drawText(QRectF(0, y, w, l.titleHeight), Qt::AlignRight | Qt::AlignVCenter, doc.code);
    y += l.titleHeight;
    p.drawText(QRectF(0, y, w, l.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, report::headingText(doc.heading));
    y += l.lineHeight;
    p.drawText(QRectF(0, y, w, l.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, report::printedText(doc.heading));
    y += l.lineHeight + 2 * kGap;

    p.setPen(rule);
    p.drawLine(QPointF(0, y), QPointF(w, y));
    p.setFont(bold);
    qreal x = 0;
    for (size_t c = 0; c < doc.columns.size(); ++c) {
        const Qt::Alignment a = (doc.columns[c].alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom;
        p.drawText(QRectF(x + kCellPad, y + kGap, l.widths[c] - 2 * kCellPad, l.columnHeadHeight - 2 * kGap),
                   a | Qt::TextWordWrap, doc.columns[c].title);
        x += l.widths[c];
    }
    y += l.columnHeadHeight;
    p.drawLine(QPointF(0, y), QPointF(w, y));

    p.setFont(body);
    const auto [first, last] = l.pages[size_t(page)];
    for (int r = first; r < last; ++r) {
        const qreal h = l.rowHeights[size_t(r)];
        // The entry past the last row is the count line; it has no cells, so doc.cells must not be
        // read at this index.
        if (r == int(doc.cells.size())) {
            p.setPen(Qt::black);
            p.drawText(QRectF(kCellPad, y + kGap, w, l.lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("%1 registro(s)").arg(doc.cells.size()));
            y += h;
            continue;
        }
        const QStringList& row = doc.cells[size_t(r)];
        // Back to black for the text, as the pen may still be the grey one of the line above.
        p.setPen(Qt::black);
        x = 0;
        for (size_t c = 0; c < doc.columns.size(); ++c) {
            const Qt::Alignment a = (doc.columns[c].alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
            p.drawText(QRectF(x + kCellPad, y + kGap / 2, l.widths[c] - 2 * kCellPad, h), a | Qt::TextWordWrap,
                       c < size_t(row.size()) ? row[qsizetype(c)] : QString());
            x += l.widths[c];
        }
        y += h;
        p.setPen(thin);
        p.drawLine(QPointF(0, y), QPointF(w, y));
    }

    // Measured up from the bottom edge and not from y, so the foot keeps its place on a page with
    // few rows.
    const qreal foot = l.area.height() - l.footHeight;
    p.setPen(rule);
    p.drawLine(QPointF(0, foot + kGap), QPointF(w, foot + kGap));
    p.setPen(Qt::black);
    const QRectF footRect(0, foot + 2 * kGap, w, l.lineHeight);
    p.drawText(footRect, Qt::AlignLeft | Qt::AlignVCenter, doc.code);
    p.drawText(footRect, Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Página %1 de %2").arg(page + 1).arg(l.pages.size()));
}

}  // namespace

void setUpPage(QPagedPaintDevice& device, const report::Document& doc) {
    // 15 mm at the sides, 12 at the head and foot.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12),
                                     QPageLayout::Millimeter));
    if (auto* pdf = dynamic_cast<QPdfWriter*>(&device)) {
        pdf->setTitle(doc.title);
        pdf->setCreator(doc.code);
    }
}

int paintReport(const report::Document& doc, QPagedPaintDevice& device, int from, int to) {
    QPainter p;
    if (!p.begin(&device)) return 0;
    // The origin is the top left corner of the printable area; one unit, one point.
    const qreal scale = device.logicalDpiX() / 72.0;
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), device.pageLayout().paintRect(QPageLayout::Point).size());
    const Layout l = layOut(doc, area);
    const int total = int(l.pages.size());
    // Limits the request to pages that exist: 2 to 9 of a report with three pages draws pages 2
    // and 3 and returns 2, and a start past the end draws nothing and returns 0.
    from = std::max(1, from);
    to = to <= 0 ? total : std::min(to, total);
    int painted = 0;
    for (int page = from; page <= to; ++page) {
        // Starting the painter already gives the first page, so a new one is asked for only
        // between two pages. If the device refuses it, the count so far is returned.
        if (painted && !device.newPage()) break;
        drawPage(p, doc, l, page - 1);
        ++painted;
    }
    p.end();
    return painted;
}

QByteArray reportPdf(const report::Document& doc) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        setUpPage(writer, doc);
        paintReport(doc, writer);
    }
    return bytes;
}

void install() { report::setPdfWriter(&reportPdf); }

}  // namespace ctb::paint
