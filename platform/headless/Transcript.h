#pragma once
#include <QString>
#include <QStringList>
#include <ostream>

namespace ctb::headless {

// The lines a scenario prints, kept for the runner's checks and written to a stream as they
// come (the shell's standard output).
class Transcript {
public:
    explicit Transcript(std::ostream* out = nullptr) : out_(out) {}
    void line(const QString& text);
    const QStringList& lines() const { return lines_; }
    // "text" with \" and \\ escaped, as the scenarios write words.
    static QString quoted(const QString& text);

private:
    std::ostream* out_;
    QStringList lines_;
};

}  // namespace ctb::headless
