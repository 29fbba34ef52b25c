#pragma once
#include <QDate>
#include <QString>
#include "platform/base/TfrmFiltroPadrao.h"

namespace ctb {

class TfrmCapaLote;

// The header filter: which batch headers the batch window lists. It writes the window's
// header filter fields, tells it whether it was confirmed and reloads its header list.
class TfrmFiltroCapa : public base::TfrmFiltroPadrao {
public:
    explicit TfrmFiltroCapa(TfrmCapaLote& owner);

    struct TDADOS {
        QString stLoteIni, stLoteFin;
        double doVrIni = 0, doVrFin = 0;
        bool boDigitacao = false, boConferido = false, boLiberado = false;
    };
    struct TDATAS {
        QDate dtInicIni, dtInicFin;
    };
    struct TFILTRO {
        TDADOS Lote;
        TDATAS dtInicial;
        TDADOS vrTotal;
        TDADOS Status;
    };
    TFILTRO Filtro;  // the controls' values at the last confirmation
    QString stStatus;

    form::Control *grbLote, *lblLoteIni, *lblLoteFin;
    form::Edit *medLoteIni, *medLoteFin;
    form::Control *gbrDtIni, *lblDtIni, *lblDtFin;
    form::DateEdit *depDtIni, *depDtFin;
    form::Control *gbrVrTotal, *lblVrTotalIni, *lblVrTotalFin;
    form::NumberEdit *medVrTotalIni, *medVrTotalFin;
    form::Control* gbrStatus;
    form::CheckBox *chbDigitacao, *chbConferido, *chbLiberado;

    void Atualiza_Filtro(bool toControls);
    void sbtConfirmaClick() override;
    void sbtCancelClick() override;
    bool btfLoadOpcClick() override;
    void medLoteIniExit();
    void medVrTotalKeyDown(int& key);

    // Before each opening: a company other than the one the dialog last showed brings its
    // accounting period into the date edits.
    void prepare();

private:
    TfrmCapaLote& owner_;
    QString empresaDatas_;
};

}  // namespace ctb
