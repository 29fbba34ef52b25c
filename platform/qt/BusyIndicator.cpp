/*
 * Draws the busy ring from two pieces of state, the active flag and a clock. step() works out the
 * bright dot from the elapsed time, so the timer only asks for repaints, and a late tick skips
 * dots without slowing the ring. setActive, showEvent and hideEvent all end in updateTimer, which
 * decides whether the timer runs.
 */
#include "BusyIndicator.h"
#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace ctb::qt {

namespace {
constexpr int kStepMs = 100;
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setInterval(kStepMs);
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clock_.start();
}

void BusyIndicator::setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    if (on) clock_.restart();
    updateTimer();
    update();
}

bool BusyIndicator::running() const { return timer_->isActive(); }

// At 350 ms the bright dot is 3; at 850 ms it is 8 % 8, the first dot again.
int BusyIndicator::step() const { return active_ ? int((clock_.elapsed() / kStepMs) % dots()) : -1; }

QSize BusyIndicator::sizeHint() const {
    const int side = std::max(16, fontMetrics().height() + 4);
    return {side, side};
}

void BusyIndicator::updateTimer() {
    if (active_ && isVisible()) timer_->start();
    else timer_->stop();
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal side = std::min(width(), height());
    const qreal dot = side / 7.0;
    const qreal radius = side / 2.0 - dot;
    const QPointF centre = QRectF(rect()).center();
    const int bright = step();
    QColor base = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    for (int i = 0; i < dots(); ++i) {
        // The quarter turn taken off puts dot 0 at the top; y grows downwards, so the dots go
        // clockwise.
        const qreal angle = 2 * M_PI * i / dots() - M_PI / 2;
        // The dots behind the bright one fade out, like a tail.
        const int behind = bright < 0 ? dots() : (bright - i + dots()) % dots();
        QColor c = base;
        // With dot 5 bright, dot 4 gets 0.40, dot 3 gets 0.25 and the others 0.18.
        c.setAlphaF(behind == 0 ? 1.0 : behind < 3 ? 0.55 - 0.15 * behind : 0.18);
        p.setBrush(c);
        p.drawEllipse(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)), dot, dot);
    }
}

}  // namespace ctb::qt
