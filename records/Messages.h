#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

namespace ctb {

// A window's message table: lines "key|text", the key ending at the first bar. Keys match
// without regard to letter case; the first of two lines whose keys differ only in case wins.
// A line without a bar is a key with an empty text.
class Messages {
public:
    Messages() = default;
    explicit Messages(QStringList lines);

    void setLines(QStringList lines);
    const QStringList& lines() const { return lines_; }

    int count() const { return int(keys_.size()); }
    const QString& key(int index) const { return keys_[index]; }
    const QString& text(int index) const { return texts_[index]; }
    bool contains(QStringView key) const;

    // The text under the key. A key the table does not hold gives the key itself, so the
    // user sees something a developer can trace instead of an empty box.
    QString msg(QStringView key) const;
    // The text with each "%s" replaced by the next argument, in order: a missing argument
    // gives the empty text, extra arguments are ignored, and an argument's own "%s" is kept.
    QString format(QStringView key, const QStringList& args) const;

    // Keys that occur more than once (letter case ignored), for checking a table.
    QStringList duplicateKeys() const;

private:
    QStringList lines_;
    QStringList keys_;
    QStringList texts_;
    QHash<QString, int> index_;  // lower-case key → first line
};

// "%s" filled in order, as Messages::format does, for a text already at hand.
QString fillTemplate(const QString& text, const QStringList& args);

}  // namespace ctb
