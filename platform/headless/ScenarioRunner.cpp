/*
 * Plays a parsed scenario line by line against the application's forms, in the user's place, and
 * turns the way it ended into an exit code. run installs backend_ and gives it callbacks; when an
 * action opens a modal form, a search list, a question or a file dialog, the callback reads on
 * from the same lines and pos, so nested loops share one reading position. A problem unwinds those
 * loops by an exception that run catches. The previous backend is then put back before the code is
 * returned.
 */
#include "ScenarioRunner.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include "HeadlessBackend.h"
#include "Scenario.h"
#include "ScenarioChecks.h"
#include "platform/form/UserInput.h"

namespace ctb::headless {

using namespace ctb::form;

namespace {

// Ends the scenario from wherever it is, through nested modal loops. Not a std::exception, so
// that the event loop's catch does not take it for a failure of the window.
struct Stop {
    int code;
};
// Thrown when the lines run out, from whichever loop is reading, so that forms still open in a
// modal loop do not hold up the end; run answers it with 0.
struct EndOfScenario {};

QString q(const QString& s) { return Transcript::quoted(s); }

}  // namespace

struct ScenarioRunner::Impl final : CheckContext {
    Options options;
    Transcript transcript;
    // Built from transcript, so it must stay declared after it: members are initialised in
    // declaration order.
    HeadlessBackend backend_{transcript};
    std::vector<ScenarioLine> lines;
    // The next line to read. It is advanced before a command is executed, so a callback that fires
    // during the command finds the following line here.
    size_t pos = 0;
    int current = 0;  // line of the command being run

    // One open search list, living on the stack of pickLoop. pickCommand fills in result and sets
    // done, which ends that loop; with several open, the last in picks is answered.
    struct PickState {
        const PickList* list = nullptr;
        bool done = false;
        PickResult result;
    };
    std::vector<PickState*> picks;

    QString folder;  // of the scenario file: relative paths of `choose` start there

    Impl(std::ostream& out, Options o) : options(std::move(o)), transcript(&out) {}

    // For a scenario that cannot be carried out, such as an unknown name; fail is for something
    // that was not as expected.
    [[noreturn]] void bad(const QString& reason) override {
        transcript.line(QString("ERROR %1: %2").arg(current).arg(reason));
        throw Stop{2};
    }
    [[noreturn]] void fail(const QString& expected, const QString& found) override {
        transcript.line(QString("FAIL %1: %2 / %3").arg(current).arg(expected, found));
        throw Stop{1};
    }

    // Name look-up ----------------------------------------------------------------------------

    HeadlessBackend& backend() override { return backend_; }
    Form* top() const override { return app().activeForm(); }

    // The modal form is searched before the active one, so on equal names its control wins. A form
    // also answers to its class name in any letter case, after its own controls were tried.
    Control* findControl(const QString& name) const override {
        for (Form* f : {app().topModal(), app().activeForm()}) {
            if (!f) continue;
            if (Control* c = f->find(name)) return c;
            if (f->className().compare(name, Qt::CaseInsensitive) == 0) return f;
        }
        return nullptr;
    }
    Control& control(const QString& name) override {
        Control* c = findControl(name);
        if (!c) bad(QString("unknown control %1").arg(name));
        return *c;
    }
    Grid& grid(const QString& name) override {
        auto* g = dynamic_cast<Grid*>(&control(name));
        if (!g) bad(QString("%1 is not a grid").arg(name));
        return *g;
    }
    int column(Grid& g, const QString& field) override {
        int i = g.columnIndex(field);
        if (i < 0) bad(QString("%1 has no column %2").arg(g.name(), field));
        return i;
    }
    // Unlike findControl this goes on to the other forms of the application, so a record set
    // behind the active window is found too. A form that appears twice in the order does no harm.
    RecordSet* findSet(const QString& name) const {
        std::vector<Form*> order{app().topModal(), app().activeForm()};
        for (Form* f : app().forms()) order.push_back(f);
        for (Form* f : order)
            if (f)
                if (RecordSet* rs = f->findRecordSet(name)) return rs;
        return nullptr;
    }
    RecordSet& recordSet(const QString& name) override {
        RecordSet* rs = findSet(name);
        if (!rs) bad(QString("unknown record set %1").arg(name));
        return *rs;
    }

    // Running ---------------------------------------------------------------------------------

    void runUntil(const std::function<bool()>& done) {
        // done is tested before the end of the lines, so a loop finished by the very last line
        // returns normally and the action that opened it can complete.
        while (!done()) {
            if (pos >= lines.size()) throw EndOfScenario{};
            const ScenarioLine& line = lines[pos++];
            int outer = current;
            current = line.number;
            execute(line.words);
            current = outer;
            // A form that has just set modalResult is closed here, which makes the f.closed() test
            // of its modal loop come true.
            closeByModalResult();
        }
    }

    // A modal form closes once its code has set a result, after the handler that set it.
    void closeByModalResult() {
        Form* m = app().topModal();
        if (m && m->modalResult != 0 && !m->closed()) app().userAction([&] { m->close(); });
    }

    // An action the user could not have carried out is noted and the scenario goes on. Done prints
    // nothing.
    void report(const QString& name, user::Outcome r) {
        if (r == user::Outcome::Disabled) transcript.line(QString("ignored %1 disabled").arg(name));
        else if (r == user::Outcome::Hidden) transcript.line(QString("ignored %1 hidden").arg(name));
    }

    // Words are indexed without looking at the count, so a line must arrive with the right number
    // of words for its command.
    void execute(const QStringList& w) {
        const QString& cmd = w[0];
        // These four return before clearSeen, so several checks in a row can look at what one
        // action left behind. The commands below clear it before they act.
        if (cmd == "expect") return check(w);
        if (cmd == "wait") return;
        if (cmd == "dump") return dump(w.size() > 1 ? w[1] : QString());
        if (cmd == "answer") {
            // Queued for a question still to come; an answer that answerNow takes from the next
            // line does not get here.
            backend_.queueAnswer(w[1] == "yes");
            return;
        }
        backend_.clearSeen();
        if (cmd == "login") {
            QString reason = options.noServer;
            if (!options.login || !options.login(w[1], w[2], reason)) bad(reason);
        } else if (cmd == "open") {
            if (!app().hasScreen(w[1])) bad(QString("unknown screen %1").arg(w[1]));
            app().userAction([&] { app().openScreen(w[1]); });
        } else if (cmd == "focus") {
            report(w[1], user::focus(control(w[1])));
        } else if (cmd == "type") {
            Control& c = control(w[1]);
            if (!user::isEdit(c)) bad(QString("%1 is not an edit").arg(w[1]));
            report(w[1], user::typeText(c, w[2]));
        } else if (cmd == "leave") {
            Form* f = top();
            if (!f) bad("no window is open");
            user::leave(*f);
        } else if (cmd == "click") {
            clickCommand(w);
        } else if (cmd == "key") {
            KeyPress k;
            if (!parseKey(w[2], k)) bad(QString("unknown key %1").arg(w[2]));
            report(w[1], user::pressKey(control(w[1]), k));
        } else if (cmd == "col") {
            Grid& g = grid(w[1]);
            // Called for its check alone: an unknown column ends the run before anything is done
            // to the grid. The cell, dblclick and editbutton branches do the same.
            column(g, w[2]);
            report(w[1], user::selectColumn(g, w[2]));
        } else if (cmd == "cell") {
            Grid& g = grid(w[1]);
            column(g, w[2]);
            report(w[1], user::typeCell(g, w[2], w[3]));
        } else if (cmd == "move") {
            moveCommand(grid(w[1]), w[2]);
        } else if (cmd == "dblclick") {
            Grid& g = grid(w[1]);
            column(g, w[2]);
            report(w[1], user::dblClick(g, w[2]));
        } else if (cmd == "editbutton") {
            Grid& g = grid(w[1]);
            column(g, w[2]);
            report(w[1], user::editButton(g, w[2]));
        } else if (cmd == "choose") {
            // chooseNow takes the choose line itself while a dialog is open, so one that arrives
            // here has no dialog to answer.
            bad("no file dialog is open");
        } else if (cmd == "pick" || cmd == "cancel") {
            pickCommand(w);
        } else if (cmd == "close") {
            Form* f = top();
            if (!f) bad("no window is open");
            user::closeForm(*f);
        }
    }

    void clickCommand(const QStringList& w) {
        Control& c = control(w[1]);
        // A navigator's buttons: click dbnPadrao first|prior|next|last.
        if (auto* nav = dynamic_cast<Navigator*>(&c); nav && w.size() == 3) {
            // The position in this list is cast to Navigator::Btn, so both must keep the same
            // order: next gives 2.
            const int b = QStringList{"first", "prior", "next", "last"}.indexOf(w[2].toLower());
            if (b < 0) bad(QString("%1 has no button %2").arg(w[1], w[2]));
            if (const user::Outcome r = user::reach(*nav); r != user::Outcome::Done) return report(w[1], r);
            app().userAction([nav, b] { nav->press(Navigator::Btn(b)); });
            return;
        }
        if (w.size() == 2) return report(w[1], user::click(c));
        auto* g = dynamic_cast<RadioGroup*>(&c);
        if (!g) bad(QString("%1 is not a radio group").arg(w[1]));
        bool isNumber = false;
        // An item is given by its number, counted from 0, or else by its text. Of several items
        // with the same text the last wins, because the loop does not stop at a match.
        int index = w[2].toInt(&isNumber);
        if (!isNumber) {
            index = -1;
            for (int i = 0; i < g->items().size(); ++i)
                if (withoutAccel(g->items()[i]).compare(w[2], Qt::CaseInsensitive) == 0) index = i;
        }
        if (index < 0 || index >= g->items().size()) bad(QString("%1 has no item %2").arg(w[1], w[2]));
        report(w[1], user::clickItem(*g, index));
    }

    // Finds a row by number or by FIELD=value and returns its index from 0; with oneBased set, 3
    // gives 2. A malformed spec or unknown field ends in bad, a row that is not there in fail.
    int rowWhere(RecordSet& rs, int rows, const QString& spec, bool oneBased) {
        int eq = spec.indexOf('=');
        if (eq < 0) {
            bool ok = false;
            int n = spec.toInt(&ok);
            if (!ok) bad(QString("bad row %1").arg(spec));
            if (n < 1 || n > rows) fail(QString("row %1").arg(n), QString("%1 rows").arg(rows));
            return oneBased ? n - 1 : n;
        }
        // Split at the first equals sign, so NOME=a=b looks for the value a=b. The display text
        // must match exactly, and the first such row is taken.
        QString field = spec.left(eq), value = spec.mid(eq + 1);
        int f = rs.fieldIndex(field);
        if (f < 0) bad(QString("%1 has no field %2").arg(rs.name(), field));
        for (int i = 0; i < rows; ++i)
            if (rs.displayTextAt(i, f) == value) return i;
        fail(QString("a row with %1=%2").arg(field, q(value)), "none");
    }

    void moveCommand(Grid& g, const QString& spec) {
        RecordSet* rs = g.recordSet();
        if (!rs || !rs->active()) fail(QString("rows in %1").arg(g.name()), "no active record set");
        int rows = g.rowCount(), cur = g.currentRow(), target;
        // next and prior stop at the ends: with 5 rows and the current index 4, next gives min(5,
        // 4) = 4. A row number counts from 1, unlike the items of a radio group.
        if (spec == "first") target = 0;
        else if (spec == "last") target = rows - 1;
        else if (spec == "next") target = std::min(cur + 1, rows - 1);
        else if (spec == "prior") target = std::max(cur - 1, 0);
        else target = rowWhere(*rs, rows, spec, true);
        report(g.name(), user::moveRow(g, target));
    }

    void pickCommand(const QStringList& w) {
        if (picks.empty()) bad("no search list is open");
        PickState& p = *picks.back();
        // Ends the waiting pickLoop at its next test. After cancel, result stays as it was
        // created.
        p.done = true;
        if (w[0] == "cancel") return;
        RecordSet* rs = p.list->rows;
        int rows = rs ? rs->recordCount() : 0;
        for (int i = 1; i < w.size(); ++i) p.result.rows.push_back(rowWhere(*rs, rows, w[i], true));
        p.result.picked = true;
    }

    PickResult pickLoop(const PickList& list) {
        PickState st;
        st.list = &list;
        picks.push_back(&st);
        // Removes the pointer to st on every way out, also when Stop or EndOfScenario passes
        // through; otherwise picks would keep the address of a dead stack variable.
        struct Pop {
            std::vector<PickState*>& v;
            ~Pop() { v.pop_back(); }
        } pop{picks};
        runUntil([&] { return st.done; });
        return st.result;
    }

    // pos is already past the line that acted, so the next line is looked at here and consumed if
    // it is an answer; a word other than yes counts as no. Without one the run fails under the
    // asking line's number.
    bool answerNow(const QString& question) {
        // The answer may be written right after the action that asks.
        if (pos < lines.size() && lines[pos].words[0] == "answer") {
            bool yes = lines[pos].words[1] == "yes";
            ++pos;
            return yes;
        }
        fail(QString("an answer to question %1").arg(q(question)), "none given");
    }

    // The file dialog's answer is the line right after the action that opens it.
    QString chooseNow(const FileChoice& choice) {
        if (pos >= lines.size() || lines[pos].words[0] != "choose")
            fail(QString("a file for the dialog %1").arg(q(choice.title)), "none given");
        const QString word = lines[pos++].words[1];
        if (word == "cancel") return {};
        // absoluteFilePath leaves an absolute path alone and puts a relative one under folder;
        // cleanPath then resolves the dots, so ../c.txt from /a/b gives /a/c.txt.
        return QDir::cleanPath(QDir(folder.isEmpty() ? QDir::currentPath() : folder).absoluteFilePath(word));
    }

    // While a modal form works, the clicks written for it run between two steps of the work.
    void clicksBetweenSteps(Form& f) {
        // Stops at the first line that is no click or names a control f does not have, and leaves
        // that line to the loop that reads next.
        while (pos < lines.size() && lines[pos].words[0] == "click" && f.find(lines[pos].words[1])) {
            const ScenarioLine& line = lines[pos++];
            const int outer = current;
            current = line.number;
            execute(line.words);
            current = outer;
        }
    }

    // Checks ----------------------------------------------------------------------------------

    void check(const QStringList& w) {
        bool opposite = false;
        // expect disabled btnOk finds the kind of enabled with opposite set, so run gets holds =
        // false and btnOk as its argument. kind is used without a null test: an unknown word must
        // have been turned down before.
        const CheckKind* kind = findCheck(w[1], &opposite);
        kind->run(*this, *kind, w.mid(2), !opposite);
    }

    // Dump ------------------------------------------------------------------------------------

    QString describe(Control& c) {
        QString s = QString("%1 %2").arg(c.name(), kindName(c.kind()));
        QString t = shownText(c);
        if (!t.isEmpty()) s += " text=" + q(t);
        if (!c.caption().isEmpty() && c.caption() != t) s += " caption=" + q(c.caption());
        if (!c.isEnabled()) s += " disabled";
        if (!visibleChain(c)) s += " hidden";
        if (c.readOnly()) s += " readonly";
        if (c.checked()) s += " checked";
        if (c.focused()) s += " focused";
        if (auto* pc = dynamic_cast<PageControl*>(&c); pc && pc->activePage()) s += " page=" + pc->activePage()->name();
        return s;
    }

    void dumpGrid(Grid& g) {
        QStringList head;
        for (const Column& col : g.columns())
            if (col.visible) head << col.field;
        transcript.line("  | " + head.join(" | ") + " |");
        for (int r = 0; r < g.rowCount(); ++r) {
            QStringList cells;
            for (int i = 0; i < int(g.columns().size()); ++i)
                if (g.columns()[i].visible) cells << g.cellText(r, i);
            transcript.line(QString(r == g.currentRow() ? "> | " : "  | ") + cells.join(" | ") + " |");
        }
    }

    void dump(const QString& name) {
        if (name.isEmpty()) {
            Form* f = top();
            if (!f) {
                transcript.line("dump no window");
                return;
            }
            transcript.line(QString("dump window %1 %2").arg(f->className(), q(f->caption())));
            for (Control* c : f->allControls()) transcript.line("  " + describe(*c));
            return;
        }
        // A control hides a record set of the same name. A name that is neither ends the run in
        // recordSet.
        if (Control* c = findControl(name)) {
            transcript.line("dump " + describe(*c));
            if (auto* g = dynamic_cast<Grid*>(c)) dumpGrid(*g);
            return;
        }
        RecordSet& rs = recordSet(name);
        transcript.line(QString("dump %1 %2 %3 rows")
                            .arg(rs.name(), stateName(rs.state()))
                            .arg(rs.active() ? rs.recordCount() : 0));
    }

    int run(const QString& text) {
        Scenario s = parseScenario(text);
        if (s.error) {
            transcript.line(QString("ERROR %1: %2").arg(s.error->line).arg(s.error->reason));
            return 2;
        }
        lines = std::move(s.lines);
        pos = 0;
        // Null when there was none. It has to be put back because backend_ belongs to this runner,
        // and the application must not go on pointing at it.
        Backend* previous = app().hasBackend() ? &app().backend() : nullptr;
        app().setBackend(&backend_);
        backend_.modalLoop = [this](Form& f) { runUntil([&] { return f.closed(); }); };
        backend_.answerQuestion = [this](const QString& question) { return answerNow(question); };
        backend_.pickHandler = [this](const PickList& list) { return pickLoop(list); };
        backend_.fileHandler = [this](const FileChoice& choice) { return chooseNow(choice); };
        backend_.betweenSteps = [this](Form& f) { clicksBetweenSteps(f); };
        int code = 0;
        try {
            // This loop has no end of its own: it is left when the lines run out or by Stop.
            runUntil([] { return false; });
        } catch (const EndOfScenario&) {
            code = 0;
        } catch (const Stop& s) {
            code = s.code;
        }
        app().setBackend(previous);
        return code;
    }
};

ScenarioRunner::ScenarioRunner(std::ostream& out, Options options)
    : d(std::make_unique<Impl>(out, std::move(options))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
ScenarioRunner::~ScenarioRunner() = default;

int ScenarioRunner::run(const QString& text) { return d->run(text); }

void ScenarioRunner::setFolder(const QString& folder) { d->folder = folder; }

int ScenarioRunner::runFile(const QString& path) {
    // Set before run, which resolves the paths of choose against it; it replaces what setFolder
    // gave.
    d->folder = QFileInfo(path).absolutePath();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        d->transcript.line(QString("ERROR 0: cannot read %1").arg(path));
        return 2;
    }
    return run(QString::fromUtf8(f.readAll()));
}

const Transcript& ScenarioRunner::transcript() const { return d->transcript; }

}  // namespace ctb::headless
