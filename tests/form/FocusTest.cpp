/*
 * Checks how the focus moves between controls, containers, tab pages and dialogs, and which
 * handlers run on the way. Most tests move the focus or click, then compare the logged events and
 * the control that ends up focused. A move runs the exits before the enters, and an exit handler
 * can stop it by throwing Abandon or by setting the focus itself. The later tests cover page
 * changes and menu shortcuts, where the focused control receives the key first.
 */
#include <QStringList>
#include "Fixture.h"
#include "platform/form/UserInput.h"

namespace ctb::form::testing {
namespace {

// Two panels, one with a group box inside, and a loose edit; every control and container logs
// its enter and exit.
class FocusForm : public WithBackend {
protected:
    FocusForm() {
        panA = f.add<Control>(nullptr, Kind::Panel, "panA");
        edtA1 = f.add<Edit>(panA, "edtA1");
        edtA2 = f.add<Edit>(panA, "edtA2");
        panB = f.add<Control>(nullptr, Kind::Panel, "panB");
        grbB = f.add<Control>(panB, Kind::GroupBox, "grbB");
        edtB1 = f.add<Edit>(grbB, "edtB1");
        edtC = f.add<Edit>(nullptr, "edtC");
        // The handlers log the control passed to them, not the loop variable, so they capture
        // nothing but the fixture. A test that replaces one of them must do its own logging.
        for (Control* c : f.allControls()) {
            c->onEnter = [this](Control& c) { log << "enter " + c.name(); };
            c->onExit = [this](Control& c) { log << "exit " + c.name(); };
        }
        f.show();
        // Showing the form focuses its first control and runs its enters; they are dropped so that
        // each test starts with an empty log.
        log.clear();
    }
    // The tables are built before any form exists, so they name controls by text and look them up
    // here.
    Control* by(const QString& name) { return f.find(name); }
    Form f{"TfrmFoco"};
    Control *panA, *panB, *grbB;
    Edit *edtA1, *edtA2, *edtB1, *edtC;
    QStringList log;
};

// Events are the expected log entries in order, joined with ", ".
struct Move {
    const char* from;
    const char* to;
    const char* events;
};

// Takes its parameters from WithParamInterface because FocusForm already derives from the gtest
// Test class; TestWithParam would bring in a second one.
class FocusMoves : public FocusForm, public ::testing::WithParamInterface<Move> {};

TEST_P(FocusMoves, ExitsInnermostFirstThenEntersOutermostFirst) {
    by(GetParam().from)->setFocus();
    // The move to the starting control was only preparation, so its events are dropped.
    log.clear();
    by(GetParam().to)->setFocus();
    // Containers common to both ends log nothing: from edtA1 to edtA2 the focus stays inside panA.
    // From edtB1 to edtC, grbB and panB are both left and no container is entered.
    EXPECT_EQ(log.join(", ").toStdString(), GetParam().events);
    EXPECT_EQ(f.focusedControl(), by(GetParam().to));
}

INSTANTIATE_TEST_SUITE_P(
    Containers, FocusMoves,
    ::testing::Values(Move{"edtA1", "edtA2", "exit edtA1, enter edtA2"},
                      Move{"edtA1", "edtB1", "exit edtA1, exit panA, enter panB, enter grbB, enter edtB1"},
                      Move{"edtB1", "edtA1", "exit edtB1, exit grbB, exit panB, enter panA, enter edtA1"},
                      Move{"edtB1", "edtC", "exit edtB1, exit grbB, exit panB, enter edtC"},
                      Move{"edtC", "edtB1", "exit edtC, enter panB, enter grbB, enter edtB1"}));

TEST_F(FocusForm, ShowingFocusesTheFirstControlWithItsContainer) {
    Form g("TfrmOutro");
    auto* pan = g.add<Control>(nullptr, Kind::Panel, "pan");
    // The label comes before the edit in the panel but cannot take the focus, so showing the form
    // passes over it.
    auto* lbl = g.add<Control>(pan, Kind::Label, "lbl");
    auto* edt = g.add<Edit>(pan, "edt");
    QStringList seen;
    pan->onEnter = [&](Control&) { seen << "pan"; };
    edt->onEnter = [&](Control&) { seen << "edt"; };
    g.show();
    EXPECT_EQ(g.focusedControl(), edt);
    EXPECT_EQ(seen, QStringList({"pan", "edt"}));
    EXPECT_FALSE(lbl->canFocus());
    g.close();
}

TEST_F(FocusForm, ExitPuttingTheFocusBackKeepsIt) {
    // The focus is still on edtA1 while its exit runs, so setting it there again logs no enter.
    // The move to edtB1 is dropped before panA's exit is reached.
    edtA1->onExit = [this](Control& c) {
        log << "exit " + c.name();
        edtA1->setFocus();
    };
    edtB1->setFocus();
    EXPECT_EQ(f.focusedControl(), edtA1);
    EXPECT_EQ(log, QStringList({"exit edtA1"}));
}

TEST_F(FocusForm, ExitMovingTheFocusElsewhereWins) {
    // The move made inside the handler completes, including edtA2's enter, and the outer move to
    // edtB1 is given up. The exit of edtA1 is not run a second time by the inner move.
    edtA1->onExit = [this](Control& c) {
        log << "exit " + c.name();
        edtA2->setFocus();
    };
    edtB1->setFocus();
    EXPECT_EQ(f.focusedControl(), edtA2);
    EXPECT_EQ(log, QStringList({"exit edtA1", "enter edtA2"}));
}

TEST_F(FocusForm, ContainerExitPuttingTheFocusBackStopsTheMove) {
    // By now edtA1 has already run its exit. The focus goes back inside panA, and since panA was
    // never fully left, no enter is logged for it.
    panA->onExit = [this](Control& c) {
        log << "exit " + c.name();
        edtA2->setFocus();
    };
    edtB1->setFocus();
    EXPECT_EQ(f.focusedControl(), edtA2);
    EXPECT_EQ(log, QStringList({"exit edtA1", "exit panA", "enter edtA2"}));
}

TEST_F(FocusForm, ExceptionFromAnExitKeepsTheFocusAndPassesOn) {
    // This handler replaces the logging one, and panA's exit is never reached, so the log stays
    // empty.
    edtA1->onExit = [](Control&) { refuse("Campo inválido."); };
    EXPECT_THROW(edtB1->setFocus(), Abandon);
    EXPECT_EQ(f.focusedControl(), edtA1);
    EXPECT_TRUE(log.isEmpty());
    // As a user's action the abandon ends silently, after its message.
    EXPECT_EQ(user::focus(*edtB1), user::Outcome::Abandoned);
    EXPECT_EQ(f.focusedControl(), edtA1);
    // One message from each attempt: the direct setFocus and the user's action.
    ASSERT_EQ(backend.messages.size(), 2u);
    EXPECT_EQ(backend.messages.back().text, "Campo inválido.");
}

TEST_F(FocusForm, ModalDialogFromAnExitReturnsIntoTheHandler) {
    Form dialog("TfrmFiltro");
    auto* edtFiltro = dialog.add<Edit>(nullptr, "edtFiltro");
    auto* sbtCancel = dialog.add<Button>(nullptr, "sbtCancel");
    sbtCancel->onClick = [&](Control&) { dialog.close(); };
    bool after = false;
    // The handler stays suspended inside showModal until the dialog is closed, then decides by its
    // result whether the focus may go on.
    edtA1->onExit = [&](Control&) {
        dialog.showModal();
        after = true;
        if (dialog.modalResult != 1) edtA1->setFocus();
    };
    // The backend runs this in place of an event loop. It has to close the dialog before it
    // returns, here through the cancel button; meanwhile the dialog is the top modal form with its
    // first edit focused.
    backend.modalLoop = [&](Form& shown) {
        EXPECT_EQ(&shown, &dialog);
        EXPECT_EQ(app().topModal(), &dialog);
        EXPECT_EQ(dialog.focusedControl(), edtFiltro);
        user::typeText(*edtFiltro, "abc");
        user::click(*sbtCancel);
    };
    // Done means that the action ended without an abandon, not that the focus arrived: the handler
    // put it back on edtA1.
    EXPECT_EQ(user::focus(*edtB1), user::Outcome::Done);
    EXPECT_TRUE(after);
    EXPECT_TRUE(dialog.closed());
    // Closing without choosing a result leaves 2. The exit handler lets the move pass only on 1.
    EXPECT_EQ(dialog.modalResult, 2);
    EXPECT_EQ(app().topModal(), nullptr);
    EXPECT_EQ(f.focusedControl(), edtA1);
    EXPECT_EQ(edtFiltro->text(), "abc");
}

TEST_F(FocusForm, TabFollowsTheTabOrderAndSkipsWhatCannotTakeFocus) {
    edtA2->setEnabled(false);
    // Hiding the panel takes edtB1 out of the order as well, though the edit's own state is
    // untouched. With edtA2 disabled, edtC is next after edtA1.
    panB->setVisible(false);
    edtA1->setFocus();
    user::leave(f);
    EXPECT_EQ(f.focusedControl(), edtC);
    edtC->setTabStop(false);
    user::leave(f);  // from edtC round to the first
    EXPECT_EQ(f.focusedControl(), edtA1);
    f.setTabOrder({edtC, edtA1});
    edtC->setTabStop(true);
    user::leave(f);
    EXPECT_EQ(f.focusedControl(), edtC);
}

// Controls the user cannot put the focus on, by what stands in the way.
struct Unreachable {
    // Also used as the test's name, once its spaces are replaced.
    const char* why;
    // Adds the control, with any parents it needs, to a form not yet shown and returns the one to
    // try.
    std::function<Control*(Form&)> make;
};

// Builds on WithBackend rather than FocusForm because each case adds its own control to a fresh
// form.
class CannotFocus : public WithBackend, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(CannotFocus, KeepsTheFocusWhereItIs) {
    Form f("TfrmFoco");
    auto* first = f.add<Edit>(nullptr, "edtPrimeiro");
    bool exited = false;
    first->onExit = [&](Control&) { exited = true; };
    // Added after edtPrimeiro, so that edit is first in line for the focus when the form is shown.
    Control* target = GetParam().make(f);
    f.show();
    ASSERT_EQ(f.focusedControl(), first);
    // The request is ignored without an exception, and the refusal comes before any exit runs.
    target->setFocus();
    EXPECT_EQ(f.focusedControl(), first);
    EXPECT_FALSE(exited);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, CannotFocus,
    ::testing::Values(Unreachable{"disabled",
                                  [](Form& f) {
                                      auto* e = f.add<Edit>(nullptr, "e");
                                      e->setEnabled(false);
                                      return e;
                                  }},
                      Unreachable{"hidden",
                                  [](Form& f) {
                                      auto* e = f.add<Edit>(nullptr, "e");
                                      e->setVisible(false);
                                      return e;
                                  }},
                      Unreachable{"disabled panel",
                                  [](Form& f) {
                                      auto* p = f.add<Control>(nullptr, Kind::Panel, "p");
                                      p->setEnabled(false);
                                      // The edit itself is enabled; its parent's state is what
                                      // stops it.
                                      return f.add<Edit>(p, "e");
                                  }},
                      Unreachable{"page not active",
                                  [](Form& f) {
                                      auto* pc = f.add<PageControl>(nullptr, "pgc");
                                      // The first page added is the active one, so the edit on the
                                      // second page is out of reach.
                                      f.addPage(pc, "tsh1", "Um");
                                      return f.add<Edit>(f.addPage(pc, "tsh2", "Dois"), "e");
                                  }},
                      Unreachable{"toolbar button", [](Form& f) { return f.add<Button>(nullptr, "sbtIncluir"); }},
                      Unreachable{"search button",
                                  [](Form& f) { return f.add<Control>(nullptr, Kind::SearchButton, "btnEmpresa"); }}),
    [](const auto& info) {
        // gtest does not accept spaces in test names, so "page not active" becomes
        // "page_not_active".
        std::string s = info.param.why;
        for (char& c : s)
            if (c == ' ') c = '_';
        return s;
    });

TEST_F(FocusForm, ToolbarButtonClickRunsNoExit) {
    // The two buttons are created alike except for their names, yet sbtConfirmar leaves the focus
    // alone and btnOk takes it.
    auto* sbt = f.add<Button>(nullptr, "sbtConfirmar");
    auto* btn = f.add<Button>(nullptr, "btnOk");
    int clicks = 0;
    // Both buttons share one counter. It reaches 1 with the toolbar button, stays there when the
    // exit is refused, reaches 2 once btnOk may take the focus, and stays at 2 for the disabled
    // click.
    sbt->onClick = btn->onClick = [&](Control&) { ++clicks; };
    edtA1->setFocus();
    log.clear();
    EXPECT_EQ(user::click(*sbt), user::Outcome::Done);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(f.focusedControl(), edtA1);
    // An ordinary button takes the focus, and a refused exit stops its click.
    edtA1->onExit = [](Control&) { refuse("Não."); };
    EXPECT_EQ(user::click(*btn), user::Outcome::Abandoned);
    EXPECT_EQ(clicks, 1);
    edtA1->onExit = nullptr;
    EXPECT_EQ(user::click(*btn), user::Outcome::Done);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(f.focusedControl(), btn);
    sbt->setEnabled(false);
    EXPECT_EQ(user::click(*sbt), user::Outcome::Disabled);
    EXPECT_EQ(clicks, 2);
}

class Pages : public WithBackend {
protected:
    Pages() {
        // Added first, so this edit holds the focus when the form is shown, outside the page
        // control.
        edt = f.add<Edit>(nullptr, "edtCampo");
        pgc = f.add<PageControl>(nullptr, "pgcPadrao");
        tsh1 = f.addPage(pgc, "tshUm", "Um");
        tsh2 = f.addPage(pgc, "tshDois", "Dois");
        edtNaPagina = f.add<Edit>(tsh2, "edtNaPagina");
        // The answer goes back through the reference: setting allow to false keeps the current
        // page.
        pgc->onChanging = [this](PageControl&, bool& allow) {
            log << "changing";
            allow = allowChange;
        };
        pgc->onChange = [this](Control&) { log << "change"; };
        // Only the second sheet logs its enter and exit; the edits log nothing, so the log shows
        // page events alone.
        tsh2->onEnter = [this](Control&) { log << "enter tshDois"; };
        tsh2->onExit = [this](Control&) { log << "exit tshDois"; };
        f.show();
    }
    Form f{"TfrmPaginas"};
    Edit *edt, *edtNaPagina;
    PageControl* pgc;
    TabSheet *tsh1, *tsh2;
    bool allowChange = true;
    QStringList log;
};

TEST_F(Pages, TabClickTakesTheFocusAsksAndSwitches) {
    // Clicking a sheet means clicking its tab. The focus goes to the page control, not into the
    // sheet, so no enter is logged for tshDois.
    EXPECT_EQ(user::click(*tsh2), user::Outcome::Done);
    EXPECT_EQ(pgc->activePage(), tsh2);
    EXPECT_EQ(f.focusedControl(), pgc);
    EXPECT_EQ(log, QStringList({"changing", "change"}));
    // Focus into the page runs the sheet's enter; leaving it, its exit.
    log.clear();
    edtNaPagina->setFocus();
    edt->setFocus();
    EXPECT_EQ(log, QStringList({"enter tshDois", "exit tshDois"}));
}

TEST_F(Pages, RefusedExitOrChangingKeepsThePage) {
    // The page control must get the focus before it asks about the change. A refused exit
    // therefore ends the click with not even "changing" logged.
    edt->onExit = [](Control&) { refuse("Campo obrigatório."); };
    EXPECT_EQ(user::click(*tsh2), user::Outcome::Abandoned);
    EXPECT_EQ(pgc->activePage(), tsh1);
    EXPECT_TRUE(log.isEmpty());
    edt->onExit = nullptr;
    // Now the exit passes and the question is asked, but the refusal leaves the page as it was and
    // no "change" follows.
    allowChange = false;
    user::click(*tsh2);
    EXPECT_EQ(pgc->activePage(), tsh1);
    EXPECT_EQ(log, QStringList({"changing"}));
}

TEST_F(Pages, CodeSwitchFiresNoChangeAndDisabledTabsAreIgnored) {
    // Switching from code asks nothing and reports nothing, unlike a click on the tab. The edit on
    // the new page can take the focus at once.
    pgc->setActivePage(tsh2);
    EXPECT_EQ(pgc->activePage(), tsh2);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(edtNaPagina->canFocus());
    tsh1->setEnabled(false);
    EXPECT_EQ(user::click(*tsh1), user::Outcome::Disabled);
    EXPECT_EQ(pgc->activePage(), tsh2);
}

TEST_F(Pages, SwitchingAwayFromTheFocusedPageMovesTheFocusOffIt) {
    pgc->setActivePage(tsh2);
    edtNaPagina->setFocus();
    log.clear();
    // The focused edit goes out of sight with its page, so the focus falls back to the page
    // control. The sheet's exit runs, but neither changing nor change does.
    pgc->setActivePage(tsh1);
    EXPECT_EQ(pgc->activePage(), tsh1);
    EXPECT_EQ(f.focusedControl(), pgc);
    EXPECT_EQ(log, QStringList({"exit tshDois"}));
    EXPECT_FALSE(edtNaPagina->isShowing());
}

TEST_F(Pages, MenuShortcutsReachEnabledItemsUnlessTheKeyIsSwallowed) {
    auto* mnu = f.add<Control>(nullptr, Kind::Menu, "mnuPrincipal");
    auto* novo = f.add<MenuItem>(mnu, "mnuNovo", "&Novo", "Ctrl+N");
    auto* outro = f.add<MenuItem>(mnu, "mnuOutro", "&Outro", "Ctrl+O");
    int novos = 0, outros = 0;
    novo->onClick = [&](Control&) { ++novos; };
    outro->onClick = [&](Control&) { ++outros; };
    // A disabled item ignores its shortcut as well as clicks, so outros stays at 0.
    outro->setEnabled(false);
    KeyPress ctrlN, ctrlO;
    ASSERT_TRUE(parseKey(u"Ctrl+N", ctrlN));
    ASSERT_TRUE(parseKey(u"Ctrl+O", ctrlO));
    user::pressKey(*edt, ctrlN);
    user::pressKey(*edt, ctrlO);
    EXPECT_EQ(novos, 1);
    EXPECT_EQ(outros, 0);
    EXPECT_EQ(user::click(*outro), user::Outcome::Disabled);
    // Hiding the menu hides its items from the user too: a click on the enabled item reports
    // Hidden.
    mnu->setVisible(false);
    EXPECT_EQ(user::click(*novo), user::Outcome::Hidden);
    mnu->setVisible(true);
    // Setting the key to 0 in key down uses it up before the menu sees it. The menu is visible
    // again by now, so the count staying at 1 is due to this handler.
    edt->onKeyDown = [](Control&, int& key, Modifiers m) {
        if (m.ctrl && key == 'N') key = 0;
    };
    user::pressKey(*edt, ctrlN);
    EXPECT_EQ(novos, 1);
}

// Menus write Insert and Delete as "Ins" and "Del"; the keys reach them under either name,
// from an edit and from a page control that holds the focus after a page change.
TEST_F(Pages, ShortcutsNamedShortAreTheirKeys) {
    auto* mnu = f.add<Control>(nullptr, Kind::Menu, "mnuPrincipal");
    auto* incluir = f.add<MenuItem>(mnu, "mnuIncluir", "&Incluir", "Ins");
    auto* excluir = f.add<MenuItem>(mnu, "mnuExcluir", "&Excluir", "Ctrl+Del");
    int incluidos = 0, excluidos = 0;
    incluir->onClick = [&](Control&) { ++incluidos; };
    excluir->onClick = [&](Control&) { ++excluidos; };
    KeyPress ins, ctrlDel, del;
    // The keys are parsed from their long names while the items were given the short ones, so a
    // match shows that both mean the same key.
    ASSERT_TRUE(parseKey(u"Insert", ins));
    ASSERT_TRUE(parseKey(u"Ctrl+Delete", ctrlDel));
    ASSERT_TRUE(parseKey(u"Delete", del));
    user::pressKey(*edt, ins);
    // Delete without Ctrl must not set off "Ctrl+Del"; the modifiers have to match as well.
    user::pressKey(*edt, del);
    EXPECT_EQ(incluidos, 1);
    EXPECT_EQ(excluidos, 0);
    // Leaves the focus on the page control, so the next keys start from there instead of from an
    // edit.
    user::click(*tsh2);
    ASSERT_EQ(f.focusedControl(), pgc);
    user::pressKey(*pgc, ins);
    user::pressKey(*pgc, ctrlDel);
    EXPECT_EQ(incluidos, 2);
    EXPECT_EQ(excluidos, 1);
    // Key names are written in the long form, even though the short one is accepted when read.
    EXPECT_EQ(keyText(key::Insert, {}), "Insert");
}

}  // namespace
}  // namespace ctb::form::testing
