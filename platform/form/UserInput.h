#pragma once
#include <QString>
#include "Form.h"
#include "Keys.h"

namespace ctb::form::user {

// What the user does, as both backends carry it out: each operation is one user action (run
// through Application::userAction, so an abandon ends it silently and a failure is shown),
// and does nothing to a control the user cannot reach.
enum class Outcome { Done, Disabled, Hidden, Abandoned };

Outcome reach(const Control& c);  // Done, Disabled or Hidden
bool isEdit(const Control& c);    // the kinds that take typed text

// A button press, a menu item, a check box toggle, a radio button, a page tab. A focusable
// control takes the focus first; when the focus does not arrive (an exit kept it), the click
// does not happen.
Outcome click(Control& c);
Outcome clickItem(RadioGroup& group, int index);
Outcome focus(Control& c);
Outcome leave(Form& f);  // Tab from the focused control
// Focuses the edit and replaces its text key by key (the first key replaces the selection).
Outcome typeText(Control& c, const QString& text);
// A key in the control (focused first): key-down handler, menu shortcut, the control's own
// handling of the key, then for a character the key-press handler and the typing.
Outcome pressKey(Control& c, const KeyPress& k);

// Grids.
Outcome selectColumn(Grid& g, QStringView field);
Outcome typeCell(Grid& g, QStringView field, const QString& text);
Outcome moveRow(Grid& g, int visibleIndex);
Outcome dblClick(Grid& g, QStringView field);
Outcome editButton(Grid& g, QStringView field);

// Closes the window with its title bar's button.
Outcome closeForm(Form& f);

}  // namespace ctb::form::user
