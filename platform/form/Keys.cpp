/*
 * Converts between written key names, virtual-key codes and typed characters. Parsing reads the
 * modifiers before the last plus sign and resolves the rest as one character, a table name or F1
 * to F12; writing builds the name back from a code. The code and the character stay separate in a
 * key press, because key-down handlers see the one and key-press handlers the other.
 */
#include "Keys.h"

namespace ctb::form {

namespace {
// A ch of 0 marks a key that types nothing; parseKey then leaves the character null.
struct Named {
    const char* name;
    int key;
    char ch;
};
constexpr Named named[] = {
    {"Backspace", key::Backspace, '\b'},
    {"Tab", key::Tab, 0},
    {"Enter", key::Enter, '\r'},
    {"Escape", key::Escape, 27},
    {"Esc", key::Escape, 27},
    {"PageUp", key::PageUp, 0},
    {"PageDown", key::PageDown, 0},
    {"End", key::End, 0},
    {"Home", key::Home, 0},
    {"Left", key::Left, 0},
    {"Up", key::Up, 0},
    {"Right", key::Right, 0},
    {"Down", key::Down, 0},
    {"Insert", key::Insert, 0},
    {"Delete", key::Delete, 0},
    {"Space", 32, ' '},
    {"Shift", key::Shift, 0},
    {"Ctrl", key::Ctrl, 0},
    // Short names menus write for their shortcuts; the long ones above are the names shown.
    {"Ins", key::Insert, 0},
    {"Del", key::Delete, 0},
};
}  // namespace

// Both cases of a letter share one code: 'a' and 'A' give 65, and only the character and Shift
// tell them apart.
int keyForChar(QChar ch) {
    if (ch.isLetter() && ch.unicode() < 128) return ch.toUpper().unicode();
    if (ch.isDigit() && ch.unicode() < 128) return ch.unicode();
    switch (ch.unicode()) {
    case ' ':
        return 32;
    case '-':
        return key::Minus;
    case '\b':
        return key::Backspace;
    case '\r':
        return key::Enter;
    case 27:
        return key::Escape;
    case ',':
        return 188;
    case '.':
        return 190;
    case '/':
        return 191;
    case '=':
        return 187;
    case ';':
        return 186;
    default:
        return ch.toUpper().unicode();
    }
}

KeyPress keyPressForChar(QChar ch) {
    KeyPress k;
    k.key = keyForChar(ch);
    k.ch = ch;
    k.mods.shift = ch.isUpper();
    return k;
}

// A false return can leave modifiers behind: "Ctrl+Foo" fails with ctrl already true, so out
// counts only on true.
bool parseKey(QStringView text, KeyPress& out) {
    out = {};
    // Has to come before the split, which would cut a lone "+" into two empty parts.
    if (text.size() == 1) {
        out = keyPressForChar(text.at(0));
        return true;
    }
    QList<QStringView> parts = text.split(u'+');
    // "Ctrl++" is not written; a lone '+' is a character.
    QStringView last = parts.takeLast();
    for (QStringView m : parts) {
        if (m.compare(u"Ctrl", Qt::CaseInsensitive) == 0) out.mods.ctrl = true;
        else if (m.compare(u"Shift", Qt::CaseInsensitive) == 0) out.mods.shift = true;
        else if (m.compare(u"Alt", Qt::CaseInsensitive) == 0) out.mods.alt = true;
        else return false;
    }
    if (last.isEmpty()) return false;
    if (last.size() == 1) {
        QChar c = last.at(0);
        out.key = keyForChar(c);
        // Ctrl or Alt suppresses the character: "Ctrl+N" gives code 78 alone, while "Shift+a"
        // gives 65 and 'A'.
        if (!out.mods.ctrl && !out.mods.alt) out.ch = out.mods.shift ? c.toUpper() : c;
        return true;
    }
    for (const Named& n : named) {
        if (last.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            out.key = n.key;
            if (n.ch && !out.mods.ctrl && !out.mods.alt) out.ch = QChar(n.ch);
            return true;
        }
    }
    if ((last.at(0) == u'F' || last.at(0) == u'f') && last.size() <= 3) {
        bool ok = false;
        int n = last.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12) {
            // "F12" gives 112 + 12 - 1 = 123.
            out.key = key::F1 + n - 1;
            return true;
        }
    }
    return false;
}

// Not fully reversible: both minus codes are written "-", which parses back as 189, and a code
// without a name becomes text such as "#188", which parseKey rejects.
QString keyText(int k, Modifiers mods) {
    QString name;
    for (const Named& n : named)
        if (n.key == k) {
            name = QLatin1String(n.name);
            break;
        }
    if (name.isEmpty()) {
        if (k >= key::F1 && k < key::F1 + 12) name = QString("F%1").arg(k - key::F1 + 1);
        else if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) name = QChar(k);
        else if (k == key::Minus || k == key::NumpadMinus) name = "-";
        else name = QString("#%1").arg(k);
    }
    QString out;
    if (mods.ctrl) out += "Ctrl+";
    if (mods.shift) out += "Shift+";
    if (mods.alt) out += "Alt+";
    return out + name;
}

}  // namespace ctb::form
