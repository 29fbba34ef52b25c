#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace ctb::desktop::testing {

// Saves what the widget's window shows as NAME.png in the screenshots folder (CTB_SCREENSHOTS,
// else the build folder's screenshots/).
QString saveScreenshot(QWidget* w, const QString& name);
// The same of the whole screen, every window where it stands.
QString saveScreenScreenshot(const QString& name);
// Waits (up to 5 s) until the window is the active one with the keyboard focus inside it, as
// the user meets a dialog that has just opened.
bool waitForFocusIn(QWidget* window);

// Plays the user at the next modal windows: each step waits for a modal widget to be on screen
// (a message box, a question, a modal form) and runs on it; the steps run in order from inside
// the nested loops the code under test opens.
class ModalUser {
public:
    using Step = std::function<void(QWidget* modal)>;
    void then(Step step);
    // A step that clicks the modal window's button named `buttonName` (objectName).
    void click(const QString& buttonName);
    bool done() const;
    QStringList texts;  // the text of each message box or question met, in order

private:
    void arm();
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool armed_ = false;
};

}  // namespace ctb::desktop::testing
