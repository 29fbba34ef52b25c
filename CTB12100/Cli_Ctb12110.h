#pragma once
#include <QDate>
#include <QString>
#include <memory>
#include "platform/Search.h"
#include "platform/base/TfrmRotiGeral.h"
#include "platform/query/TADOIBQuery.h"
#include "records/DataSource.h"

namespace ctb {

class TfrmCapaLote;

// The entry filter: narrows the batch window's overview by account, date and value ranges,
// standard histories, commercial codes, document and entry number. It writes the window's
// entry filter fields and reloads the overview; created once per batch window and reused, it
// keeps the values of its last confirmation.
class TfrmLoteFiltro : public base::TfrmRotiGeral {
public:
    explicit TfrmLoteFiltro(TfrmCapaLote& owner);
    ~TfrmLoteFiltro() override;

    struct TDADOS {
        bool boTHist = false;
        QString stHist;
        bool boTClie = false;
        QString stClie;
        bool boTForn = false;
        QString stForn;
        bool boTBan = false;
        QString stBan;
        QString stContIni, stContFim;
        double doVrIni = 0, doVrFim = 0;
        QString stLanc, stDoc, stTipoMov;
    };
    struct TDATAS {
        QDate dtInicial, dtFinal;
    };
    struct TFILTRO {
        TDADOS Historico, Cliente, Fornecedor, Banco, Conta, Valor, Numero, TipoMovito;
        TDATAS DtLancamento;
    };
    TFILTRO Filtro;  // the controls' values at the last confirmation

    // The picked code lists ("_c1_c2_"); empty while nothing is picked.
    QString stHist, stClie, stForn, stBanc;

    std::unique_ptr<TADOIBQuery> qryContCtbl, qryContOp;
    DataSource dtsContCtbl{"dtsContCtbl"};

    form::Control *grbConta, *lblContIni, *lblContFim;
    form::Edit *medContCtblIn, *medContCtblFi;
    TBtnPesquisa *BtnPesquisa1, *BtnPesquisa2;
    form::Control *grbData, *lblDtIni, *lblDtFim;
    form::DateEdit *depDLIni, *depDLFim;
    form::Control *grbValor, *lblVrIni, *lblVrFim;
    form::NumberEdit *edtValor, *edtValorFim;
    form::Control* grbHistorico;
    form::RadioButton *rbtTodos, *rbtLista;
    form::Button* sbtHist;
    form::Control *grbDoc, *lblDoc;
    form::Edit* medDoc;
    form::Control *grbCodComer, *grbCliente, *grbFornecedor, *grbBanco;
    form::RadioButton *rbtTClie, *rbtClie, *rbtTForn, *rbtForn, *rbtTBanc, *rbtBanc;
    form::Button *sbtClie, *sbtForn, *sbtBanc;
    form::Control *GroupBox1, *lblLanc;
    form::Edit* medLanc;

    void FormCreate() override;
    void FormActivate();
    void Atualiza_Filtro(bool boAtua);
    void sbtConfirmaClick() override;
    void medContCtblExit(form::Edit* edit);
    void rbtListaClick();
    void rbtClieClick();
    void rbtFornClick();
    void rbtBancClick();
    void BtnPesquisa3Click();
    void BtnPesquisa4Click();
    void BtnPesquisa5Click();
    void sbtBancClick();
    void BtnPesquisa1BeforePesq();

private:
    TfrmCapaLote& owner_;
};

}  // namespace ctb
