/*
 * Builds the toolbar, menu, pages, grid and navigator of a list window and drives them from one
 * data source. A change of the source's state decides which menu items are on, and the buttons
 * copy them; a click calls a virtual step that acts on the record set behind the source.
 * Construction has two parts: the constructor makes the maintenance buttons, then finishToolbar,
 * called after the derived window has added its own, makes the last ones and connects the
 * handlers. The steps that change or search the list do nothing while the source has no record
 * set.
 */
#include "TfrmPadrao.h"
#include "platform/Search.h"
#include "records/MessageTables.h"

namespace ctb::base {

using form::Button;
using form::Control;
using form::Kind;
using form::MenuItem;

TfrmPadrao::TfrmPadrao(QString className, QString caption, QString screenCode)
    : form::Form(std::move(className), std::move(caption)), msgMensagensPadroes(ctb::msgMensagensPadroes()) {
    panMenu = add<Control>(this, Kind::Panel, QStringLiteral("panMenu"));
    panMenu->layout.dock = form::LayoutHint::Dock::Top;
    sbtIncluir = toolButton("sbtIncluir", "Incluir");
    sbtAlterar = toolButton("sbtAlterar", "Alterar");
    sbtExcluir = toolButton("sbtExcluir", "Excluir");
    sbtProcurar = toolButton("sbtProcurar", "Procurar");
    sbtVerificar = toolButton("sbtVerificar", "Verificar");
    sbtOrdenar = toolButton("sbtOrdenar", "Ordenar");
    sbtCancelar = toolButton("sbtCancelar", "Cancelar");
    sbtConfirmar = toolButton("sbtConfirmar", "Confirmar");

    mnuManutencao = add<MenuItem>(this, QStringLiteral("mnuManutencao"), QStringLiteral("&Manutenção"));
    mnuIncluir =
        add<MenuItem>(mnuManutencao, QStringLiteral("mnuIncluir"), QStringLiteral("&Incluir"), QStringLiteral("Ins"));
    mnuAlterar = add<MenuItem>(mnuManutencao, QStringLiteral("mnuAlterar"), QStringLiteral("&Alterar"));
    mnuExcluir = add<MenuItem>(mnuManutencao, QStringLiteral("mnuExcluir"), QStringLiteral("&Excluir"));
    mnuProcurar = add<MenuItem>(mnuManutencao, QStringLiteral("mnuProcurar"), QStringLiteral("&Procurar"));
    mnuVerificar = add<MenuItem>(mnuManutencao, QStringLiteral("mnuVerificar"), QStringLiteral("&Verificar"));
    mnuOrdenar = add<MenuItem>(mnuManutencao, QStringLiteral("mnuOrdenar"), QStringLiteral("Or&denar"));
    mnuCancelar = add<MenuItem>(mnuManutencao, QStringLiteral("mnuCancelar"), QStringLiteral("&Cancelar"));
    mnuConfirmar = add<MenuItem>(mnuManutencao, QStringLiteral("mnuConfirmar"), QStringLiteral("Co&nfirmar"));
    pmnNavegar = add<MenuItem>(this, QStringLiteral("pmnNavegar"), QStringLiteral("Navegar"));

    lblCodTela = add<Control>(this, Kind::Label, QStringLiteral("lblCodTela"));
    lblCodTela->setCaption(screenCode);

    pgcPadrao = add<form::PageControl>(this, QStringLiteral("pgcPadrao"));
    tshFolhaDados = addPage(pgcPadrao, QStringLiteral("tshFolhaDados"), QStringLiteral("Lista"));
    tshFormulario = addPage(pgcPadrao, QStringLiteral("tshFormulario"), QStringLiteral("Formulário"));
    dbgPadrao = add<form::Grid>(tshFolhaDados, QStringLiteral("dbgPadrao"), &dtsPadrao);

    panNavigator = add<Control>(this, Kind::Panel, QStringLiteral("panNavigator"));
    panNavigator->layout.dock = form::LayoutHint::Dock::Bottom;
    // Grid and navigator share dtsPadrao, so both work on whichever record set the window gives
    // that source.
    dbnPadrao = add<form::Navigator>(panNavigator, QStringLiteral("dbnPadrao"), &dtsPadrao);

    // The lambdas delay the virtual calls until the event, when the derived override runs. A
    // direct call in this constructor would reach only the base version.
    dtsPadrao.onStateChange = [this](DataSource&) { dtsPadraoStateChange(); };
    onCreate = [this](form::Form&) { FormCreate(); };
    onClose = [this](form::Form&, form::CloseAction& a) { FormClose(a); };
}

// dtsPadrao is a member and outlives this body, so a state change raised during the rest of the
// destruction would call into a window already partly gone. Clearing the handler prevents that.
TfrmPadrao::~TfrmPadrao() { dtsPadrao.onStateChange = nullptr; }

// The button starts disabled, because no record set state is known yet; dtsPadraoStateChange
// enables the maintenance buttons later.
Button* TfrmPadrao::toolButton(const QString& name, const QString& hint) {
    auto* b = add<Button>(panMenu, name);
    b->setHint(hint);
    b->setEnabled(false);
    return b;
}

void TfrmPadrao::finishToolbar() {
    // Created only now because a parent keeps its children in order of creation: these three thus
    // follow the derived window's own buttons in panMenu.
    sbtImprimir = toolButton("sbtImprimir", "Imprimir");
    sbtAjuda = toolButton("sbtAjuda", "Ajuda");
    sbtFechar = toolButton("sbtFechar", "Fechar");
    // These buttons do not depend on the record set's state and are absent from commandPairs, so
    // the state handler would not switch them on.
    sbtImprimir->setEnabled(true);
    sbtAjuda->setEnabled(true);
    sbtFechar->setEnabled(true);

    // Each handler keeps its own copy of `run`, since the parameter is gone once this call
    // returns. `m` is null for a command without a menu item.
    auto wire = [](Button* b, MenuItem* m, std::function<void()> run) {
        b->onClick = [run](Control&) { run(); };
        if (m) m->onClick = [run](Control&) { run(); };
    };
    wire(sbtIncluir, mnuIncluir, [this] { sbtIncluirClick(); });
    wire(sbtAlterar, mnuAlterar, [this] { sbtAlterarClick(); });
    wire(sbtExcluir, mnuExcluir, [this] { sbtExcluirClick(); });
    wire(sbtProcurar, mnuProcurar, [this] { sbtProcurarClick(); });
    wire(sbtVerificar, mnuVerificar, [this] { sbtVerificarClick(); });
    wire(sbtOrdenar, mnuOrdenar, [this] { sbtOrdenarClick(); });
    wire(sbtCancelar, mnuCancelar, [this] { sbtCancelarClick(); });
    wire(sbtConfirmar, mnuConfirmar, [this] { sbtConfirmarClick(); });
    wire(sbtImprimir, nullptr, [this] { sbtImprimirClick(); });
    wire(sbtFechar, nullptr, [this] { close(); });
    // Brings the items in line with their buttons, which toolButton created disabled.
    for (MenuItem* m :
         {mnuIncluir, mnuAlterar, mnuExcluir, mnuProcurar, mnuVerificar, mnuOrdenar, mnuCancelar, mnuConfirmar})
        m->setEnabled(false);
}

void TfrmPadrao::FormCreate() {}

void TfrmPadrao::FormClose(form::CloseAction& action) { action = form::CloseAction::Free; }

// Cancel and confirm are on only in Edit or Insert, the other commands only in Browse, so a state
// outside these three turns all eight off. A list without rows in Browse, for example, offers
// Incluir and Verificar, but not Alterar, Excluir or Procurar, which need a row.
void TfrmPadrao::dtsPadraoStateChange() {
    RecordSet* rs = mainRecordSet();
    const auto st = dtsPadrao.state();
    const bool browse = st == RecordSet::State::Browse;
    const bool editing = st == RecordSet::State::Edit || st == RecordSet::State::Insert;
    const bool rows = rs && rs->recordCount() > 0;
    mnuCancelar->setEnabled(editing);
    mnuConfirmar->setEnabled(editing);
    mnuIncluir->setEnabled(browse);
    mnuAlterar->setEnabled(browse && rows);
    mnuExcluir->setEnabled(browse && rows);
    mnuProcurar->setEnabled(browse && rows);
    mnuVerificar->setEnabled(browse);
    // Sorting is off by default. An override that offers it must enable both item and button after
    // this base step, since the copy below has already run by then.
    mnuOrdenar->setEnabled(false);
    for (auto [b, m] : commandPairs()) b->setEnabled(m->enabled());
}

void TfrmPadrao::sbtIncluirClick() {
    if (RecordSet* rs = mainRecordSet()) rs->append();
}

void TfrmPadrao::sbtAlterarClick() {
    if (RecordSet* rs = mainRecordSet()) rs->edit();
}

void TfrmPadrao::sbtExcluirClick() {
    // An empty list has no current row to delete, so the call is dropped.
    if (RecordSet* rs = mainRecordSet(); rs && !rs->isEmpty()) rs->remove();
}

void TfrmPadrao::sbtCancelarClick() {
    // Outside an edit there is nothing to undo, and the call is ignored; sbtConfirmarClick holds
    // to the same rule.
    if (RecordSet* rs = mainRecordSet(); rs && rs->editing()) rs->cancel();
}

void TfrmPadrao::sbtConfirmarClick() {
    if (RecordSet* rs = mainRecordSet(); rs && rs->editing()) rs->post();
}

// The find dialog over the list; the main record set stands on the row found.
void TfrmPadrao::sbtProcurarClick() {
    if (RecordSet* rs = mainRecordSet()) Procura(*rs);
}

}  // namespace ctb::base
