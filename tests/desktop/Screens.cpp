/*
 * Helpers for the desktop tests: they save pictures, wait for keyboard focus and play the user in
 * front of modal windows. ModalUser queues steps, and a timer gives each newly seen modal window
 * to the next one, so steps must be queued before the call that opens the window.
 */
#include "Screens.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace ctb::desktop::testing {

namespace {

QString screenshotPath(const QString& name) {
    QString dir = qEnvironmentVariable("CTB_SCREENSHOTS", QStringLiteral(CTB_SCREENSHOT_DIR));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

}  // namespace

QString saveScreenshot(QWidget* w, const QString& name) {
    const QString path = screenshotPath(name);
    // Grabs the whole top-level window that holds w; with a null w nothing is written, yet the
    // path is still returned.
    if (w) w->window()->grab().save(path);
    return path;
}

QString saveScreenScreenshot(const QString& name) {
    const QString path = screenshotPath(name);
    if (QScreen* screen = QGuiApplication::primaryScreen()) screen->grabWindow(0).save(path);
    return path;
}

bool waitForFocusIn(QWidget* window) {
    return QTest::qWaitFor(
        [window] {
            QWidget* f = QApplication::focusWidget();
            // An active window is not enough: the focus must have reached a widget inside it.
            // Gives up after five seconds.
            return window->isActiveWindow() && f && window->isAncestorOf(f);
        },
        5000);
}

void ModalUser::then(Step step) {
    steps_.push_back(std::move(step));
    arm();
}

void ModalUser::click(const QString& buttonName) {
    then([buttonName](QWidget* modal) {
        auto* b = modal->findChild<QAbstractButton*>(buttonName);
        if (b) b->click();
    });
}

bool ModalUser::done() const { return next_ >= steps_.size(); }

// Polls, because the modal window appears inside a call the test is still waiting on.
void ModalUser::arm() {
    if (armed_ || done()) return;
    armed_ = true;
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto seenModal = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, [this, timer, seenModal] {
        QWidget* modal = QApplication::activeModalWidget();
        // One window uses up one step, however many ticks it stays open. The QPointer turns null
        // when that window is deleted, so a later one at the same address still counts as new.
        if (!modal || !modal->isVisible() || modal == seenModal->data()) return;
        *seenModal = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) texts << box->text();
        // Copied and counted before it runs, because a step may itself call then(), which grows
        // steps_ and may need to start a new timer.
        Step step = steps_[next_++];
        if (done()) {
            armed_ = false;
            timer->stop();
            timer->deleteLater();
        }
        step(modal);
    });
    timer->start();
}

}  // namespace ctb::desktop::testing
