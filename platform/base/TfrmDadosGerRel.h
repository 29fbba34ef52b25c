#pragma once
#include <functional>
#include <memory>
#include "platform/form/Form.h"
#include "platform/net/NetConnection.h"
#include "platform/report/Report.h"
#include "records/DataSource.h"
#include "records/Messages.h"
#include "records/RecordSet.h"

namespace ctb::base {

// The framework's report component of a report dialog: the window whose record sets a
// definition may read, the connection a server source is called on, and the step that hands
// the source its parameters before it runs.
struct ReportComponent {
    form::Form* owner = nullptr;
    NetConnection* net = nullptr;
    std::function<void(report::Params&)> BeforeGetQueryParams;
};

// The framework's report dialog: the report choice, preview, print and save-as, the report
// component, and the lookup of the definition by the report code shown in lblCodRel. The
// dialog's message table holds "Arq_Rel_Err" (missing definition: code and folder).
class TfrmDadosGerRel : public form::Form {
public:
    TfrmDadosGerRel(QString className, QString caption);
    ~TfrmDadosGerRel() override;

    form::Control *lblCodTela, *lblCodRel;
    form::RadioGroup* cbbReportNames;  // the definitions of the report code, by title
    form::Control* grbDadosRel;
    form::Control *panMenu, *panBotoes;
    form::Button *sbtPreview, *sbtPrint, *sbtSalvarComo, *sbtCancel;
    ctb::Messages msgPadrao;
    ReportComponent rpddPadrao;
    QString HelpFile;
    int HelpContext = 0;
    int height = 0;

    // The rows of the last report run, as the preview shows them, one column per column of the
    // definition (display texts).
    std::unique_ptr<RecordSet> cdsVisualiza;
    ctb::DataSource dtsVisualiza{"dtsVisualiza"};
    form::Grid* dbgVisualiza;
    // The last document laid out, and the file the last save wrote.
    report::Document lastDocument;
    QString lastSavedPath;

    virtual void FormCreate();
    virtual void FormActivate();
    virtual void sbtPreviewClick();
    virtual void sbtPrintClick();
    virtual void sbtSalvarComoClick();

protected:
    void finishLayout();
    // The page head's company, batch, operator and time of printing; the operator and the time
    // by default.
    virtual report::Heading reportHeading();
    // The short name and parts of the file name a save proposes; the report code by default.
    virtual void reportFileName(report::Document& doc);

private:
    report::Document run();  // finds the definition, reads the rows, lays them out
};

}  // namespace ctb::base
