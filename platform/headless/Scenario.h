#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ctb::headless {

struct ScenarioLine {
    int number = 0;     // 1-based line of the file
    QStringList words;  // command first
};

struct ScenarioError {
    int line = 0;
    QString reason;
};

// Words of one line: blanks separate them, '#' outside quotes starts a comment, a quoted word
// may be empty or hold blanks, with \" and \\ inside. Nullopt and a reason for a bad line.
std::optional<QStringList> splitWords(QStringView line, QString* reason = nullptr);

// Every non-empty line of a scenario; the first bad line (syntax, unknown command, wrong
// number of words) is reported instead.
struct Scenario {
    std::vector<ScenarioLine> lines;
    std::optional<ScenarioError> error;
};
Scenario parseScenario(const QString& text);

}  // namespace ctb::headless
