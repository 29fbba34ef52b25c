/*
 * Decides whether an `expect` line holds. findCheck looks a word up in checkTable(), whose entries
 * pair it with arities and a function that reads forms, record sets or the backend's lists through
 * the CheckContext. A function that returns means the check held; otherwise it ends in ctx.fail(),
 * or in ctx.bad() when the line itself makes no sense. Neither returns, so the code after them
 * relies on what they ruled out. The functions index args without testing its size, so the arities
 * must have been checked first, as parseScenario does.
 */
#include "ScenarioChecks.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <vector>

namespace ctb::headless {

using namespace ctb::form;

// A control inside a hidden page or panel counts as hidden, whatever its own flag says.
bool visibleChain(const Control& c) {
    for (const Control* p = &c; p; p = p->parent())
        if (!p->visible()) return false;
    return true;
}

// The kind of control decides what counts as its text: an edit's content, a grid's current cell, a
// progress bar as "3/10". Any other control gives its text, or its caption when the text is empty.
QString shownText(Control& c) {
    if (auto* e = dynamic_cast<Edit*>(&c)) {
        if (e->mask().empty()) return e->text();
        QString d = e->displayText();
        // The null string returned here equals "" in a comparison, so `expect text NAME ""` holds
        // for a masked edit left blank.
        if (e->mask().blank(d)) return {};
        while (d.endsWith(' ')) d.chop(1);
        return d;
    }
    if (auto* g = dynamic_cast<Grid*>(&c)) return g->cellText(g->currentRow(), g->selectedIndex());
    if (auto* p = dynamic_cast<ProgressBar*>(&c)) return QString("%1/%2").arg(p->position()).arg(p->maximum());
    if (c.text().isEmpty()) return c.caption();
    return c.text();
}

QString withoutAccel(QString s) {
    // A doubled ampersand is a literal one, so it is parked as \x01 while the single ones are
    // removed: "Save && &Exit" becomes "Save & Exit".
    s.replace("&&", "\x01");
    s.remove('&');
    s.replace("\x01", "&");
    return s;
}

namespace {

QString q(const QString& s) { return Transcript::quoted(s); }

// A yes/no property of each named control, named by the check's word and its opposite.
template <bool (*property)(Control&)>
void eachControl(CheckContext& ctx, const CheckKind& kind, const QStringList& names, bool holds) {
    // Names the state for the report: `expect disabled A` on an enabled control fails with "A
    // disabled" expected and "A enabled" found.
    const auto said = [&](bool on) { return on ? kind.word : kind.opposite; };
    for (const QString& n : names) {
        const bool on = property(ctx.control(n));
        // Ends the whole check, so the names after the first wrong one are not looked at.
        if (on != holds) ctx.fail(n + " " + said(holds), n + " " + said(on));
    }
}

bool enabled(Control& c) { return c.isEnabled(); }
bool shown(Control& c) { return visibleChain(c); }
bool readOnly(Control& c) {
    // A grid whose editing is off takes no typing either, so it counts as read-only even without
    // the flag.
    if (auto* g = dynamic_cast<Grid*>(&c)) return c.readOnly() || !g->editing;
    return c.readOnly();
}
bool checked(Control& c) { return c.checked(); }

// Only the latest message is compared, so an earlier one with the right text does not satisfy the
// check. The opposite wants no message at all since the last clearSeen().
void checkMessage(CheckContext& ctx, const CheckKind&, const QStringList& args, bool holds) {
    const auto& messages = ctx.backend().messages;
    const QString found = messages.empty() ? "no message" : "message " + q(messages.back().text);
    // `nomessage` comes with no arguments, so args[0] must not be read in this branch.
    if (!holds) {
        if (!messages.empty()) ctx.fail("no message", found);
    } else if (messages.empty() || messages.back().text != args[0]) {
        ctx.fail("message " + q(args[0]), found);
    }
}

void checkQuestion(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    const QStringList& questions = ctx.backend().questions;
    const QString found = questions.isEmpty() ? "no question" : "question " + q(questions.last());
    if (questions.isEmpty() || questions.last() != args[0]) ctx.fail("question " + q(args[0]), found);
}

// Accepts a control's name or GRID.FIELD, which also asks for the grid's selected column. The name
// is first tried whole, and split at its first dot only when no control is found under it.
void checkFocus(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    const QString& name = args[0];
    Form* f = ctx.top();
    Control* now = f ? f->focusedControl() : nullptr;
    QString found = now ? now->name() : "none";
    // With nothing focused the cast of a null pointer gives null, and the report stays "none".
    if (auto* g = dynamic_cast<Grid*>(now)) found += "." + g->selectedField();
    QString field;
    Control* c = ctx.findControl(name);
    if (!c && name.contains('.')) {
        field = name.section('.', 1);
        Grid& g = ctx.grid(name.section('.', 0, 0));
        ctx.column(g, field);
        c = &g;
    }
    if (!c) ctx.bad(QString("unknown control %1").arg(name));
    bool ok = now == c;
    // The cast holds because field is set only where c was taken from ctx.grid(). Field names are
    // compared without regard to case.
    if (ok && !field.isEmpty()) ok = static_cast<Grid*>(c)->selectedField().compare(field, Qt::CaseInsensitive) == 0;
    if (!ok) ctx.fail("focus " + name, "focus " + found);
}

void checkPage(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    auto* sheet = dynamic_cast<TabSheet*>(&ctx.control(args[0]));
    if (!sheet) ctx.bad(QString("%1 is not a page").arg(args[0]));
    // Compared within the sheet's own page control, so pages active in other page controls do not
    // matter.
    TabSheet* active = sheet->pageControl()->activePage();
    if (active != sheet) ctx.fail("page " + args[0], "page " + (active ? active->name() : "none"));
}

void checkWindow(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    Form* f = ctx.top();
    // With no window open the name is "none", so `expect window none` holds then.
    const QString found = f ? f->className() : "none";
    if (found.compare(args[0], Qt::CaseInsensitive) != 0) ctx.fail("window " + args[0], "window " + found);
}

void checkText(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    const QString found = shownText(ctx.control(args[0]));
    if (found != args[1]) ctx.fail("text " + q(args[1]), "text " + q(found));
}

// The text as the desktop draws it: a number edit away from the focus in its decimals with a
// comma, a date edit's date followed by the week day named beside it.
QString desktopText(Control& c) {
    if (auto* n = dynamic_cast<NumberEdit*>(&c)) return n->shownText();
    QString text = shownText(c);
    if (auto* d = dynamic_cast<DateEdit*>(&c); d && d->date().isValid()) return text + ' ' + d->weekDay();
    return text;
}

void checkShown(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    const QString found = desktopText(ctx.control(args[0]));
    if (found != args[1]) ctx.fail("shown " + q(args[1]), "shown " + q(found));
}

void checkCaption(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    const QString found = ctx.control(args[0]).caption();
    // Either form is accepted: a caption "&Save" matches both "&Save" and "Save".
    if (found != args[1] && withoutAccel(found) != args[1]) ctx.fail("caption " + q(args[1]), "caption " + q(found));
}

// The name is looked up as a control first and as a record set only when there is none. A control
// that is not a grid ends the check, even if a record set has the same name.
void checkRows(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    bool ok = false;
    const int n = args[1].toInt(&ok);
    if (!ok) ctx.bad(QString("bad row count %1").arg(args[1]));
    int found;
    if (Control* c = ctx.findControl(args[0])) {
        auto* g = dynamic_cast<Grid*>(c);
        if (!g) ctx.bad(QString("%1 is not a grid").arg(args[0]));
        found = g->rowCount();
    } else {
        RecordSet& rs = ctx.recordSet(args[0]);
        // A record set that is not open counts as 0 rows.
        found = rs.active() ? rs.recordCount() : 0;
    }
    if (found != n) ctx.fail(QString("%1 rows").arg(n), QString("%1 rows").arg(found));
}

void checkCell(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    Grid& g = ctx.grid(args[0]);
    bool ok = false;
    const int row = args[1].toInt(&ok);
    if (!ok) ctx.bad(QString("bad row %1").arg(args[1]));
    const int col = ctx.column(g, args[2]);
    // Scenarios count rows from 1 and cellText from 0, so row 1 reads index 0. A row outside the
    // grid gives a text such as "(no row 5)", which is reported as a failed check, not as a bad
    // line.
    const QString found = row >= 1 && row <= g.rowCount() ? g.cellText(row - 1, col) : QString("(no row %1)").arg(row);
    if (found != args[3]) ctx.fail(QString("cell %1 %2 %3").arg(args[1], args[2], q(args[3])), q(found));
}

void checkValue(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    RecordSet& rs = ctx.recordSet(args[0]);
    // An unknown field is a mistake in the scenario and is told apart from a record set without
    // rows, whose value reads as "".
    if (rs.fieldIndex(args[1]) < 0) ctx.bad(QString("%1 has no field %2").arg(args[0], args[1]));
    const QString found = rs.active() && !rs.isEmpty() ? rs.field(args[1]).asString() : QString();
    if (found != args[2]) ctx.fail(QString("%1 %2").arg(args[1], q(args[2])), q(found));
}

void checkState(CheckContext& ctx, const CheckKind&, const QStringList& args, bool) {
    const QString found = stateName(ctx.recordSet(args[0]).state());
    if (found != args[1]) ctx.fail("state " + args[1], "state " + found);
}

// Compares one call argument with a scenario word, either as compact JSON or, for a string, by its
// bare text. The word 5 therefore matches both the number 5 and the string "5".
bool argMatches(const QJsonValue& v, const QString& expected) {
    // QJsonDocument holds only an array or an object, so the value is wrapped in an array and the
    // brackets are cut off: 5 becomes "[5]", and mid(1, 1) leaves "5".
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);
    return json == expected || (v.isString() && v.toString() == expected);
}

// Looks through the calls since the last clearSeen(), in any position. The words after the method
// are compared with the first parameters and further ones are ignored: `expect call M 1` matches M
// with [1,2], while `expect call M 1 2 3` does not.
void checkCall(CheckContext& ctx, const CheckKind&, const QStringList& args, bool wanted) {
    QStringList seen;
    bool found = false;
    for (const ServerCall& c : ctx.backend().calls) {
        seen << c.method;
        if (c.method != args[0]) continue;
        // These are the arguments as reported: NetConnection::call shortens a text over 1000
        // characters to its first 40 and its length, so a check on one must expect the short form.
        // Text that does not parse gives an empty array, which only a check without parameters can
        // match.
        const QJsonArray params = QJsonDocument::fromJson(QByteArray::fromStdString(c.argsJson)).array();
        bool match = true;
        for (int i = 1; i < args.size() && match; ++i)
            match = i - 1 < params.size() && argMatches(params[i - 1], args[i]);
        if (match) found = true;
    }
    const QString calls = seen.isEmpty() ? "no calls" : "calls " + seen.join(' ');
    if (wanted && !found) ctx.fail("call " + args.join(' '), calls);
    // The arity of `nocall` is {1, 1}, so it takes a method alone and a single call to it fails
    // the check, whatever its parameters.
    if (!wanted && found) ctx.fail("no call " + args[0], calls);
}

const std::vector<CheckKind>& checkTable() {
    // Built once and never changed, so the pointers findCheck hands out stay valid. The {} entries
    // leave the opposite empty, with arity {0, 0}.
    static const std::vector<CheckKind> table = {
        {"message", {1, 1}, "nomessage", {0, 0}, checkMessage},
        {"question", {1, 1}, {}, {}, checkQuestion},
        {"enabled", {1, -1}, "disabled", {1, -1}, eachControl<enabled>},
        {"visible", {1, -1}, "hidden", {1, -1}, eachControl<shown>},
        {"readonly", {1, -1}, "editable", {1, -1}, eachControl<readOnly>},
        {"checked", {1, -1}, "unchecked", {1, -1}, eachControl<checked>},
        {"focus", {1, 1}, {}, {}, checkFocus},
        {"page", {1, 1}, {}, {}, checkPage},
        {"window", {1, 1}, {}, {}, checkWindow},
        {"text", {2, 2}, {}, {}, checkText},
        {"shown", {2, 2}, {}, {}, checkShown},
        {"caption", {2, 2}, {}, {}, checkCaption},
        {"rows", {2, 2}, {}, {}, checkRows},
        {"cell", {4, 4}, {}, {}, checkCell},
        {"value", {3, 3}, {}, {}, checkValue},
        {"state", {2, 2}, {}, {}, checkState},
        {"call", {1, -1}, "nocall", {1, 1}, checkCall},
    };
    return table;
}

}  // namespace

const CheckKind* findCheck(const QString& word, bool* opposite) {
    for (const CheckKind& k : checkTable()) {
        // Without the test for an empty opposite, `expect ""` would match the first kind that has
        // none, "question".
        const bool isOpposite = !k.opposite.isEmpty() && k.opposite == word;
        if (k.word != word && !isOpposite) continue;
        // Written only when a kind is found; for an unknown word the caller's variable keeps its
        // value.
        if (opposite) *opposite = isOpposite;
        return &k;
    }
    return nullptr;
}

}  // namespace ctb::headless
