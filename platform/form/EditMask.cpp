/*
 * Turns a mask source into per-position strings and uses them to place, remove and save typed
 * characters. The constructor fills pattern_, kinds_ and cases_, which must stay equally long
 * because the other methods index them together. applyTyped() builds a display by running
 * typeChar() over a text, and saved() turns a display back into the text to store. Display and
 * caret belong to the caller; a mask keeps no typing state.
 */
#include "EditMask.h"
#include <QStringList>

namespace ctb::form {

namespace {

// Characters of a pattern that hold a typed character; everything else is a literal.
bool isSlot(QChar c) {
    switch (c.unicode()) {
    case '9':
    case '0':
    case '#':
    case 'A':
    case 'a':
    case 'L':
    case 'l':
    case 'C':
    case 'c':
    case '&':
        return true;
    default:
        return false;
    }
}

// Required and optional make no difference here, so 0 and 9 take the same characters. A space or
// the blank character does not get this far, as typeChar() handles it first.
bool fits(QChar slot, QChar c) {
    switch (slot.unicode()) {
    case '9':
    case '0':
        return c.isDigit();
    case '#':
        return c.isDigit() || c == '+' || c == '-';
    case 'A':
    case 'a':
        return c.isLetterOrNumber();
    case 'L':
    case 'l':
        return c.isLetter();
    default:
        return !c.isNull();  // C, c, &
    }
}

}  // namespace

// The pattern is kept expanded: one entry per display position, with the case modifier of
// that position folded in (u: upper, l: lower, space: as typed) and '\' escapes resolved.
EditMask::EditMask(QString source) : source_(std::move(source)) {
    QString mask = source_;
    QStringList parts = mask.split(';');
    // The last two parts are the save flag and the blank; the rest is joined again, so the mask
    // itself may hold a semicolon.
    if (parts.size() >= 3) {
        QString blank = parts.takeLast();
        QString save = parts.takeLast();
        blank_ = blank.isEmpty() ? QChar(' ') : blank.at(0);
        saveLiterals_ = save.trimmed() != "0";
        mask = parts.join(';');
    } else if (parts.size() == 2) {
        saveLiterals_ = parts.at(1).trimmed() != "0";
        mask = parts.at(0);
    }
    // A case mode lasts until the next < or >: ">L<l<>a" gives an upper, a lower and an as-typed
    // position.
    QChar caseMode = ' ';
    for (int i = 0; i < mask.size(); ++i) {
        QChar c = mask.at(i);
        if (c == '!') continue;
        if (c == '>') {
            caseMode = 'u';
            continue;
        }
        if (c == '<') {
            if (i + 1 < mask.size() && mask.at(i + 1) == '>') {
                caseMode = ' ';
                ++i;
            } else caseMode = 'l';
            continue;
        }
        // An escaped character is a literal even where it would otherwise be a slot: "\9" is a
        // fixed 9.
        if (c == '\\' && i + 1 < mask.size()) {
            pattern_ += mask.at(++i);
            kinds_ += QChar('L');  // literal
            cases_ += QChar(' ');
            continue;
        }
        pattern_ += c;
        kinds_ += isSlot(c) ? QChar('S') : QChar('L');
        cases_ += caseMode;
    }
}

QString EditMask::blankDisplay() const {
    QString d;
    for (int i = 0; i < pattern_.size(); ++i) d += kinds_.at(i) == 'S' ? blank_ : pattern_.at(i);
    return d;
}

bool EditMask::typeChar(QString& display, int& caret, QChar c) const {
    if (display.size() != pattern_.size()) display = blankDisplay();
    int p = caret;
    // A typed literal that matches the literal at the caret steps over it.
    if (p < pattern_.size() && kinds_.at(p) == 'L' && c == pattern_.at(p)) {
        caret = p + 1;
        return true;
    }
    while (p < pattern_.size() && kinds_.at(p) == 'L') ++p;
    if (p >= pattern_.size()) return false;
    QChar slot = pattern_.at(p);
    if (c == ' ' || c == blank_) {
        display[p] = blank_;
    } else {
        // A refusal leaves the caret where it was, and applyTyped() relies on this: the next
        // character tries the same position, so "1a2" under "99" becomes "12".
        if (!fits(slot, c)) return false;
        if (cases_.at(p) == 'u') c = c.toUpper();
        else if (cases_.at(p) == 'l') c = c.toLower();
        display[p] = c;
    }
    caret = p + 1;
    return true;
}

bool EditMask::backspace(QString& display, int& caret) const {
    if (display.size() != pattern_.size()) display = blankDisplay();
    // With "12/  /    " and the caret at 3, the slash at 2 is passed over, the digit at 1 is
    // cleared and the caret ends at 1.
    int p = caret - 1;
    while (p >= 0 && kinds_.at(p) == 'L') --p;
    if (p < 0) return false;
    display[p] = blank_;
    caret = p;
    return true;
}

int EditMask::endCaret(const QString& display) const {
    int caret = 0;
    for (int i = 0; i < pattern_.size() && i < display.size(); ++i)
        if (kinds_.at(i) == 'S' && display.at(i) != blank_ && display.at(i) != ' ') caret = i + 1;
    return caret;
}

QString EditMask::applyTyped(const QString& typed) const {
    if (empty()) return typed;
    QString display = blankDisplay();
    int caret = 0;
    for (QChar c : typed) {
        if (caret >= pattern_.size()) break;
        typeChar(display, caret, c);
    }
    return display;
}

// Nothing after the last filled position is kept: neither blanks nor literals, so a partly
// typed account code saves as "1.1.01", not "1.1.01.".
QString EditMask::saved(const QString& display) const {
    if (empty()) return display;
    if (blank(display)) return {};
    int end = endCaret(display);
    QString out;
    for (int i = 0; i < end; ++i) {
        QChar c = i < display.size() ? display.at(i) : blank_;
        if (kinds_.at(i) == 'L') {
            if (saveLiterals_) out += pattern_.at(i);
        } else {
            // A gap is saved as a space to hold its place: under "99/99;0; " the display "1 /2 "
            // saves as "1 2", and applyTyped() puts the 2 back behind the slash.
            out += (c == blank_) ? QChar(' ') : c;
        }
    }
    return out;
}

// Literals do not count as filled, so "  /  /    " is blank.
bool EditMask::blank(const QString& display) const {
    if (empty()) return display.trimmed().isEmpty();
    for (int i = 0; i < pattern_.size() && i < display.size(); ++i)
        if (kinds_.at(i) == 'S' && display.at(i) != blank_ && display.at(i) != ' ') return false;
    return true;
}

}  // namespace ctb::form
