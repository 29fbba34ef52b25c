/*
 * Translates Qt key events into the form model's key presses, and the model's shortcut texts into
 * Qt key sequences. toKeyPress() clears its output and copies the modifiers first, then finds the
 * key code: named keys by their case, the others by range tests in the default branch, which also
 * fills in the typed character. The output is a usable key press only when the result is true, as
 * a refused key still leaves its modifiers there.
 */
#include "KeyMap.h"

namespace ctb::qt {

namespace key = form::key;

bool toKeyPress(const QKeyEvent& e, form::KeyPress& out) {
    out = {};
    const Qt::KeyboardModifiers m = e.modifiers();
    out.mods.ctrl = m.testFlag(Qt::ControlModifier);
    out.mods.shift = m.testFlag(Qt::ShiftModifier);
    out.mods.alt = m.testFlag(Qt::AltModifier);
    const int k = e.key();
    switch (k) {
    case Qt::Key_Backspace:
        out.key = key::Backspace;
        out.ch = QChar('\b');
        break;
    case Qt::Key_Tab:
        out.key = key::Tab;
        break;
    // Qt reports Shift+Tab as a key of its own. It becomes Tab with shift set, whatever the
    // event's modifiers say.
    case Qt::Key_Backtab:
        out.key = key::Tab;
        out.mods.shift = true;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        out.key = key::Enter;
        out.ch = QChar('\r');
        break;
    case Qt::Key_Escape:
        out.key = key::Escape;
        out.ch = QChar(27);
        break;
    case Qt::Key_PageUp:
        out.key = key::PageUp;
        break;
    case Qt::Key_PageDown:
        out.key = key::PageDown;
        break;
    case Qt::Key_End:
        out.key = key::End;
        break;
    case Qt::Key_Home:
        out.key = key::Home;
        break;
    case Qt::Key_Left:
        out.key = key::Left;
        break;
    case Qt::Key_Up:
        out.key = key::Up;
        break;
    case Qt::Key_Right:
        out.key = key::Right;
        break;
    case Qt::Key_Down:
        out.key = key::Down;
        break;
    case Qt::Key_Insert:
        out.key = key::Insert;
        break;
    case Qt::Key_Delete:
        out.key = key::Delete;
        break;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return false;
    default:
        if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
            // Relies on the model's function key codes being consecutive: F5 becomes key::F1 + 4.
            out.key = key::F1 + (k - Qt::Key_F1);
            break;
        }
        // Tested before the text branch, which would otherwise treat the keypad's minus as the
        // character '-' and lose the difference between the two keys.
        if (k == Qt::Key_Minus && m.testFlag(Qt::KeypadModifier)) {
            out.key = key::NumpadMinus;
            if (!out.mods.ctrl && !out.mods.alt) out.ch = QChar('-');
            break;
        }
        if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) {
            out.key = k;  // Qt's codes for letters and digits are the virtual keys
        } else if (!e.text().isEmpty()) {
            out.key = form::keyForChar(e.text().at(0));
        } else if (k > 0 && k < 0x10000) {
            // With no text to go by, the key code itself is read as a character. The upper bound
            // keeps it within one QChar; Qt's special keys lie above it and are refused.
            out.key = form::keyForChar(QChar(k));
        } else {
            return false;
        }
        // The key code ignores case and the character keeps it: A gives 'a' and Shift+A gives 'A',
        // both with the code of Key_A. Ctrl or Alt leaves the character unset, and control
        // characters below the space are dropped.
        if (!out.mods.ctrl && !out.mods.alt) {
            const QString t = e.text();
            if (!t.isEmpty() && t.at(0) >= QChar(' ')) out.ch = t.at(0);
        }
        break;
    }
    return out.key != 0;
}

QKeySequence toKeySequence(const QString& shortcut) {
    QString s = shortcut;
    // Qt's portable names are PgUp and PgDown, so "Ctrl+PageUp" becomes "Ctrl+PgUp". Text without
    // these words passes unchanged.
    s.replace("PageUp", "PgUp", Qt::CaseInsensitive);
    s.replace("PageDown", "PgDown", Qt::CaseInsensitive);
    return QKeySequence::fromString(s, QKeySequence::PortableText);
}

}  // namespace ctb::qt
