#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include "records/RecordSet.h"
#include "records/Value.h"

namespace ctb::form {
class Form;
}

namespace ctb {

class NetConnection;

namespace report {

// A report definition, one JSON file per report code in the reports folder ("CTB121.json"):
//   {"code": "CTB121", "title": "...", "source": {"recordSet": "qryErro"} |
//      {"server": "GetRelCapaLote", "params": ["P_CDEMPRESA", ...]},
//    "header": ["Empresa: {CDEMPRESA}", ...],   fields of the first row, in braces
//    "columns": [{"field": "CDERRO", "title": "Nº", "width": 6, "align": "right"}, ...]}
// The source's parameters travel as typed values (arguments of the server method), never as
// text pasted into a query.
struct ColumnDef {
    QString field, title;
    int width = 10;  // characters
    bool alignRight = false;
};

struct Definition {
    QString code, title;
    QString recordSet;     // rows from a record set of the window that owns the report
    QString serverMethod;  // or from a server method ...
    QStringList params;    // ... with these parameters, in argument order
    QStringList header;
    std::vector<ColumnDef> columns;
    QString file;  // where it was read from
};

// The definition is missing or cannot be read.
class DefinitionError : public std::runtime_error {
public:
    explicit DefinitionError(const QString& why) : std::runtime_error(why.toStdString()) {}
};

// The folder report definitions are looked up in: CTB_REPORTS, else the key relatorios/pasta
// of the settings file, else the folder the program was built with.
QString reportFolder();
// Null when the folder has no file for the code; throws DefinitionError for a file that is
// not a valid definition.
std::optional<Definition> findDefinition(const QString& code, const QString& folder);
Definition parseDefinition(const QByteArray& json, const QString& file);

// The parameters of a report's source, by name, as the caller sets them before it runs.
class Params {
public:
    explicit Params(const QStringList& names);
    bool has(const QString& name) const;
    // Sets the value of a parameter the source has; a name it does not have is ignored.
    void set(const QString& name, const Value& v);
    Value value(const QString& name) const;
    const QStringList& names() const { return names_; }

private:
    QStringList names_;
    QList<Value> values_;
};

// What the head of every page names besides the title: given by the dialog that runs the report.
struct Heading {
    QString company;  // "01 - Empresa Demonstração"
    QString batch;    // a batch, or a range of batches
    QString operatorName;
    QDateTime printed;
};
// "Empresa: ...    Lote: ..." and "Emitido em dd/MM/yyyy HH:mm    Operador: ...", each empty
// when it has nothing to say.
QString headingText(const Heading& h);
QString printedText(const Heading& h);

// A report laid out for output: monospace pages of text, plus the cells for CSV and for the
// painted pages (which lay the cells out again in a proportional font).
struct Document {
    QString code, title;
    Heading heading;
    QString shortName;      // of the file a save proposes ("Conferencia")
    QStringList fileParts;  // what follows it there: company, batch
    std::vector<ColumnDef> columns;
    std::vector<QStringList> pages;
    QStringList columnTitles;
    std::vector<QStringList> cells;  // display texts of every row, by column
    int linesPerPage = 0;
    int columnsPerLine = 0;
};

// Lays the rows of `rows` out (visible rows, from the first; the current row is kept).
Document layOut(const Definition& def, RecordSet& rows, const Heading& heading = {});
QByteArray toCsv(const Document& doc);
// A PDF of the text pages in a standard monospace font (no embedded fonts, Latin-1 texts): the
// fallback where no painter is installed (a program without a Gui application).
QByteArray toPdf(const Document& doc);
// The PDF a save or the built-in printer writes: the installed writer's (the painted pages of
// platform/paint), else toPdf.
using PdfWriter = QByteArray (*)(const Document&);
void setPdfWriter(PdfWriter writer);
QByteArray pdfOf(const Document& doc);
// The file name a save proposes: the report's short name and the batch ("Conferencia_01_0003.pdf").
QString proposedFileName(const Document& doc, const QString& suffix);
QString toText(const Document& doc);

// What the user sees of a report: the print preview, the printer, the file chooser. The Qt
// backend installs its own (print preview dialog, print dialog, save dialog); without one,
// the preview shows nothing more than the dialog's data view, printing writes a PDF into the
// output folder, and saving writes there as well.
class Viewer {
public:
    virtual ~Viewer() = default;
    virtual void preview(const Document& doc) = 0;
    // False when the user cancelled; a printer that fails throws ctb::Failure with its text.
    virtual bool print(const Document& doc) = 0;
    // The path to save to ("*.pdf" or "*.csv"); empty when the user cancelled.
    virtual QString saveAsPath(const Document& doc) = 0;
};
void setViewer(Viewer* v);  // null: the built-in one
Viewer& viewer();
// Where the built-in viewer writes: CTB_REPORT_OUT, else the system's temporary folder.
QString outputFolder();

}  // namespace report
}  // namespace ctb
