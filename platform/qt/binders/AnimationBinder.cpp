/*
 * Shows an animation control as a BusyIndicator: build only creates the widget, and sync later
 * copies the model's active flag onto it, ignoring other widget types.
 */
#include "Binder.h"
#include "platform/form/Controls.h"
#include "platform/qt/BusyIndicator.h"

namespace ctb::qt {

using form::Control;

namespace {

Built buildAnimation(FormView&, Control&, QWidget* parent) {
    return {new BusyIndicator(parent)};  // moves while the control is active
}

void syncAnimation(FormView&, Control& c, QWidget* w) {
    if (auto* b = dynamic_cast<BusyIndicator*>(w)) b->setActive(static_cast<form::Animation&>(c).active);
}

}  // namespace

const Binder binders::animation{buildAnimation, syncAnimation};

}  // namespace ctb::qt
