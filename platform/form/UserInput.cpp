/*
 * Plays a user's clicks, keys and typing on the controls of a form, raising the events in the
 * order the handlers expect. Actions aimed at a control first check that it can be reached, then
 * run inside the application's userAction, whose false result is reported as abandoned. Most of
 * them move the focus before they act, so the exit handlers of the control being left run first
 * and can stop the action. Clicks end in clickNow and keys in keyOn, which offers a key to the
 * handler, the menu shortcuts, the default action and finally the text.
 */
#include "UserInput.h"
#include "Application.h"

namespace ctb::form::user {

// Callers cast to Edit on a true result, so a kind may be listed here only if its controls are
// built as Edit or a class derived from it.
bool isEdit(const Control& c) {
    switch (c.kind()) {
    case Kind::Edit:
    case Kind::MaskEdit:
    case Kind::DateEdit:
    case Kind::NumberEdit:
    case Kind::Memo:
        return true;
    default:
        return false;
    }
}

namespace {

// Visible for the user: shown, with menu items counted through their menus.
bool reachable(const Control& c) {
    // Only the visible flags up the parent chain count for menus.
    if (c.kind() == Kind::MenuItem || c.kind() == Kind::Menu) {
        for (const Control* p = &c; p; p = p->parent())
            if (!p->visible()) return false;
        return true;
    }
    // The sheet's own isShowing would demand that its page is active, and then no inactive page
    // could ever be clicked; the page control is asked instead.
    if (c.kind() == Kind::TabSheet) {
        auto& sheet = static_cast<const TabSheet&>(c);
        return sheet.visible() && (!sheet.pageControl() || sheet.pageControl()->isShowing());
    }
    return c.isShowing();
}

// Done means only that userAction returned true: an action that gives up early, say because the
// focus did not arrive, returns normally.
Outcome run(const std::function<void()>& action) {
    return app().userAction(action) ? Outcome::Done : Outcome::Abandoned;
}

// The focus as a user's click or key moves it; false when it did not arrive.
bool take(Control& c) {
    // True here means the caller may go on, not that the control has the focus.
    if (!c.takesFocus()) return true;
    if (c.focused()) return true;
    return c.form()->userFocus(&c);
}

void typeInto(Control& c, const KeyPress& k);

void selectPage(TabSheet& sheet) {
    PageControl* pc = sheet.pageControl();
    if (!pc) return;
    Form* f = sheet.form();
    // The focus goes to the page control before the switch, so the exit handler of a control on
    // the old page can still prevent it.
    if (!f->userFocus(pc)) return;
    if (pc->activePage() == &sheet) return;
    bool allow = true;
    if (pc->onChanging) pc->onChanging(*pc, allow);
    if (!allow) return;
    pc->setActivePage(&sheet);
    if (pc->activePage() != &sheet) return;
    // setActivePage raises no change event, so it is run here, and only once the page has really
    // become active.
    if (pc->onChange) pc->onChange(*pc);
}

void clickNow(Control& c) {
    switch (c.kind()) {
    case Kind::TabSheet:
        selectPage(static_cast<TabSheet&>(c));
        return;
    case Kind::MenuItem:
        if (c.onClick) c.onClick(c);
        return;
    case Kind::CheckBox:
        if (!take(c)) return;
        // setChecked runs the click event itself; calling onClick here as well would run it twice.
        c.setChecked(!c.checked());
        return;
    case Kind::RadioButton:
        if (!take(c)) return;
        // Read after the focus move, whose handlers may have changed the state. A button already
        // checked still gets its click event.
        if (c.checked()) {
            if (c.onClick) c.onClick(c);
        } else {
            c.setChecked(true);
        }
        return;
    case Kind::Grid:
        if (!take(c)) return;
        static_cast<Grid&>(c).userCellClick();
        return;
    default:
        // A toolbar button skips the focus move, so its click runs no exit handler; for other
        // controls a refused focus cancels the click.
        if (c.takesFocus() && !take(c)) return;
        if (c.onClick) c.onClick(c);
        return;
    }
}

// The key's own effect on a control that is not a grid.
void defaultKey(Control& c, const KeyPress& k) {
    Form& f = *c.form();
    // The order of these tests decides who gets the key: a focused button takes Enter before the
    // form's default button does.
    if (k.key == key::Tab && !k.mods.ctrl) {
        f.focusNext(k.mods.shift);
        return;
    }
    // The focused button is the one Enter presses.
    if (c.kind() == Kind::Button && (k.key == key::Enter || k.key == key::Space)) {
        clickNow(c);
        return;
    }
    if (k.key == key::Enter && f.defaultButton && f.defaultButton != &c) {
        clickNow(*f.defaultButton);
        return;
    }
    if (k.key == key::Escape && f.cancelButton) {
        clickNow(*f.cancelButton);
        return;
    }
    if (k.key == key::Delete && isEdit(c) && !k.mods.ctrl) static_cast<Edit&>(c).deleteSelection();
    if (c.kind() == Kind::RadioGroup && (k.key == key::Down || k.key == key::Up)) {
        auto& g = static_cast<RadioGroup&>(c);
        int i = g.itemIndex() + (k.key == key::Down ? 1 : -1);
        // The ends do not wrap: Up on item 0 gives -1 and is ignored, while Down with nothing
        // selected goes from -1 to 0.
        if (i >= 0 && i < g.items().size()) g.setItemIndex(i);
    }
}

// One key on the focused control; the character arrives even when the key-down handler
// cleared the key code, as window messages do.
void keyOn(Control& c, const KeyPress& k) {
    if (c.kind() == Kind::Grid) {
        auto& g = static_cast<Grid&>(c);
        g.userKey(k.key, k.mods);
        // The result of userKey is not used, so the character follows even a swallowed key, unless
        // the focus has left the grid.
        if (!k.ch.isNull() && g.focused()) g.userChar(k.ch);
        return;
    }
    int code = k.key;
    if (c.onKeyDown) c.onKeyDown(c, code, k.mods);
    bool defaultHandled = false;
    if (code != 0) {
        // A shortcut wins over the key's default action and also drops its character.
        if (MenuItem* item = c.form()->menuItemForShortcut(code, k.mods)) {
            if (item->onClick) item->onClick(*item);
            return;
        }
        KeyPress kk = k;
        // The handler may have replaced the code. If it turns Enter (13) into Tab (9), the focus
        // moves on and the '\r' is dropped, because moves is then true.
        kk.key = code;
        bool moves = code == key::Tab || (code == key::Enter && c.form()->defaultButton) ||
                     (code == key::Escape && c.form()->cancelButton);
        defaultKey(c, kk);
        defaultHandled = moves;
    }
    if (k.ch.isNull() || defaultHandled || !c.focused()) return;
    typeInto(c, k);
}

void typeInto(Control& c, const KeyPress& k) {
    QChar ch = k.ch;
    // Backspace is carried out here from its character, so clearing the key code in key-down does
    // not stop it; clearing the character in this handler does.
    if (c.onKeyPress) c.onKeyPress(c, ch);
    if (ch.isNull()) return;
    if (isEdit(c)) {
        auto& e = static_cast<Edit&>(c);
        if (ch == QChar('\b')) e.backspace();
        else e.typeChar(ch);
    } else if (c.kind() == Kind::CheckBox && ch == QChar(' ')) {
        c.setChecked(!c.checked());
    }
}

// The reach test stays outside run, so a hidden or disabled control never starts a user action.
Outcome guarded(Control& c, const std::function<void()>& action) {
    Outcome r = reach(c);
    if (r != Outcome::Done) return r;
    return run(action);
}

}  // namespace

// Hidden is tested first, so a control both hidden and disabled reports Hidden.
Outcome reach(const Control& c) {
    if (!reachable(c)) return Outcome::Hidden;
    if (!c.isEnabled()) return Outcome::Disabled;
    return Outcome::Done;
}

Outcome click(Control& c) {
    return guarded(c, [&] { clickNow(c); });
}

Outcome clickItem(RadioGroup& group, int index) {
    return guarded(group, [&] {
        if (!take(group)) return;
        // setItemIndex runs the click event only on a change, so picking the current item raises
        // it here.
        if (index == group.itemIndex()) {
            if (group.onClick) group.onClick(group);
        } else {
            group.setItemIndex(index);
        }
    });
}

Outcome focus(Control& c) {
    return guarded(c, [&] { c.form()->userFocus(&c); });
}

// Tab goes through keyOn so that key-down handlers see it; on a grid, userKey decides what it
// does.
Outcome leave(Form& f) {
    return run([&] {
        if (f.focusedControl()) {
            KeyPress tab;
            tab.key = key::Tab;
            keyOn(*f.focusedControl(), tab);
        } else {
            f.focusNext();
        }
    });
}

Outcome typeText(Control& c, const QString& text) {
    return guarded(c, [&] {
        if (!take(c) || !isEdit(c)) return;
        auto& e = static_cast<Edit&>(c);
        // With everything selected the first character replaces the old text: typing "ab" over
        // "xyz" leaves "ab" in a plain edit. Empty text sends Delete instead, which removes the
        // selection.
        e.setAllSelected(true);
        if (text.isEmpty()) {
            KeyPress del;
            del.key = key::Delete;
            keyOn(c, del);
            return;
        }
        for (QChar ch : text) {
            if (!c.focused()) return;  // a handler took the focus away: the rest goes nowhere
            keyOn(c, keyPressForChar(ch));
        }
    });
}

Outcome pressKey(Control& c, const KeyPress& k) {
    return guarded(c, [&] {
        // The second test matters for controls that take no focus: take returns true for them, yet
        // they must get no key.
        if (!take(c) || !c.focused()) return;
        keyOn(c, k);
    });
}

Outcome selectColumn(Grid& g, QStringView field) {
    return guarded(g, [&] {
        if (!take(g)) return;
        g.setSelectedField(field);
    });
}

Outcome typeCell(Grid& g, QStringView field, const QString& text) {
    return guarded(g, [&] {
        if (!take(g)) return;
        g.userTypeCell(field, text);
    });
}

Outcome moveRow(Grid& g, int visibleIndex) {
    return guarded(g, [&] {
        if (!take(g)) return;
        // The row moves first, so the cell click handler sees the new row as current.
        g.userMove(visibleIndex);
        g.userCellClick();
    });
}

Outcome dblClick(Grid& g, QStringView field) {
    return guarded(g, [&] {
        if (!take(g)) return;
        g.setSelectedField(field);
        // The column may not have become current, for instance when the grid has no such field;
        // the events would then hit the wrong cell.
        if (g.selectedField().compare(field, Qt::CaseInsensitive) != 0) return;
        g.userCellClick();
        g.userDblClick();
    });
}

Outcome editButton(Grid& g, QStringView field) {
    return guarded(g, [&] {
        if (!take(g)) return;
        g.setSelectedField(field);
        if (g.selectedField().compare(field, Qt::CaseInsensitive) != 0) return;
        g.userEditButton();
    });
}

// No reach test here: a disabled form can be closed too.
Outcome closeForm(Form& f) {
    return run([&] { f.close(); });
}

}  // namespace ctb::form::user
