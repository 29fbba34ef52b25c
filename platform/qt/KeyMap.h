#pragma once
#include <QKeyEvent>
#include "platform/form/Keys.h"

namespace ctb::qt {

// A Qt key event as the form model sees it: the virtual-key code, the modifiers and the
// character typed. False for keys the model has no code for (a lone modifier, media keys).
bool toKeyPress(const QKeyEvent& event, form::KeyPress& out);

// A model shortcut text ("Ctrl+PageUp", "Ins") as Qt writes it.
QKeySequence toKeySequence(const QString& shortcut);

}  // namespace ctb::qt
