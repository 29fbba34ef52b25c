// The report component: definitions by code, layout, CSV and PDF, and the report dialog's
// actions over a record set of the window that opened it.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "RecordingBackend.h"
#include "platform/base/TfrmDadosGerRel.h"
#include "platform/report/Report.h"

namespace ctb::test {
namespace {

using report::Definition;

// The error list of a conference, as the batch window holds it.
std::unique_ptr<RecordSet> errorList(int lines, const QString& text) {
    // Builds the rows in memory with error numbers from 1 to the given count, so a row's number
    // also tells its position. Each row gets the same text.
    auto rs = std::make_unique<RecordSet>(
        QStringLiteral("qryErro"),
        FieldDefs{textField(QStringLiteral("CDEMPRESA"), 2), textField(QStringLiteral("CDLOTE"), 20),
                  numberField(QStringLiteral("CDERRO")), textField(QStringLiteral("NMERRO"), 150)});
    rs->createEmpty();
    for (int i = 1; i <= lines; ++i) {
        rs->append();
        rs->field(u"CDEMPRESA").setAsString(QStringLiteral("01"));
        rs->field(u"CDLOTE").setAsString(QStringLiteral("0003"));
        rs->field(u"CDERRO").setValue(Value(i));
        rs->field(u"NMERRO").setAsString(text);
        rs->post();
    }
    // Merges the appended rows into the base data, so the list does not look like pending edits.
    rs->mergeChangeLog();
    return rs;
}

Definition conferenceDefinition() {
    auto d = report::findDefinition(QStringLiteral("CTB121"), QStringLiteral(CTB_SOURCE_REPORTS));
    // A test cannot go on without the definition, and a gtest assert cannot be used in a function
    // that returns a value; the exception fails the test instead.
    if (!d) throw std::runtime_error("CTB121 is missing");
    return *d;
}

TEST(ReportDefinition, FoundByCodeInTheFolder) {
    const Definition d = conferenceDefinition();
    EXPECT_EQ(d.recordSet, QStringLiteral("qryErro"));
    // The count has to hold before columns[1] is read.
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columns[1].field, QStringLiteral("NMERRO"));
    const auto list = report::findDefinition(QStringLiteral("CTB125"), QStringLiteral(CTB_SOURCE_REPORTS));
    ASSERT_TRUE(list);
    // This definition takes its rows from a server method with named parameters, unlike the one
    // above, which reads a record set of the owner.
    EXPECT_EQ(list->serverMethod, QStringLiteral("GetRelCapaLote"));
    EXPECT_EQ(list->params, (QStringList{"P_CDEMPRESA", "P_CDLOTEINI", "P_CDLOTEFIM", "P_IDLOTE"}));
}

// A code is a bare name that the lookup turns into a file name. Paths, an added extension and an
// empty code must find nothing, or a code could reach files outside the reports folder.
TEST(ReportDefinition, MissingOrUnsafeCodesFindNothing) {
    for (const char* code : {"CTB999", "", "../reports/CTB121", "CTB121.json", "/etc/passwd"})
        EXPECT_FALSE(report::findDefinition(QString::fromLatin1(code), QStringLiteral(CTB_SOURCE_REPORTS))) << code;
}

TEST(ReportDefinition, BrokenFilesAreRefused) {
    // In order: cut-off JSON, no columns, an empty source, a source naming both a record set and a
    // server, and a column with no field. A source must be exactly one of the two kinds.
    for (const char* json :
         {"{", R"({"code":"X","columns":[]})", R"({"code":"X","source":{},"columns":[{"field":"A"}]})",
          R"({"source":{"recordSet":"a","server":"b"},"columns":[{"field":"A"}]})",
          R"({"source":{"recordSet":"a"},"columns":[{"title":"sem campo"}]})"})
        EXPECT_THROW(report::parseDefinition(json, QStringLiteral("x.json")), report::DefinitionError) << json;
}

TEST(ReportParams, OnlyTheSourcesParametersTakeValues) {
    report::Params p({QStringLiteral("P_CDEMPRESA"), QStringLiteral("P_IDLOTE")});
    // Names match without case, so the lower-case name fills the declared P_IDLOTE.
    p.set(QStringLiteral("p_idlote"), Value(QStringLiteral("D")));
    // The source does not declare this name, so the value is dropped without an error and the list
    // of names stays at two.
    p.set(QStringLiteral("P_CDLOTEINI"), Value(QStringLiteral("0001")));
    EXPECT_TRUE(p.has(QStringLiteral("P_IDLOTE")));
    EXPECT_FALSE(p.has(QStringLiteral("P_CDLOTEINI")));
    EXPECT_EQ(p.value(QStringLiteral("P_IDLOTE")).toText(), QStringLiteral("D"));
    // A declared parameter that was not set reads as null.
    EXPECT_TRUE(p.value(QStringLiteral("P_CDEMPRESA")).isNull());
    EXPECT_EQ(p.names().size(), 2);
}

TEST(ReportLayout, LongTextsWrapAndRowsStayOnOnePage) {
    // The run of 40 letters has no blank to break at, so it moves whole to the next line and makes
    // the wrap easy to recognise.
    const QString text = QStringLiteral(
                             "Centro de Custo 0005 não cadastrado para a Filial 0001. Lançamento 000003, "
                             "Conta Contábil 4.2.01.001.0004. ") +
                         QString(40, QLatin1Char('x'));
    auto rows = errorList(150, text);
    const report::Heading heading{QStringLiteral("01 - Empresa Um"), QStringLiteral("0003 - Folha"),
                                  QStringLiteral("demo"), QDateTime(QDate(2026, 5, 31), QTime(14, 5))};
    const report::Document doc = report::layOut(conferenceDefinition(), *rows, heading);
    // More than one page is needed, or the page breaks would not be tested at all.
    ASSERT_GT(doc.pages.size(), 1u);
    ASSERT_EQ(doc.cells.size(), 150u);
    // The cells keep the full text without line breaks; wrapping happens only in the page lines.
    EXPECT_EQ(doc.cells[0][1], text);
    int rowStarts = 0;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        const QStringList& page = doc.pages[p];
        // The heading and the footer count towards the page's limit, not just the rows.
        EXPECT_LE(page.size(), doc.linesPerPage);
        EXPECT_EQ(page.front(), QStringLiteral("Conferência de Lote - Relação de Erros"));
        EXPECT_EQ(page[1], QStringLiteral("Empresa: 01 - Empresa Um    Lote: 0003 - Folha"));
        EXPECT_EQ(page[2], QStringLiteral("Emitido em 31/05/2026 14:05    Operador: demo"));
        // Numbering starts at 1 while p starts at 0. The total is the same on each page, so it is
        // known only once the whole layout is done.
        EXPECT_EQ(page.back(), QStringLiteral("CTB121  Página %1 de %2").arg(p + 1).arg(doc.pages.size()));
        for (qsizetype i = 0; i < page.size(); ++i) {
            EXPECT_LE(page[i].size(), doc.columnsPerLine);
            // A wrapped row's second line follows its first on the same page.
            if (QRegularExpression(QStringLiteral("^ *\\d+ Centro")).match(page[i]).hasMatch()) {
                // The pattern, a number followed by the first word of the text, matches only the
                // first line of a row, so this counts rows and not lines.
                ++rowStarts;
                ASSERT_LT(i + 1, page.size());
                EXPECT_TRUE(page[i + 1].trimmed().startsWith(QLatin1Char('x'))) << page[i + 1].toStdString();
            }
        }
    }
    // No row may be lost or repeated at a page break.
    EXPECT_EQ(rowStarts, 150);
    // The list is searched for a whole line, so the count must stand alone on the last page.
    EXPECT_TRUE(doc.pages.back().contains(QStringLiteral("150 registro(s)")));
}

TEST(ReportOutput, CsvQuotesWhatNeedsIt) {
    // The text holds both the separator and quotes, so the field has to be quoted and its inner
    // quotes doubled.
    auto rows = errorList(2, QStringLiteral("Valor; \"errado\""));
    const QByteArray csv = report::toCsv(report::layOut(conferenceDefinition(), *rows));
    // These three bytes are the UTF-8 byte order mark, which lets spreadsheet programs recognise
    // the encoding; they are skipped before the text is compared.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(csv.mid(3)),
              QStringLiteral("Nº;Erro\r\n1;\"Valor; \"\"errado\"\"\"\r\n2;\"Valor; \"\"errado\"\"\"\r\n"));
}

// Every cross-reference of the file points at the object it names, and the text is there in
// the PDF's own encoding.
TEST(ReportOutput, PdfIsWellFormed) {
    // The text has parentheses and a backslash, which need escaping in a PDF string, and letters
    // outside ASCII.
    auto rows = errorList(200, QStringLiteral("Lançamento (fora) do período \\ Nº"));
    const report::Document doc = report::layOut(conferenceDefinition(), *rows);
    const QByteArray pdf = report::toPdf(doc);
    ASSERT_TRUE(pdf.startsWith("%PDF-1.4"));
    ASSERT_TRUE(pdf.endsWith("%%EOF\n"));
    const qsizetype sx = pdf.lastIndexOf("startxref\n");
    // "startxref\n" is 10 characters long, so the number runs from there to the next line end. It
    // is the byte offset of the cross-reference table.
    const qsizetype xref = pdf.mid(sx + 10, pdf.indexOf('\n', sx + 10) - sx - 10).toLongLong();
    ASSERT_TRUE(pdf.mid(xref).startsWith("xref\n0 "));
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    const int count = lines[1].split(' ')[1].toInt();
    // Three objects do not depend on the page count and two come with each page; the last 1 is
    // entry 0, which the format reserves. Three pages would give 3 + 6 + 1 = 10.
    EXPECT_EQ(count, 3 + 2 * int(doc.pages.size()) + 1);
    for (int n = 1; n < count; ++n) {
        const qsizetype at = lines[2 + n].left(10).toLongLong();
        EXPECT_TRUE(pdf.mid(at).startsWith(QByteArray::number(n) + " 0 obj")) << n;
    }
    EXPECT_TRUE(pdf.contains("/Count " + QByteArray::number(qsizetype(doc.pages.size()))));
    // The literal is split after \xE7 because the following "a" is a hex digit and would be read
    // as part of the escape. Each accented letter is a single byte here, not UTF-8.
    EXPECT_TRUE(pdf.contains(QByteArray("Lan\xE7") + "amento \\(fora\\) do per\xED" + "odo \\\\ N\xBA"));
    // Each stream's length is the length of what it holds.
    qsizetype from = 0;
    int streams = 0;
    while ((from = pdf.indexOf("/Length ", from)) >= 0) {
        // "/Length " takes 8 characters, and the number ends at the next blank.
        const qsizetype len = pdf.mid(from + 8, pdf.indexOf(' ', from + 8) - from - 8).toLongLong();
        const qsizetype start = pdf.indexOf("stream\n", from) + 7;
        // Counting len bytes from the start must land exactly on the line end before "endstream";
        // these 10 characters fail if the length is off by one.
        EXPECT_EQ(pdf.mid(start + len, 10), QByteArray("\nendstream"));
        // Moving on past the current entry keeps the loop from finding the same one again.
        from = start;
        ++streams;
    }
    EXPECT_EQ(streams, int(doc.pages.size()));
}

// A dialog of the report component over a window holding the error list.
class Owner : public form::Form {
public:
    Owner() : form::Form(QStringLiteral("TfrmDono")), rows(errorList(3, QStringLiteral("Banco não cadastrado."))) {
        // The form gets a plain pointer; the rows still belong to this object.
        addRecordSet(rows.get());
    }
    // Members are destroyed after this body runs, so the controls go while the record set still
    // exists.
    ~Owner() override { destroyControls(); }
    std::unique_ptr<RecordSet> rows;
};

class Dialog : public base::TfrmDadosGerRel {
public:
    explicit Dialog(Owner& o) : base::TfrmDadosGerRel(QStringLiteral("TfrmRel"), QStringLiteral("Relatório")) {
        finishLayout();
        // The dialog finds the record set named in the definition through this pointer, so the
        // owner has to outlive the dialog. In the tests the owner is a fixture member and the
        // dialog a local.
        rpddPadrao.owner = &o;
    }
};

class ReportDialogTest : public WithBackend {
protected:
    void SetUp() override {
        WithBackend::SetUp();
        qputenv("CTB_REPORTS", CTB_SOURCE_REPORTS);
        qputenv("CTB_REPORT_OUT", out.path().toUtf8());
    }
    void TearDown() override {
        // The variables belong to the whole process, so all three are removed, including the one
        // that only a single test sets.
        qunsetenv("CTB_REPORTS");
        qunsetenv("CTB_REPORT_OUT");
        qunsetenv("CTB_REPORT_SAVE_AS");
        WithBackend::TearDown();
    }
    QTemporaryDir out;
    Owner owner;
};

TEST_F(ReportDialogTest, MissingDefinitionNamesCodeAndFolder) {
    QTemporaryDir empty;
    // Replaces the folder set in SetUp with an empty one, before the dialog looks for its
    // definition.
    qputenv("CTB_REPORTS", empty.path().toUtf8());
    Dialog d(owner);
    d.lblCodRel->setCaption(QStringLiteral("CTB121"));
    // The failure inside the click is caught by userAction, which returns false, and the user sees
    // it as a message.
    EXPECT_FALSE(form::app().userAction([&] { d.sbtPreviewClick(); }));
    EXPECT_EQ(screen.lastMessage(), QStringLiteral("O arquivo contendo a definição do relatório de código 'CTB121' não "
                                                   "foi encontrado no diretório '%1'.")
                                        .arg(QDir::toNativeSeparators(empty.path())));
    EXPECT_FALSE(d.cdsVisualiza);
}

TEST_F(ReportDialogTest, PreviewPrintAndSaveOverTheOwnersRows) {
    Dialog d(owner);
    // The code has to be in the caption before activation, because the list of names is filled
    // from the definition with that code.
    d.lblCodRel->setCaption(QStringLiteral("CTB121"));
    d.FormActivate();
    EXPECT_EQ(d.cbbReportNames->items(), QStringList{QStringLiteral("Conferência de Lote - Relação de Erros")});

    ASSERT_TRUE(form::app().userAction([&] { d.sbtPreviewClick(); }));
    ASSERT_TRUE(d.cdsVisualiza);
    EXPECT_EQ(d.dbgVisualiza->rowCount(), 3);
    // Row indexes start at 0, so row 2 is the third error, whose number is 3.
    EXPECT_EQ(d.dbgVisualiza->cellText(2, d.dbgVisualiza->columnIndex(u"CDERRO")), QStringLiteral("3"));

    ASSERT_TRUE(form::app().userAction([&] { d.sbtPrintClick(); }));
    // Without a real printer, the output is a PDF in the folder from CTB_REPORT_OUT, named after
    // the report code.
    QFile printed(QDir(out.path()).filePath(QStringLiteral("CTB121-impressao.pdf")));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.readAll().startsWith("%PDF-"));

    const QString csv = QDir(out.path()).filePath(QStringLiteral("erros.csv"));
    // Gives the target path through the environment, so no file dialog has to be answered; the
    // result is then read as CSV.
    qputenv("CTB_REPORT_SAVE_AS", csv.toUtf8());
    ASSERT_TRUE(form::app().userAction([&] { d.sbtSalvarComoClick(); }));
    QFile saved(csv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("3;Banco não cadastrado.\r\n"));
    // The three actions must finish without showing the user any message.
    EXPECT_TRUE(screen.messages.empty());
}

}  // namespace
}  // namespace ctb::test
