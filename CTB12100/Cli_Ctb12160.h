#pragma once
#include <QString>
#include <memory>
#include "platform/Search.h"
#include "platform/base/TfrmRotiGeral.h"
#include "platform/query/TADOIBQuery.h"
#include "records/DataSource.h"
#include "records/RecordSet.h"

namespace ctb {

class TfrmCapaLote;

// The FCONT classification tool: gives one class to every line of a batch of the batch
// window's company, or to its lines of a range of last-level accounts. Needs the batch window
// open: its connection, its current header and its company.
class TfrmCadFCont : public base::TfrmRotiGeral {
public:
    explicit TfrmCadFCont(TfrmCapaLote& owner);
    ~TfrmCadFCont() override;

    RecordSet cdsLote, cdsLoteVazio;
    DataSource dtsLote{"dtsLote"};
    std::unique_ptr<TADOIBQuery> qryContCtbl;
    DataSource dtsContCtbl{"dtsContCtbl"};

    form::Control* grbLote;
    form::Edit* medLote;
    TBtnPesquisa* btnLote;
    form::RadioGroup* rgpMarcaTodos;
    form::Control *grbContCtbl, *lblContCtblIni, *lblContCtblFin;
    form::Edit *medContCtblIni, *medContCtblFin;
    TBtnPesquisa *btnPeqContIni, *btnPesqContFin;
    form::Edit *edtNmContCtblIni, *edtContCtblFin;

    QString stIdFCont, stTodasContas;

    void FormCreate() override;
    void sbtConfirmaClick() override;
    void VdLote();
    void medLoteExit();
    void medContCtblExit(form::Edit* edit, form::Edit* nameBox);
    void btnLoteBeforePesq();
    void btnContBeforePesq();

    // The code sent for the class at a position of rgpMarcaTodos.
    static QString classCode(int itemIndex);

private:
    TfrmCapaLote& owner_;
    QString empresa() const;
};

// Opens the tool over the batch window; without one, says so.
void CriaCadFCont();

}  // namespace ctb
