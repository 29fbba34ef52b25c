#pragma once
#include "platform/form/Control.h"

class QWidget;

namespace ctb::qt {

class FormView;

// What a binder built for a control: its widget, the widget that takes its focus when that is
// another one, and whether the binder bound the control itself (containers do, before their
// children, so names and filters are in place in creation order).
struct Built {
    QWidget* widget = nullptr;
    QWidget* focus = nullptr;
    bool bound = false;
};

// One kind of control on the desktop: the widget built for it, its clicks and keys sent to
// the model, and the model's state of that kind copied onto it. The state every control
// shares (enabled, visible, hint, bold) is the view's.
struct Binder {
    Built (*build)(FormView& view, form::Control& c, QWidget* parent);
    void (*sync)(FormView& view, form::Control& c, QWidget* w);
};

// Null for what the view places itself: the form, menus, tab sheets and splitters.
const Binder* binderFor(form::Kind kind);

namespace binders {
extern const Binder button;
extern const Binder searchButton;
extern const Binder edit;   // plain, masked, date and number edits, and memos
extern const Binder label;  // labels and field texts
extern const Binder box;    // panels and group boxes
extern const Binder scrollBox;
extern const Binder pageControl;
extern const Binder grid;
extern const Binder navigator;
extern const Binder checkBox;
extern const Binder radioButton;
extern const Binder radioGroup;
extern const Binder animation;
extern const Binder progressBar;
}  // namespace binders

}  // namespace ctb::qt
