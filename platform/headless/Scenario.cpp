/*
 * Turns a scenario's text into numbered lists of words and checks their form before anything runs.
 * parseScenario splits each row with splitWords, then tests the command and its word count against
 * actions(), and for `expect` the check's own word against the table behind findCheck. It stops at
 * the first bad row, with the rows before it still in lines.
 */
#include "Scenario.h"
#include <QHash>
#include "ScenarioChecks.h"

namespace ctb::headless {

std::optional<QStringList> splitWords(QStringView line, QString* reason) {
    QStringList words;
    int i = 0, n = int(line.size());
    while (i < n) {
        QChar c = line.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // Reached only at the start of a word: `a #b` ends after a, while `a#b` is one word.
        if (c == '#') break;
        QString word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                QChar d = line.at(i);
                // Any other backslash stands for itself, so "C:\dir" keeps its own, but a
                // backslash right before the closing quote escapes it and leaves the word
                // unterminated.
                if (d == '\\' && i + 1 < n && (line.at(i + 1) == '"' || line.at(i + 1) == '\\')) {
                    word += line.at(i + 1);
                    i += 2;
                    continue;
                }
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                word += d;
                ++i;
            }
            if (!closed) {
                if (reason) *reason = "unterminated quote";
                return std::nullopt;
            }
            if (i < n && !line.at(i).isSpace() && line.at(i) != '#') {
                if (reason) *reason = "a quoted word must end at a blank";
                return std::nullopt;
            }
        } else {
            while (i < n && !line.at(i).isSpace()) word += line.at(i++);
        }
        // An empty quoted word is added too and counts towards the arity, which lets a scenario
        // type or expect an empty text.
        words << word;
    }
    return words;
}

namespace {
const QHash<QString, Arity>& actions() {
    static const QHash<QString, Arity> a = {
        {"login", {2, 2}},    {"open", {1, 1}},   {"focus", {1, 1}},      {"type", {2, 2}},    {"leave", {0, 0}},
        {"click", {1, 2}},    {"key", {2, 2}},    {"col", {2, 2}},        {"cell", {3, 3}},    {"move", {2, 2}},
        {"dblclick", {2, 2}}, {"answer", {1, 1}}, {"pick", {1, -1}},      {"cancel", {0, 0}},  {"close", {0, 0}},
        {"wait", {0, 0}},     {"dump", {0, 1}},   {"editbutton", {2, 2}}, {"expect", {1, -1}}, {"choose", {1, 1}},
    };
    return a;
}
}  // namespace

Scenario parseScenario(const QString& text) {
    Scenario s;
    const QStringList rows = text.split('\n');
    for (int i = 0; i < rows.size(); ++i) {
        QString reason;
        QString row = rows[i];
        // Files with CRLF line ends leave a '\r' after the split.
        if (row.endsWith('\r')) row.chop(1);
        auto words = splitWords(row, &reason);
        if (!words) {
            s.error = ScenarioError{i + 1, reason};
            return s;
        }
        if (words->isEmpty()) continue;
        const QString cmd = words->first();
        auto a = actions().find(cmd);
        if (a == actions().end()) {
            s.error = ScenarioError{i + 1, QString("unknown command \"%1\"").arg(cmd)};
            return s;
        }
        // The command itself is not counted: `type A "x"` has 3 words and must fit {2, 2} with 2.
        if (!a->fits(int(words->size()) - 1)) {
            s.error = ScenarioError{i + 1, QString("wrong number of words for %1").arg(cmd)};
            return s;
        }
        // The arity of `expect` is at least 1, so words->at(1) exists here.
        if (cmd == "expect") {
            bool opposite = false;
            const CheckKind* c = findCheck(words->at(1), &opposite);
            if (!c) {
                s.error = ScenarioError{i + 1, QString("unknown check \"%1\"").arg(words->at(1))};
                return s;
            }
            // Both `expect` and the check's word are left out: `expect nomessage` gives 0, which
            // fits the opposite's {0, 0}.
            if (!(opposite ? c->oppositeArity : c->arity).fits(int(words->size()) - 2)) {
                s.error = ScenarioError{i + 1, QString("wrong number of words for expect %1").arg(words->at(1))};
                return s;
            }
        }
        if (cmd == "answer" && words->at(1) != "yes" && words->at(1) != "no") {
            s.error = ScenarioError{i + 1, "answer takes yes or no"};
            return s;
        }
        s.lines.push_back({i + 1, *words});
    }
    return s;
}

}  // namespace ctb::headless
