/*
 * Splits key|text lines into parallel lists and finds entries through a hash of lower-cased keys.
 * setLines rebuilds lists and hash together, so one index fits them all, and the look-ups
 * lower-case their key the same way.
 */
#include "Messages.h"

namespace ctb {

Messages::Messages(QStringList lines) { setLines(std::move(lines)); }

void Messages::setLines(QStringList lines) {
    lines_ = std::move(lines);
    keys_.clear();
    texts_.clear();
    index_.clear();
    keys_.reserve(lines_.size());
    texts_.reserve(lines_.size());
    for (const QString& line : lines_) {
        const qsizetype bar = line.indexOf(u'|');
        const QString key = bar < 0 ? line : line.left(bar);
        keys_ << key;
        // Later bars stay in the text: A|b|c gives key A and text b|c.
        texts_ << (bar < 0 ? QString() : line.mid(bar + 1));
    }
    // Backwards, since insert replaces: the first line of a key wins.
    for (int i = int(keys_.size()) - 1; i >= 0; --i) index_.insert(keys_[i].toLower(), i);
}

bool Messages::contains(QStringView key) const { return index_.contains(key.toString().toLower()); }

QString Messages::msg(QStringView key) const {
    const auto it = index_.constFind(key.toString().toLower());
    return it == index_.constEnd() ? key.toString() : texts_[*it];
}

QString Messages::format(QStringView key, const QStringList& args) const { return fillTemplate(msg(key), args); }

// Testing for exactly 2 lists a repeated key once, spelled as in its second occurrence: a, A, a
// gives A.
QStringList Messages::duplicateKeys() const {
    QHash<QString, int> seen;
    QStringList dups;
    for (const QString& k : keys_)
        if (++seen[k.toLower()] == 2) dups << k;
    return dups;
}

// Arguments go straight to out and are not scanned again. The mark has no escape: %%s gives %
// followed by the argument.
QString fillTemplate(const QString& text, const QStringList& args) {
    QString out;
    out.reserve(text.size());
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u's') {
            if (next < args.size()) out += args[next];
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace ctb
