#pragma once
#include <QFile>
#include <QString>
#include "platform/base/TfrmRotiGeral.h"
#include "records/DataSource.h"
#include "records/RecordSet.h"

namespace ctb {

class TfrmCapaLote;

// The import of a spreadsheet's CSV file into the current batch. The file goes to the server
// in parts while the progress bar counts the lines read (Cancel stops it); the server checks it
// whole and the dialog shows what it found: entries, lines, totals and every problem with its
// line, which can be saved as CSV. Importar is on only while nothing is wrong; the server then
// writes the whole file in one transaction.
class TfrmImpLancLote : public base::TfrmRotiGeral {
public:
    TfrmImpLancLote(TfrmCapaLote& owner, QString path);
    ~TfrmImpLancLote() override;

    RecordSet cdsProblemas;
    DataSource dtsProblemas{QStringLiteral("dtsProblemas")};

    form::Control *lblArquivo, *lblLidas, *lblResumo, *lblTotais, *lblProblemas;
    form::ProgressBar* pbrImportacao;
    form::Grid* dbgProblemas;
    form::Button* btnSalvarProblemas;

    // One step of sending the file: false once it is sent and checked.
    bool sendStep();
    void sbtConfirmaClick() override;
    void btnSalvarProblemasClick();
    void FormClose(form::CloseAction& action) override;

    bool imported() const { return imported_; }
    // What was imported, for the window's status line.
    QString summaryText() const;

private:
    void showSummary(const std::string& answer);
    void giveUp();

    TfrmCapaLote& owner_;
    QString path_;
    QFile file_;
    QString upload_;
    int part_ = 0;
    qint64 lines_ = 0;
    bool lastWasNewline_ = true;
    int entries_ = 0, fileLines_ = 0;
    bool checked_ = false, imported_ = false;
};

// Asks for a CSV file and imports it into the window's current batch; true when imported.
bool ImportaLancamentos(TfrmCapaLote& owner);

}  // namespace ctb
