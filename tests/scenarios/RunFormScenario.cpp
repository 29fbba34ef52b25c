// Runs one scenario file against the test screen and checks its exit code against the
// "# expect-exit N" comment on its first line; when FILE.out exists, the transcript must
// equal it line for line.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <iostream>
#include <sstream>
#include "TestScreen.h"
#include "platform/headless/ScenarioRunner.h"

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    // Exit code 2 means that the scenario could not be run at all, while 1 is kept for a scenario
    // that ran with the wrong result.
    if (argc != 2) {
        std::cerr << "usage: test_form_scenarios FILE.scn\n";
        return 2;
    }
    QString path = QString::fromLocal8Bit(argv[1]);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::cerr << "cannot read " << argv[1] << '\n';
        return 2;
    }
    QString text = QString::fromUtf8(f.readAll());
    QString first = text.section('\n', 0, 0).trimmed();
    int expected = 0;
    // Split at blanks, "# expect-exit 3" has the number as part 2. Without the comment, or if the
    // number cannot be read, 0 is expected.
    if (first.startsWith("# expect-exit")) expected = first.section(' ', 2, 2).toInt();

    // Has to come before the run, so that the scenario can find the test screen.
    ctb::testing::registerTestScreen();
    std::ostringstream out;
    ctb::headless::ScenarioRunner runner(out);
    int code = runner.run(text);
    std::cout << out.str();

    bool ok = code == expected;
    if (!ok) std::cerr << "exit " << code << ", expected " << expected << '\n';
    QFile golden(path + ".out");
    if (golden.open(QIODevice::ReadOnly)) {
        // Blank lines are dropped from the expected text.
        QStringList want = QString::fromUtf8(golden.readAll()).split('\n', Qt::SkipEmptyParts);
        const QStringList& got = runner.transcript().lines();
        for (int i = 0; i < std::max(want.size(), got.size()); ++i) {
            QString w = i < want.size() ? want[i] : "(nothing)", g = i < got.size() ? got[i] : "(nothing)";
            if (w != g) {
                std::cerr << "transcript line " << i + 1 << ": expected \"" << w.toStdString() << "\", got \""
                          << g.toStdString() << "\"\n";
                ok = false;
                break;
            }
        }
    }
    return ok ? 0 : 1;
}
