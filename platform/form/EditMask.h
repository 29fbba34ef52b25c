#pragma once
#include <QString>

namespace ctb::form {

// The framework's edit masks: "mask;save;blank", e.g. "99;0; " (two digits, literals not saved,
// blank shown as a space), "!99/99/0000;1; " (a date with its slashes saved), the account
// picture "9.9.99.999.9999". 9: optional digit, 0: required digit, A: letter or digit required,
// a: letter or digit, L/l: letter, C/c: any character, ! and > and <: modifiers; every other
// character is a literal.
class EditMask {
public:
    EditMask() = default;
    explicit EditMask(QString source);

    const QString& source() const { return source_; }
    bool empty() const { return pattern_.isEmpty(); }
    bool savesLiterals() const { return saveLiterals_; }

    // Places typed characters into the mask's positions as a masked edit does: characters that
    // do not fit their position are skipped, literals are placed by the mask.
    QString applyTyped(const QString& typed) const;
    // The text the edit gives back: literals kept or dropped by the save flag, trailing blanks
    // of unfilled positions dropped.
    QString saved(const QString& display) const;
    // True when no position of the mask is filled (what EmptyString sees for a masked edit).
    bool blank(const QString& display) const;

    // Typing at a caret, as the edit does for each key: the display with every position blank,
    // one character placed at or after the caret (false when it fits nowhere), one removed
    // before it, and the caret after the last filled position.
    QString blankDisplay() const;
    bool typeChar(QString& display, int& caret, QChar c) const;
    bool backspace(QString& display, int& caret) const;
    int endCaret(const QString& display) const;

private:
    QString source_;
    QString pattern_;
    QString kinds_;  // per position: 'S' a typed character, 'L' a literal
    QString cases_;  // per position: 'u' upper, 'l' lower, ' ' as typed
    bool saveLiterals_ = true;
    QChar blank_ = ' ';
};

}  // namespace ctb::form
