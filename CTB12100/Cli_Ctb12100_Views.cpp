// Page switching and the enabling of commands by page, batch status and editing state.
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"

namespace ctb {

using form::Control;
using State = RecordSet::State;

void TfrmCapaLote::wireViewEvents() {
    dtsCapaLote.onStateChange = [this](DataSource&) { dtsCapaLoteStateChange(); };
    pgcPadrao->onChange = [this](Control&) { pgcPadraoChange(); };
    dbnPadrao->onNavClick = [this](form::Navigator&, form::Navigator::Btn) { dbnPadraoClick(); };
    dbgPadrao->onCellClick = [this](form::Grid&, const form::Column&) { dbgPadraoCellClick(); };
    dbgPadrao->onKeyPress = [this](Control&, QChar& ch) { dbgPadraoKeyPress(ch); };
    dbgPadrao->onColEnter = [this](form::Grid&) { dbgPadraoColEnter(); };
    // A menu item does nothing for the page already shown or for a disabled one; after a
    // successful switch it runs the same pgcPadraoChange as a click on the tab.
    auto pageItem = [this](form::MenuItem* item, form::TabSheet* page) {
        item->onClick = [this, page](Control&) {
            if (onPage(page) || !page->isEnabled()) return;
            pgcPadrao->setActivePage(page);
            // The focused control's exit may have kept the page from changing.
            if (onPage(page)) pgcPadraoChange();
        };
    };
    pageItem(mnuFolhaDados, tshFolhaDados);
    pageItem(mnuFormulario, tshFormulario);
    pageItem(mnuLancamentos, tshLancLote);
    sbtFiltro->onClick = [this](Control&) { sbtFiltroClick(); };
    // The button's state decides here too, so the item cannot open a filter while the button is
    // off.
    mnuFiltro->onClick = [this](Control&) {
        if (sbtFiltro->isEnabled()) sbtFiltroClick();
    };
    Grid11->onClick = [this](Control&) {
        if (dbgLancLoteEdit->enabled()) dbgLancLoteEdit->setFocus();
    };
    Grid21->onClick = [this](Control&) {
        if (dbgLancCusto->enabled()) dbgLancCusto->setFocus();
    };
    wireOverviewEvents();
}

// Copies the buttons' state to the menu items, so it must run after the buttons are set.
// dtsPadraoStateChange goes the other way: there the items are decided first and the buttons
// follow.
void TfrmCapaLote::followMenus() {
    for (auto [b, m] : commandPairs()) m->setEnabled(b->enabled());
}

// Works out the enabling for the page now shown, loading its rows where needed. Later blocks
// overwrite earlier ones: the general state from Hab_Des is narrowed by the page rules after it,
// so moving a block changes the result.
void TfrmCapaLote::pgcPadraoChange() {
    repaint();
    edtNDoc->setText(QString());
    const bool header = onPage(tshFolhaDados), overview = onPage(tshFormulario), entry = onPage(tshLancLote);
    const QString id = currentIdLote();

    sbtConferencia->setEnabled(header && capaBrowse() && id != u"L" && capaRows());
    mnuConferencia->setEnabled(sbtConferencia->enabled());
    sbtLiberacao->setEnabled(id == u"C" && header && capaBrowse() && noErrors());
    mnuLiberacao->setEnabled(sbtLiberacao->enabled());

    // From the header page the entry page is closed; the user gets to it through the overview.
    tshLancLote->setEnabled(!header);
    mnuLancamentos->setEnabled(tshLancLote->enabled());
    mnuFolhaDados->setChecked(header);
    mnuFormulario->setChecked(overview);
    mnuLancamentos->setChecked(entry);

    if (header) {
        // A header still being edited is posted on arrival at this page. That can change the row,
        // so the status is read again below instead of using the one taken at the top.
        if (cdsCapaLote.editing()) cdsCapaLote.post();
        dbgPadraoCellClick();
        mnuFiltro->setEnabled(true);
        sbtFiltro->setEnabled(true);
        const QString now = currentIdLote();
        // Replaces the wider rule above: conference needs status D or C, release needs C without
        // errors, and reversal needs L. Any other status leaves all three off.
        sbtConferencia->setEnabled((now == u"D" || now == u"C") && capaBrowse() && capaRows());
        sbtLiberacao->setEnabled(now == u"C" && capaBrowse() && noErrors());
        sbtReverLote->setEnabled(now == u"L");
        mnuConferencia->setEnabled(sbtConferencia->enabled());
        mnuLiberacao->setEnabled(sbtLiberacao->enabled());
        mnuReversao->setEnabled(sbtReverLote->enabled());
    }
    // The reload is skipped when the overview already stands on the current entry, which keeps the
    // user's filter. boGetDelPartida forces it once and is cleared here.
    if (overview && capaDaEmpresa() && (boGetDelPartida || !overviewOnCurrentEntry())) {
        boGetDelPartida = false;
        resetEntryFilter();
        // The entry list is not touched by the reload, so its number can put the overview back on
        // the entry the user was working on.
        const QString entryNr = currentText(cdsLancLote, u"NRLANCLOTE");
        GetLancLoteVisual(false, QString());
        if (!entryNr.isEmpty())
            cdsLancLoteVisual.locate(QStringLiteral("NRLANCLOTE"), Value(entryNr), {.caseInsensitive = true});
    }
    if (entry) loadEntryPage();

    // Has to follow the loads, because on the entry page it looks at whether the entry list has
    // rows. On the overview it receives false, which turns include, change and delete off.
    Hab_Des(!overview);

    if (entry) {
        // Date and document number are taken from the overview's current row; they are cleared
        // first so that an empty list does not show those of an earlier entry.
        depLancLote->setDate(QDate());
        edtNDoc->setText(QString());
        if (cdsLancLoteVisual.active() && !cdsLancLoteVisual.isEmpty() && !cdsLancLote.isEmpty()) {
            depLancLote->setDate(cdsLancLoteVisual.field(u"DTLANCLOTE").asDate());
            edtNDoc->setText(cdsLancLoteVisual.field(u"NRDOCULOTE").asString());
        }
    } else if (cdsLancLote.active()) {
        // Lifts the entry list's filter on leaving its page, so the other pages meet all the rows
        // it holds.
        cdsLancLote.setFiltered(false);
    }

    const bool overviewRows = cdsLancLoteVisual.active() && !cdsLancLoteVisual.isEmpty();
    // Overrides what Hab_Des set for the search: on for the header page, on for the overview if it
    // has rows, off for the entry page.
    sbtProcurar->setEnabled(header || (overview && overviewRows));
    sbtVerificar->setEnabled(header);
    mnuProcurar->setEnabled(sbtProcurar->enabled());
    mnuVerificar->setEnabled(sbtVerificar->enabled());

    if (header || overview) {
        if (!capaRows() && !overviewRows) {
            for (Control* c : std::initializer_list<Control*>{mnuFiltro, sbtFiltro, sbtVerificar, mnuVerificar})
                c->setEnabled(false);
        } else {
            mnuFiltro->setEnabled(true);
            sbtFiltro->setEnabled(true);
        }
    } else {
        for (Control* c : std::initializer_list<Control*>{mnuFiltro, sbtFiltro, sbtVerificar, mnuVerificar})
            c->setEnabled(false);
        sbtReverLote->setEnabled(currentIdLote() == u"L");
        mnuReversao->setEnabled(sbtReverLote->enabled());
    }

    sbtOrdena->setEnabled(overview);
    mnuOrdena->setEnabled(sbtOrdena->enabled());

    if (entry) {
        for (Control* c : std::initializer_list<Control*>{sbtConferencia, mnuConferencia, sbtLiberacao, mnuLiberacao,
                                                          sbtReverLote, mnuReversao})
            c->setEnabled(false);
    }
    // Reversal and verification are header commands, so whatever the blocks above decided, they
    // end up off on the other two pages.
    if (!header) {
        for (Control* c : std::initializer_list<Control*>{mnuReversao, sbtReverLote, sbtVerificar, mnuVerificar})
            c->setEnabled(false);
    }
    // The entry filter is opened from the overview, also when a filter left it without rows:
    // it must be possible to widen it again.
    if (overview) {
        sbtFiltro->setEnabled(capaRows());
        mnuFiltro->setEnabled(sbtFiltro->enabled());
    } else if (!header) {
        sbtFiltro->setEnabled(false);
        mnuFiltro->setEnabled(false);
    }
    habImportar();
}

// True is the resting state, with include, change and delete on and confirm and cancel off; false
// is the reverse. Status L, a released batch, keeps change and delete off either way. For example,
// true with status L leaves include on at the header page but off at the entry page.
void TfrmCapaLote::Hab_Des(bool b) {
    const QString id = currentIdLote();
    const bool entry = onPage(tshLancLote);
    sbtCancelar->setEnabled(!b);
    sbtConfirmar->setEnabled(!b);
    sbtIncluir->setEnabled(b);
    if (entry && (!cdsLancLote.active() || cdsLancLote.isEmpty())) {
        sbtAlterar->setEnabled(false);
        sbtExcluir->setEnabled(false);
    } else {
        sbtAlterar->setEnabled(b && id != u"L");
        sbtExcluir->setEnabled(b && id != u"L");
    }
    if (!entry) {
        sbtProcurar->setEnabled(b);
        sbtVerificar->setEnabled(b);
    } else if (id == u"L") {
        sbtIncluir->setEnabled(false);
    }
    sbtOrdenar->setEnabled(b);
    if (id == u"L") sbtAlterar->setEnabled(false);
    followMenus();
    // Comes after followMenus and so names the menu items as well: a false argument has just
    // turned confirm and cancel on, and the overview has nothing to confirm.
    if (onPage(tshFormulario)) {
        for (Control* c : std::initializer_list<Control*>{sbtCancelar, sbtConfirmar, mnuCancelar, mnuConfirmar})
            c->setEnabled(false);
    }
}

// Sets the commands and page tabs from the editing state. The menu items are decided first and the
// loop below copies them to the buttons, so a new rule for an item belongs before that loop.
void TfrmCapaLote::dtsPadraoStateChange() {
    const State st = dtsPadrao.state();
    const bool editing = st == State::Edit || st == State::Insert;
    const bool browse = st == State::Browse;
    const bool empty = !cdsCapaLote.active() || cdsCapaLote.isEmpty();
    const QString id = currentIdLote();

    mnuCancelar->setEnabled(editing);
    mnuConfirmar->setEnabled(editing);
    mnuIncluir->setEnabled(browse);
    mnuAlterar->setEnabled(browse && id != u"L");
    mnuExcluir->setEnabled(browse && id != u"L");
    mnuProcurar->setEnabled(browse && !onPage(tshLancLote));
    mnuVerificar->setEnabled(browse);
    // The header list is never a table of the database.
    mnuOrdenar->setEnabled(false);
    for (auto [b, m] : {std::pair{sbtCancelar, mnuCancelar},
                        {sbtConfirmar, mnuConfirmar},
                        {sbtIncluir, mnuIncluir},
                        {sbtAlterar, mnuAlterar},
                        {sbtExcluir, mnuExcluir},
                        {sbtProcurar, mnuProcurar},
                        {sbtVerificar, mnuVerificar},
                        {sbtOrdenar, mnuOrdenar}})
        b->setEnabled(m->enabled());

    dbnPadrao->setEnabled(browse);

    tshFormulario->setEnabled(!editing);
    // The entry page stays enabled while it is the one shown, even during editing; otherwise it
    // needs a resting state and a page other than the header.
    tshLancLote->setEnabled(onPage(tshLancLote) || (!editing && !onPage(tshFolhaDados)));
    // An entry being edited holds the user away from the header page until it is confirmed or
    // cancelled.
    tshFolhaDados->setEnabled(!(editing && onPage(tshLancLote)));
    mnuFormulario->setEnabled(tshFormulario->enabled());
    mnuLancamentos->setEnabled(tshLancLote->enabled());
    mnuFolhaDados->setEnabled(tshFolhaDados->enabled());

    // The company cannot change while a header is open.
    SetChildEnabled(*PanContaContabil1, !editing);

    dbgPadrao->editing = !empty;

    // With no header loaded the base's rules run over the ones above, and then both the header and
    // the overview pages are closed, so this block has to stay last.
    if (browse && empty) {
        base::TfrmPadrao::dtsPadraoStateChange();
        tshFolhaDados->setEnabled(false);
        tshFormulario->setEnabled(false);
        mnuFolhaDados->setEnabled(false);
        mnuFormulario->setEnabled(false);
    }
}

// While a header is being edited or inserted, filter, conference and release are off, since they
// would work on a row not yet saved.
void TfrmCapaLote::dtsCapaLoteStateChange() {
    const State st = cdsCapaLote.state();
    const bool editing = st == State::Edit || st == State::Insert;
    const bool header = onPage(tshFolhaDados);
    const QString id = currentIdLote();
    mnuFiltro->setEnabled(!editing);
    sbtFiltro->setEnabled(mnuFiltro->enabled());
    mnuConferencia->setEnabled(capaRows() && !editing && id != u"L" && header);
    sbtConferencia->setEnabled(mnuConferencia->enabled());
    mnuLiberacao->setEnabled(id == u"C" && header && st == State::Browse && noErrors());
    sbtLiberacao->setEnabled(mnuLiberacao->enabled());
    mnuReversao->setEnabled(capaRows() && header);
    sbtReverLote->setEnabled(false);
    if (onPage(tshLancLote)) {
        mnuFiltro->setEnabled(false);
        sbtFiltro->setEnabled(false);
        sbtVerificar->setEnabled(false);
    }
}

// Acts just when the header list is closed or empty: there is then no batch to check, release or
// reverse.
void TfrmCapaLote::dbgPadraoCellClick() {
    if (cdsCapaLote.active() && !cdsCapaLote.isEmpty()) return;
    for (Control* c : std::initializer_list<Control*>{sbtConferencia, sbtLiberacao, sbtReverLote, mnuConferencia,
                                                      mnuLiberacao, mnuReversao})
        c->setEnabled(false);
}

// These three columns take typing while a new header is being inserted and at no other time;
// clearing the character drops the keystroke.
void TfrmCapaLote::dbgPadraoKeyPress(QChar& ch) {
    if (cdsCapaLote.state() == State::Insert) return;
    const QString field = dbgPadrao->selectedField();
    if (field == u"CDLOTE" || field == u"IDLOTE" || field == u"QTERROLOTE") ch = QChar();
}

// Sets the grid's editing flag again on each column change, overriding the value
// dtsPadraoStateChange gave it.
void TfrmCapaLote::dbgPadraoColEnter() { dbgPadrao->editing = dbgPadrao->selectedField() != u"IDTPMOVLOTE"; }

// Each of the two list pages has its own filter dialog, opened after the company check; on the
// entry page the click does nothing.
void TfrmCapaLote::sbtFiltroClick() {
    if (onPage(tshFolhaDados)) {
        requireCapaDaEmpresa();
        CriaFiltroCapa();
    } else if (onPage(tshFormulario)) {
        requireCapaDaEmpresa();
        CriaFiltro();
    }
}

}  // namespace ctb
