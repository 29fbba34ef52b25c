#pragma once
#include "platform/form/Control.h"

class QWidget;

namespace ctb::qt {

// How a form's control tree is laid out on the desktop: which controls sit in a bar, which
// take the room left, and how wide an edit is.

// Controls that fit in a bar: a container of nothing else lays its children out in a row.
bool simpleKind(form::Kind k);
bool isEditKind(form::Kind k);
// Menus go to the menu bar and tab sheets into their page control; the rest is built in place.
bool builtHere(const form::Control& c);
bool expands(const form::Control& c);
form::LayoutHint::Dock dockOf(const form::Control& c);
bool horizontal(const form::Control& box);
// A panel of buttons that take no focus.
bool isToolbar(const form::Control& box);
int charWidth(const QWidget* w);
// Width of a control in characters, from its hint, its length or its mask.
int widthInChars(const form::Control& c);

}  // namespace ctb::qt
