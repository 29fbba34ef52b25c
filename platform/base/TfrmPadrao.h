#pragma once
#include <array>
#include <utility>
#include "platform/form/Form.h"
#include "records/DataSource.h"
#include "records/Messages.h"

namespace ctb::base {

// The framework's maintenance window: toolbar, maintenance menu, list and form pages, the list
// grid over the main record set, the navigator, the screen code and the standard message
// table. A window derived from it creates its own toolbar buttons between the framework's
// maintenance buttons and the print/help/close buttons (finishToolbar), and calls the base
// step first in the handlers it overrides.
class TfrmPadrao : public form::Form {
public:
    TfrmPadrao(QString className, QString caption, QString screenCode);
    ~TfrmPadrao() override;

    // Toolbar.
    form::Control* panMenu;
    form::Button *sbtIncluir, *sbtAlterar, *sbtExcluir, *sbtProcurar, *sbtVerificar, *sbtOrdenar, *sbtCancelar,
        *sbtConfirmar;
    form::Button *sbtImprimir = nullptr, *sbtAjuda = nullptr, *sbtFechar = nullptr;

    // Menus: the maintenance menu holds the framework's items; the operations menu is the
    // window's own.
    form::MenuItem* mnuManutencao;
    form::MenuItem *mnuIncluir, *mnuAlterar, *mnuExcluir, *mnuProcurar, *mnuVerificar, *mnuOrdenar, *mnuCancelar,
        *mnuConfirmar;
    form::MenuItem* pmnNavegar;  // the navigation pop-up

    // Pages, list grid, navigator.
    form::PageControl* pgcPadrao;
    form::TabSheet *tshFolhaDados, *tshFormulario;
    ctb::DataSource dtsPadrao{"dtsPadrao"};
    form::Grid* dbgPadrao;
    form::Control* panNavigator;
    form::Navigator* dbnPadrao;
    form::Control* lblCodTela;

    ctb::Messages msgPadrao;
    const ctb::Messages& msgMensagensPadroes;
    int HelpContext = 0;  // the window's topic in the suite's help

    // Base steps.
    virtual void FormCreate();
    virtual void FormClose(form::CloseAction& action);
    // The toolbar and menu enabling for the main record set's state.
    virtual void dtsPadraoStateChange();
    virtual void sbtIncluirClick();
    virtual void sbtAlterarClick();
    virtual void sbtExcluirClick();
    virtual void sbtCancelarClick();
    virtual void sbtConfirmarClick();
    virtual void sbtProcurarClick();
    virtual void sbtVerificarClick() {}
    virtual void sbtOrdenarClick() {}
    virtual void sbtImprimirClick() {}

    RecordSet* mainRecordSet() const { return dtsPadrao.dataSet(); }

protected:
    // The framework commands that have both a toolbar button and a menu item, each pair once.
    std::array<std::pair<form::Button*, form::MenuItem*>, 8> commandPairs() const {
        return {{{sbtCancelar, mnuCancelar},
                 {sbtConfirmar, mnuConfirmar},
                 {sbtIncluir, mnuIncluir},
                 {sbtAlterar, mnuAlterar},
                 {sbtExcluir, mnuExcluir},
                 {sbtProcurar, mnuProcurar},
                 {sbtVerificar, mnuVerificar},
                 {sbtOrdenar, mnuOrdenar}}};
    }
    // Adds print, help and close after the window's own toolbar buttons, and wires every
    // framework command to its handler. Called once by the derived window's constructor.
    void finishToolbar();
    form::Button* toolButton(const QString& name, const QString& hint);
};

}  // namespace ctb::base
