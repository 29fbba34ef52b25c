#pragma once
#include <QString>
#include "Control.h"

namespace ctb::form {

// Key names as the scenarios and the menu shortcuts write them: "Ctrl+Delete", "F2", "Tab",
// "Shift+Tab", "Ctrl+N", "Ctrl+PageUp", or one character ("5", "a").
struct KeyPress {
    int key = 0;  // virtual-key code
    Modifiers mods;
    QChar ch;  // the character the key types, if any (also Backspace, Enter, Escape)
};

bool parseKey(QStringView text, KeyPress& out);
QString keyText(int key, Modifiers mods);
// The virtual key that types a character (letters upper case, digits, the minus key...).
int keyForChar(QChar ch);
KeyPress keyPressForChar(QChar ch);

}  // namespace ctb::form
