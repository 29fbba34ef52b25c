#pragma once
#include <QString>
#include <QStringList>
#include "HeadlessBackend.h"
#include "platform/form/Form.h"

namespace ctb::headless {

// Words after a command: least and most (-1: any).
struct Arity {
    int min, max;
    bool fits(int n) const { return n >= min && (max < 0 || n <= max); }
};

// What a check may ask of the runner: names looked up as the user's actions look them up, and
// the two ways a check ends when it does not hold.
class CheckContext {
public:
    virtual ~CheckContext() = default;
    virtual HeadlessBackend& backend() = 0;
    virtual form::Form* top() const = 0;
    virtual form::Control* findControl(const QString& name) const = 0;
    virtual form::Control& control(const QString& name) = 0;
    virtual form::Grid& grid(const QString& name) = 0;
    virtual int column(form::Grid& g, const QString& field) = 0;
    virtual RecordSet& recordSet(const QString& name) = 0;
    [[noreturn]] virtual void bad(const QString& reason) = 0;
    [[noreturn]] virtual void fail(const QString& expected, const QString& found) = 0;
};

// One word of `expect` and, where it has one, its opposite ("enabled" / "disabled"): the parser
// takes their arities from here and the runner their predicate, so the two cannot drift apart.
struct CheckKind {
    QString word;
    Arity arity;
    QString opposite;  // empty when there is none
    Arity oppositeArity;
    // Fails through the context when the check does not hold; `holds` is false for the opposite.
    void (*run)(CheckContext&, const CheckKind& self, const QStringList& args, bool holds);
};

// The kind of `expect WORD`, and whether WORD is its opposite; nullptr for an unknown word.
const CheckKind* findCheck(const QString& word, bool* opposite = nullptr);

// The text of a control as the user sees it (also used by `dump`).
QString shownText(form::Control& c);
bool visibleChain(const form::Control& c);
QString withoutAccel(QString s);

}  // namespace ctb::headless
