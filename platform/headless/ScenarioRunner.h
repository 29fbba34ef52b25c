#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include "Transcript.h"

namespace ctb::headless {

struct RunnerOptions {
    // Logs the user in on the application server; false with a reason shown to the
    // scenario's author. Without it, a login reports that there is no server.
    std::function<bool(const QString& user, const QString& password, QString& reason)> login;
    QString noServer = "no application server: run with --server URL or --demo";
};

// Runs a scenario against the windows with the headless backend: one transcript line per
// effect, and the exit code of the scenario: 0 when every check held, 1 at the first that did
// not (after "FAIL <line>: <expected> / <found>"), 2 for a scenario that cannot be run
// ("ERROR <line>: <reason>": bad syntax, unknown command, control or screen).
class ScenarioRunner {
public:
    using Options = RunnerOptions;

    explicit ScenarioRunner(std::ostream& out, Options options = {});
    ~ScenarioRunner();

    int run(const QString& text);
    // Where the relative paths of `choose` start; runFile sets the scenario file's folder.
    void setFolder(const QString& folder);
    int runFile(const QString& path);
    const Transcript& transcript() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace ctb::headless
