/*
 * Splits an edit mask into levels, each a run of positions and the separator after it, and brings
 * typed codes to their stored form. The constructor builds the levels once; normalize walks them
 * along the code, and levelOf counts on its result. A kind without a mask gives no levels, and
 * normalize then refuses every code.
 */
#include "Picture.h"

#include "Settings.h"

namespace ctb {

namespace {

bool isPosition(QChar c) { return QStringLiteral("90AaLlCc").contains(c); }
// These take up no character of the code, so they belong to no level.
bool isModifier(QChar c) { return c == u'!' || c == u'>' || c == u'<'; }

bool positionAccepts(QChar pos, QChar c) {
    switch (pos.unicode()) {
    case '9':
    case '0':
        return c.unicode() >= '0' && c.unicode() <= '9';
    case 'A':
    case 'a':
        return c.isLetterOrNumber();
    case 'L':
    case 'l':
        return c.isLetter();
    default:
        return !c.isSpace();
    }
}

}  // namespace

// A level closes when a position follows a separator: "9.9.99;1;_" gives levels of 1, 1 and 2
// positions. Literals before the first position are dropped.
TDBPicture::TDBPicture(const QString& mask) : mask_(mask.section(u';', 0, 0)) {
    Level current;
    for (QChar c : mask_) {
        if (isModifier(c)) continue;
        if (isPosition(c)) {
            if (!current.separator.isEmpty()) {
                levels_.push_back(current);
                current = Level();
            }
            current.positions += c;
        } else if (!current.positions.isEmpty()) {
            current.separator += c;
        }
    }
    if (!current.positions.isEmpty()) {
        current.separator.clear();
        levels_.push_back(current);
    }
}

int TDBPicture::levelWidth(int level) const {
    return level >= 1 && level <= GetTtNiveis() ? int(levels_[size_t(level - 1)].positions.size()) : 0;
}

bool TDBPicture::fits(QStringView part, const Level& level) const {
    if (part.size() != level.positions.size()) return false;
    for (qsizetype i = 0; i < part.size(); ++i)
        if (!positionAccepts(level.positions[i], part[i])) return false;
    return true;
}

std::optional<QString> TDBPicture::normalize(const QString& code) const {
    if (levels_.empty()) return std::nullopt;
    QString c = code;
    c.remove(u' ');
    c.remove(u'_');
    // Called until nothing is left to cut, so "1.1.." becomes "1.1".
    auto endsWithSeparator = [this](const QString& s) {
        for (const Level& l : levels_)
            if (!l.separator.isEmpty() && s.endsWith(l.separator)) return l.separator.size();
        return qsizetype(0);
    };
    while (qsizetype n = endsWithSeparator(c)) c.chop(n);
    if (c.isEmpty()) return std::nullopt;

    bool hasSeparator = false;
    for (const Level& l : levels_) hasSeparator = hasSeparator || (!l.separator.isEmpty() && c.contains(l.separator));

    QString out;
    qsizetype at = 0;
    for (const Level& l : levels_) {
        const qsizetype width = l.positions.size();
        // A code may end only with a complete level: "1.1.0" is refused when the third has two
        // positions.
        if (c.size() - at < width) return std::nullopt;
        const QStringView part = QStringView(c).mid(at, width);
        if (!fits(part, l)) return std::nullopt;
        out += part;
        at += width;
        if (at == c.size()) return out;
        // Separators are typed all or not at all: under 9.9.99, "1101" becomes "1.1.01", but
        // "1.101" is refused.
        if (hasSeparator) {
            if (l.separator.isEmpty() || QStringView(c).mid(at, l.separator.size()) != l.separator) return std::nullopt;
            at += l.separator.size();
        }
        out += l.separator;
    }
    return std::nullopt;  // characters left beyond the last level
}

int TDBPicture::levelOf(const QString& code) const {
    const std::optional<QString> n = normalize(code);
    if (!n) return 0;
    int level = 0;
    qsizetype at = 0;
    for (const Level& l : levels_) {
        at += l.positions.size();
        ++level;
        // "1.1.01" reaches its full length of 6 at level 3.
        if (at >= n->size()) break;
        at += l.separator.size();
    }
    return level;
}

QString DBPict(int kind) { return kind == ptContCtbl ? Settings::instance().accountPicture() : QString(); }

TDBPicture DBPictObj(int kind) { return TDBPicture(DBPict(kind)); }

}  // namespace ctb
