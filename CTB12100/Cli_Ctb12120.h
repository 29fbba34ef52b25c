#pragma once
#include <memory>
#include "platform/Search.h"
#include "platform/base/TfrmDadosGerRel.h"
#include "platform/query/TADOIBQuery.h"
#include "records/DataSource.h"
#include "records/RecordSet.h"

namespace ctb {

class TfrmCapaLote;

// The report dialog of the batch window. Conference mode (stTipoRel "L"): the error list of
// the last conference, report CTB121, no parameters. Batch-list mode: report CTB125 over a
// company, a range of batch codes and a status.
class TfrmRelCapaLote : public base::TfrmDadosGerRel {
public:
    explicit TfrmRelCapaLote(TfrmCapaLote& owner);
    ~TfrmRelCapaLote() override;

    form::Edit *edtCdEmpresa, *edtNmEmpresa, *edtLoteIni, *edtNmLoteini, *edtLoteFim, *edtNmLoteFim;
    TBtnPesquisa *BtnPesquisa1, *BtnPesquisa2, *BtnPesquisa3;
    form::RadioGroup* rdgSitu;
    std::unique_ptr<TADOIBQuery> qryEmpresa;
    RecordSet cdsLote;
    DataSource dtsEmpresa{"dtsEmpresa"};
    DataSource dtsLote{"dtsLote"};
    QString stIdLote;

    bool conferenceMode() const { return conference_; }

    void FormCreate() override;
    void FormActivate() override;
    void sbtPreviewClick() override;
    void sbtPrintClick() override;
    void sbtSalvarComoClick() override;
    void rpddPadraoBeforeGetQueryParams(report::Params& params);
    void Vd_Valid();
    void edtCdEmpresaExit();
    void edtLoteIniExit();
    void edtLoteFimExit();
    void BtnPesquisa1BeforePesq(bool& allowPesq);
    void BtnPesquisa1AfterPesq();
    void BtnPesquisa2BeforePesq(bool& allowPesq);
    void BtnPesquisa2AfterPesq();
    void BtnPesquisa3AfterPesq();

protected:
    report::Heading reportHeading() override;
    void reportFileName(report::Document& doc) override;

private:
    void loteExit(form::Edit* code, form::Edit* name);
    TfrmCapaLote& owner_;
    bool conference_;
};

}  // namespace ctb
