#pragma once
#include <QElapsedTimer>
#include <QWidget>

class QTimer;

namespace ctb::qt {

// The widget of an Animation control: a ring of dots whose bright dot goes round while the
// control is active, and stands still (all dots dim) while it is not. The step shown follows the
// clock, so a window painted in the middle of a long call (no event loop) still shows it moving;
// the timer that repaints it runs only while it is active and on screen.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    void setActive(bool on);
    bool active() const { return active_; }
    bool running() const;  // its timer repaints it
    int step() const;      // the bright dot, 0 to dots() - 1; -1 while inactive
    static constexpr int dots() { return 8; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();
    bool active_ = false;
    QTimer* timer_;
    QElapsedTimer clock_;
};

}  // namespace ctb::qt
