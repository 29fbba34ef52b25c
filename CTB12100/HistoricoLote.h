#pragma once
#include <memory>
#include "platform/base/TfrmRotiGeral.h"
#include "records/DataSource.h"
#include "records/RecordSet.h"

namespace ctb {

class TfrmCapaLote;

// The audit trail of the batch window's current batch, read-only: who did what to it and when,
// oldest first. Created anew for each opening.
class TfrmHistoricoLote : public base::TfrmRotiGeral {
public:
    TfrmHistoricoLote(TfrmCapaLote& owner, const QString& company, const QString& batch);
    ~TfrmHistoricoLote() override;

    std::unique_ptr<RecordSet> cdsHistLote;
    DataSource dtsHistLote{"dtsHistLote"};
    form::Grid* dbgHistLote;

    void FormCreate() override;  // reads the trail; a failed call abandons before the dialog shows

private:
    TfrmCapaLote& owner_;
    QString company_, batch_;
};

// Opens the dialog modally over the batch window.
void MostraHistoricoLote(TfrmCapaLote& owner, const QString& company, const QString& batch);

}  // namespace ctb
