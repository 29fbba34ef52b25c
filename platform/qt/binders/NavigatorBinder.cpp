#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include "Binder.h"
#include "platform/form/Application.h"
#include "platform/form/Controls.h"
#include "platform/form/UserInput.h"
#include "platform/qt/FormView.h"

namespace ctb::qt {

using form::Control;

namespace {

Built buildNavigator(FormView& view, Control& c, QWidget* parent) {
    Control* cp = &c;
    auto* bar = new QWidget(parent);
    auto* lay = new QHBoxLayout(bar);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    using Btn = form::Navigator::Btn;
    const std::pair<Btn, QStyle::StandardPixmap> buttons[] = {{Btn::First, QStyle::SP_MediaSkipBackward},
                                                              {Btn::Prior, QStyle::SP_MediaSeekBackward},
                                                              {Btn::Next, QStyle::SP_MediaSeekForward},
                                                              {Btn::Last, QStyle::SP_MediaSkipForward}};
    const char* const names[] = {"Primeiro", "Anterior", "Próximo", "Último"};
    int i = 0;
    for (auto [btn, pix] : buttons) {
        auto* b = new QToolButton(bar);
        b->setObjectName(c.name() + QStringLiteral("_") + QString::number(i));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setIcon(bar->style()->standardIcon(pix));
        b->setToolTip(QString::fromUtf8(names[i++]));
        lay->addWidget(b);
        QObject::connect(b, &QToolButton::clicked, &view, [&view, cp, btn = btn] {
            if (!view.form() || form::user::reach(*cp) != form::user::Outcome::Done) return;
            form::app().userAction([&] { static_cast<form::Navigator*>(cp)->press(btn); });
            view.afterUser();
        });
    }
    return {bar};
}

}  // namespace

const Binder binders::navigator{buildNavigator, nullptr};

}  // namespace ctb::qt
