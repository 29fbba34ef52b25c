#pragma once
// The module's windows, headless, over a bench bed's running server and its database: the
// client's settings, the module's environment and screens, and a scenario runner to play the
// user; the module is released when the object goes.
#include <QString>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "CTB12100/Pkg_Ctb12100.h"
#include "bench/BenchBed.h"
#include "platform/Settings.h"
#include "platform/headless/ScenarioRunner.h"
#include "platform/net/NetConnection.h"
#include "platform/query/DbConnection.h"

namespace ctb::bench {

class BenchWindow {
public:
    explicit BenchWindow(Bed& bed) {
        Settings::instance().reset();
        Settings::instance().setWebUrl(QStringLiteral("127.0.0.1"));
        Settings::instance().setWebPort(bed.port());
        Settings::instance().setOperador(QStringLiteral("bench"));
        setModuleEnvironment({DbConnection::open(QStringLiteral("sqlite:") + bed.dsn().path), [](NetConnection& n) {
                                  return n.login(QStringLiteral("bench"), QStringLiteral("bench"));
                              }});
        registerModuleScreens();
    }
    ~BenchWindow() {
        releaseModule();
        setModuleEnvironment({});
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    // Runs the scenario lines; the milliseconds they took. A scenario that fails shows its
    // transcript and throws: a step that did not happen is never timed as a fast one.
    double run(const QString& lines) {
        transcript_.str({});
        const auto t0 = Clock::now();
        const int code = runner_.run(lines);
        const double took = ms(Clock::now() - t0);
        if (code != 0) {
            std::fputs(transcript_.str().c_str(), stderr);
            throw std::runtime_error("scenario failed");
        }
        return took;
    }

private:
    std::ostringstream transcript_;
    headless::ScenarioRunner runner_{transcript_};
};

}  // namespace ctb::bench
