/*
 * Builds the widgets for buttons and search buttons and copies captions onto them. Clicks change
 * nothing here: they go to the view's userClick() with the control, and the model decides what
 * follows. The model's focus rules choose the widget, a push button where focus is possible and a
 * flat tool button where it is not, and sync tells them apart by widget type.
 */
#include <QPushButton>
#include <QToolButton>
#include "Binder.h"
#include "platform/qt/FormView.h"
#include "platform/qt/Icons.h"

namespace ctb::qt {

using form::Control;

namespace {

// A button that takes no focus is a toolbar button: its icon, or its text when it has none.
Built buildButton(FormView& view, Control& c, QWidget* parent) {
    Control* cp = &c;
    if (c.keyboardFocusOnly()) {
        // A dialog's button: reached with Tab, pressed with Enter or Space (through the
        // model), and a click leaves the focus where it was.
        auto* b = new QPushButton(parent);
        // With auto-default on, Qt would let a focused button take over Enter from the form's
        // default button.
        b->setAutoDefault(false);
        b->setDefault(c.form() && c.form()->defaultButton == &c);
        b->setFocusPolicy(Qt::TabFocus);
        b->setIcon(iconFor(c.name()));
        QObject::connect(b, &QPushButton::clicked, &view, [&view, cp] { view.userClick(*cp); });
        return {b};
    }
    // Tested after keyboardFocusOnly(), so a control for which that holds gets a push button
    // whatever this returns.
    if (!c.takesFocus()) {
        auto* b = new QToolButton(parent);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(22, 22));
        QIcon icon = iconFor(c.name());
        if (!icon.isNull()) b->setIcon(icon);
        b->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        QObject::connect(b, &QToolButton::clicked, &view, [&view, cp] { view.userClick(*cp); });
        return {b};
    }
    auto* b = new QPushButton(parent);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    QObject::connect(b, &QPushButton::clicked, &view, [&view, cp] { view.userClick(*cp); });
    return {b};
}

void syncButton(FormView&, Control& c, QWidget* w) {
    if (auto* b = qobject_cast<QToolButton*>(w)) {
        // A caption sits beside the icon, or alone without one. With neither caption nor icon the
        // hint is shown, and failing that the control's name, so the button is not blank.
        if (!c.caption().isEmpty()) {
            b->setText(c.caption());
            if (!b->icon().isNull()) b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        } else if (b->icon().isNull()) {
            b->setText(c.hint().isEmpty() ? c.name() : c.hint());
        }
    } else if (auto* p = qobject_cast<QPushButton*>(w)) {
        p->setText(c.caption().isEmpty() ? c.hint() : c.caption());
    }
}

Built buildSearchButton(FormView& view, Control& c, QWidget* parent) {
    Control* cp = &c;
    auto* b = new QToolButton(parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(iconFor(QStringLiteral("btnPesquisa")));
    // Writes the default into the model's control, and only when it has no hint of its own.
    if (c.hint().isEmpty()) c.setHint(QStringLiteral("Pesquisar"));
    QObject::connect(b, &QToolButton::clicked, &view, [&view, cp] { view.userClick(*cp); });
    return {b};
}

}  // namespace

const Binder binders::button{buildButton, syncButton};
// There is no state of its own kind to copy, so sync is null and must be tested before it is
// called.
const Binder binders::searchButton{buildSearchButton, nullptr};

}  // namespace ctb::qt
