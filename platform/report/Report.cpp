/*
 * Turns a report definition and a record set into a paged document and writes that document as
 * text, CSV or PDF. parseDefinition checks the JSON once, and layOut relies on what it guarantees,
 * such as column widths of at least 1. layOut then builds the finished monospace pages and, beside
 * them, the uncut cell texts; toText and toPdf read the pages, toCsv the cells. Output that a user
 * sees goes through a replaceable viewer and a replaceable PDF writer, both kept in file-level
 * pointers where null selects the built-in one.
 */
#include "Report.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include "platform/Settings.h"
#include "records/Abandon.h"

#ifndef CTB_REPORTS_DIR
#define CTB_REPORTS_DIR "reports"
#endif

namespace ctb::report {

QString reportFolder() {
    const QString env = qEnvironmentVariable("CTB_REPORTS");
    if (!env.isEmpty()) return env;
    const QString file = Settings::instance().filePath();
    if (!file.isEmpty() && QFile::exists(file)) {
        const QString fromFile =
            QSettings(file, QSettings::IniFormat).value(QStringLiteral("relatorios/pasta")).toString();
        if (!fromFile.isEmpty()) return fromFile;
    }
    return QStringLiteral(CTB_REPORTS_DIR);
}

Definition parseDefinition(const QByteArray& json, const QString& file) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // A parse failure leaves a null document, which is no object either, so this one test covers
    // broken JSON and JSON with another root.
    if (!doc.isObject()) throw DefinitionError(QStringLiteral("%1: %2").arg(file, err.errorString()));
    const QJsonObject o = doc.object();
    Definition d;
    d.file = file;
    d.code = o.value(QStringLiteral("code")).toString();
    d.title = o.value(QStringLiteral("title")).toString();
    const QJsonObject src = o.value(QStringLiteral("source")).toObject();
    d.recordSet = src.value(QStringLiteral("recordSet")).toString();
    d.serverMethod = src.value(QStringLiteral("server")).toString();
    for (const auto& p : src.value(QStringLiteral("params")).toArray()) d.params << p.toString();
    for (const auto& h : o.value(QStringLiteral("header")).toArray()) d.header << h.toString();
    for (const auto& c : o.value(QStringLiteral("columns")).toArray()) {
        const QJsonObject co = c.toObject();
        ColumnDef col;
        col.field = co.value(QStringLiteral("field")).toString();
        col.title = co.value(QStringLiteral("title")).toString();
        // A missing or non-numeric width becomes 10, and zero or less becomes 1. wrap needs this
        // floor: with width 0 it would cut nothing off the text and never end.
        col.width = std::max(1, co.value(QStringLiteral("width")).toInt(10));
        col.alignRight = co.value(QStringLiteral("align")).toString() == u"right";
        if (col.field.isEmpty()) throw DefinitionError(QStringLiteral("%1: coluna sem campo.").arg(file));
        d.columns.push_back(col);
    }
    // The two isEmpty results are equal when both sources are given or both are missing, so
    // exactly one of recordSet and server passes.
    if (d.columns.empty() || (d.recordSet.isEmpty() == d.serverMethod.isEmpty()))
        throw DefinitionError(QStringLiteral("%1: definição de relatório incompleta.").arg(file));
    return d;
}

std::optional<Definition> findDefinition(const QString& code, const QString& folder) {
    // Codes name files: nothing but letters and digits may reach the path.
    for (QChar ch : code)
        if (!ch.isLetterOrNumber()) return std::nullopt;
    // An empty code passes the loop above untested and would otherwise look for a file named just
    // ".json".
    if (code.isEmpty()) return std::nullopt;
    QFile f(QDir(folder).filePath(code + QStringLiteral(".json")));
    // A file that cannot be opened counts as no definition; one that opens but has bad content
    // throws from parseDefinition.
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return parseDefinition(f.readAll(), f.fileName());
}

Params::Params(const QStringList& names) : names_(names) {
    // values_ runs parallel to names_, one entry for each name, so set and value can use the same
    // index in both.
    for (qsizetype i = 0; i < names.size(); ++i) values_ << Value();
}

bool Params::has(const QString& name) const { return names_.contains(name, Qt::CaseInsensitive); }

void Params::set(const QString& name, const Value& v) {
    for (qsizetype i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0) values_[i] = v;
}

Value Params::value(const QString& name) const {
    for (qsizetype i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return values_[i];
    // An unknown name gives the same default Value as a parameter that was not set yet; has()
    // tells the two apart.
    return {};
}

namespace {

constexpr int kColumns = 124;  // Courier 7 pt across an A4 page with 1/2 inch margins
constexpr int kLines = 88;

// Splits a cell's text into lines of at most `width` characters, at blanks where it can.
QStringList wrap(const QString& text, int width) {
    QStringList out;
    QString rest = text;
    while (rest.size() > width) {
        // The search starts at index width, not width - 1, because a blank there still leaves a
        // line of exactly width characters. "conta corrente" at width 5 is cut at the blank at
        // index 5 and gives "conta"; "corrente" has no blank, so it is split hard into "corre" and
        // "nte".
        qsizetype cut = rest.lastIndexOf(QLatin1Char(' '), width);
        // Covers no blank at all (-1) and a blank at index 0, which would give an empty line.
        if (cut <= 0) cut = width;
        out << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    // Runs for an empty text too, so the result has at least one line.
    out << rest;
    return out;
}

// The final true makes both calls cut as well as pad, so the result has exactly width characters
// and the columns stay aligned. A text that is too long loses its end on either alignment.
QString fit(const QString& text, int width, bool right) {
    return right ? text.rightJustified(width, QLatin1Char(' '), true)
                 : text.leftJustified(width, QLatin1Char(' '), true);
}

// Replaces each {FIELD} tag with the display text of the first row, or with nothing when there are
// no rows. A tag that matches no field name, letter case included, stays in the text as written.
QString fill(QString text, RecordSet& rows) {
    for (int i = 0; i < rows.fieldCount(); ++i) {
        const QString name = rows.fieldDef(i).name;
        const QString tag = QLatin1Char('{') + name + QLatin1Char('}');
        if (!text.contains(tag)) continue;
        text.replace(tag, rows.recordCount() > 0 ? rows.displayTextAt(0, i) : QString());
    }
    return text;
}

}  // namespace

QString headingText(const Heading& h) {
    QStringList parts;
    if (!h.company.isEmpty()) parts << QStringLiteral("Empresa: %1").arg(h.company);
    if (!h.batch.isEmpty()) parts << QStringLiteral("Lote: %1").arg(h.batch);
    return parts.join(QStringLiteral("    "));
}

QString printedText(const Heading& h) {
    QStringList parts;
    if (h.printed.isValid())
        parts << QStringLiteral("Emitido em %1").arg(h.printed.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    if (!h.operatorName.isEmpty()) parts << QStringLiteral("Operador: %1").arg(h.operatorName);
    return parts.join(QStringLiteral("    "));
}

Document layOut(const Definition& def, RecordSet& rows, const Heading& heading) {
    Document doc;
    doc.code = def.code;
    doc.title = def.title;
    doc.heading = heading;
    doc.columns = def.columns;
    doc.linesPerPage = kLines;
    doc.columnsPerLine = kColumns;
    std::vector<int> fields;
    QString titles, rule;
    for (const ColumnDef& c : def.columns) {
        const int f = rows.fieldIndex(c.field);
        // Checked before any row is laid out, so a definition that does not fit the data fails
        // even when the record set is empty.
        if (f < 0) throw DefinitionError(QStringLiteral("%1: campo %2 não existe nos dados.").arg(def.file, c.field));
        fields.push_back(f);
        doc.columnTitles << c.title;
        // fit pads even an empty title to the column width, so titles is empty only before the
        // first column and the separator goes between columns only.
        if (!titles.isEmpty()) {
            titles += QLatin1Char(' ');
            rule += QLatin1Char(' ');
        }
        titles += fit(c.title, c.width, c.alignRight);
        rule += QString(c.width, QLatin1Char('-'));
    }

    // These lines open every page, so whatever is added here lowers the number of row lines a page
    // can take.
    QStringList head{def.title};
    if (const QString l = headingText(heading); !l.isEmpty()) head << l;
    if (const QString l = printedText(heading); !l.isEmpty()) head << l;
    for (const QString& h : def.header) head << fill(h, rows);
    head << QString() << titles << rule;

    std::vector<QStringList> body;  // the lines of each row, kept together on a page
    for (int r = 0; r < rows.recordCount(); ++r) {
        QStringList cells;
        std::vector<QStringList> wrapped;
        // The row is as tall as its most wrapped cell; shorter cells are filled with blanks below
        // their last line.
        size_t height = 1;
        for (size_t c = 0; c < fields.size(); ++c) {
            const QString text = rows.displayTextAt(r, fields[c]);
            cells << text;
            wrapped.push_back(wrap(text, def.columns[c].width));
            height = std::max(height, size_t(wrapped.back().size()));
        }
        doc.cells.push_back(cells);
        QStringList lines;
        for (size_t l = 0; l < height; ++l) {
            QString line;
            for (size_t c = 0; c < fields.size(); ++c) {
                if (c) line += QLatin1Char(' ');
                const QString part = l < size_t(wrapped[c].size()) ? wrapped[c][qsizetype(l)] : QString();
                line += fit(part, def.columns[c].width, def.columns[c].alignRight);
            }
            // Columns that together pass 124 characters lose the excess on the text pages only;
            // doc.cells keeps the full texts.
            lines << (line.trimmed().isEmpty() ? QString() : line.left(kColumns));
        }
        body.push_back(lines);
    }
    body.push_back({QString(), QStringLiteral("%1 registro(s)").arg(rows.recordCount())});

    // A head of title, company line, printed line, blank, titles and rule takes 6 lines, which
    // leaves 88 - 6 - 2 = 80 for rows.
    const int room = kLines - int(head.size()) - 2;  // two for the page footer
    QStringList page = head;
    int used = 0;
    for (const QStringList& block : body) {
        // Moves a row that does not fit to a new page as a whole: with room for 80 and 79 used, a
        // row of 2 lines starts the next page. The test for used > 0 avoids closing a page that
        // holds only the head.
        if (used > 0 && used + block.size() > room) {
            doc.pages.push_back(page);
            page = head;
            used = 0;
        }
        for (const QString& l : block) {
            // A row taller than a page goes on over the next.
            if (used == room) {
                doc.pages.push_back(page);
                page = head;
                used = 0;
            }
            QString line = l;
            while (line.endsWith(QLatin1Char(' '))) line.chop(1);
            page << line;
            ++used;
        }
    }
    doc.pages.push_back(page);
    // The footer names the total, so it can be added only once all pages exist. Its two lines are
    // the ones held back from room.
    const int total = int(doc.pages.size());
    for (int i = 0; i < total; ++i) {
        doc.pages[size_t(i)] << QString() << QStringLiteral("%1  Página %2 de %3").arg(def.code).arg(i + 1).arg(total);
    }
    return doc;
}

QByteArray toCsv(const Document& doc) {
    // Quotes a cell only when it holds a separator, a quote or a line feed, doubling the quotes
    // inside: a;"b" becomes "a;""b""".
    auto quote = [](const QString& s) {
        if (!s.contains(QLatin1Char(';')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))) return s;
        QString q = s;
        q.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    };
    QString out;
    auto line = [&](const QStringList& cells) {
        QStringList q;
        for (const QString& c : cells) q << quote(c);
        out += q.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    };
    line(doc.columnTitles);
    for (const QStringList& row : doc.cells) line(row);
    // A byte-order mark, so that spreadsheets read the accents as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QString toText(const Document& doc) {
    QString out;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        // The form feed stands between pages, not after the last one, so a printer ejects no extra
        // blank page.
        if (p) out += QLatin1Char('\f');
        out += doc.pages[p].join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    return out;
}

QByteArray toPdf(const Document& doc) {
    // One content stream per page; Courier is one of the fonts every reader has, so nothing is
    // embedded. Texts go out in WinAnsi (Latin-1 for the letters Portuguese uses).
    QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    // An object's number is its place in offsets, so objects must be written in the order of the
    // numbers other objects refer to them by. Inserting one shifts the references written out as
    // constants below.
    auto object = [&](const QByteArray& body) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int pages = int(doc.pages.size());
    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content for each page.
    QByteArray kids;
    // Pages take the even numbers from 4 and their contents the odd ones from 5: two pages are
    // objects 4 and 6, with contents 5 and 7.
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < pages; ++i) {
        object(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents " +
            QByteArray::number(5 + 2 * i) + " 0 R >>");
        // Courier characters are 0.6 of the font size wide, 4.2 points here, so 124 of them take
        // 520.8 of the 523 points between the two 36 point margins.
        QByteArray s = "BT /F1 7 Tf 8.5 TL 36 806 Td\n";
        for (const QString& line : doc.pages[size_t(i)]) {
            QByteArray text;
            for (QChar ch : line) {
                const char16_t u = ch.unicode();
                // A character above 255 has no single byte here and prints as a question mark,
                // which keeps one byte for each column.
                char c = u < 256 ? char(u) : '?';
                // Parentheses delimit a PDF string and the backslash escapes, so all three need a
                // backslash before them to print as text.
                if (c == '(' || c == ')' || c == '\\') text += '\\';
                text += c;
            }
            s += "(" + text + ") Tj T*\n";
        }
        s += "ET";
        // Length counts the bytes of s alone, not the line breaks that set it off from the stream
        // keywords.
        object("<< /Length " + QByteArray::number(s.size()) + " >>\nstream\n" + s + "\nendstream");
    }
    // Taken before the table is appended, because startxref must give the byte position where the
    // table begins.
    const qsizetype xref = out.size();
    // The table starts with the free entry 0, hence the + 1: two pages make 7 objects and 8
    // entries. Each entry must be exactly 20 bytes, which is why there is a blank before the line
    // feed.
    out += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QString outputFolder() {
    const QString env = qEnvironmentVariable("CTB_REPORT_OUT");
    return env.isEmpty() ? QDir::tempPath() : env;
}

namespace {

// Works without any window, so it never reports a cancel: print returns true or throws, and
// saveAsPath gives a path without asking.
class BuiltInViewer final : public Viewer {
public:
    void preview(const Document&) override {}
    bool print(const Document& doc) override {
        // The name depends on the report code alone, so printing the same report again overwrites
        // the earlier file.
        QFile f(QDir(outputFolder()).filePath(doc.code + QStringLiteral("-impressao.pdf")));
        if (!f.open(QIODevice::WriteOnly) || f.write(pdfOf(doc)) < 0)
            throw Failure(QStringLiteral("Não foi possível imprimir o relatório."));
        return true;
    }
    QString saveAsPath(const Document& doc) override {
        // The variable replaces the whole path, file name included, not just the folder.
        const QString chosen = qEnvironmentVariable("CTB_REPORT_SAVE_AS");
        return chosen.isEmpty() ? QDir(outputFolder()).filePath(doc.code + QStringLiteral(".pdf")) : chosen;
    }
};

BuiltInViewer builtIn;
Viewer* current = nullptr;

}  // namespace

// Keeps the pointer without owning it: the viewer must outlive its use here, or be replaced by
// another or by null first.
void setViewer(Viewer* v) { current = v; }

namespace {
PdfWriter pdfWriter = nullptr;
}

void setPdfWriter(PdfWriter writer) { pdfWriter = writer; }
QByteArray pdfOf(const Document& doc) { return pdfWriter ? pdfWriter(doc) : toPdf(doc); }

QString proposedFileName(const Document& doc, const QString& suffix) {
    // Falls back from the short name to the code and then to a fixed word, so the name has a stem
    // even for an empty document.
    QString name =
        doc.shortName.isEmpty() ? (doc.code.isEmpty() ? QStringLiteral("relatorio") : doc.code) : doc.shortName;
    for (const QString& part : doc.fileParts) name += QLatin1Char('_') + part;
    // Only what every file system takes.
    QString safe;
    // Accented letters stay; blanks, dots and slashes become underscores, so a part "01/02" ends
    // up as "01_02". The suffix is added afterwards to keep its dot.
    for (QChar ch : name) safe += ch.isLetterOrNumber() || ch == u'_' || ch == u'-' ? ch : QChar(u'_');
    return safe + QLatin1Char('.') + suffix;
}
Viewer& viewer() { return current ? *current : builtIn; }

}  // namespace ctb::report
