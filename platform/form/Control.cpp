/*
 * Holds the state shared by all controls and the tree that links them. A setter returns early when
 * the value is unchanged; otherwise it stores the value and then notifies the backend, if one is
 * set. Whether a control is usable or on screen is not stored but worked out on each question by
 * walking up the parents.
 */
#include "Control.h"
#include "Application.h"
#include "Controls.h"
#include "Form.h"

namespace ctb::form {

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Form:
        return "Form";
    case Kind::Button:
        return "Button";
    case Kind::SearchButton:
        return "SearchButton";
    case Kind::Edit:
        return "Edit";
    case Kind::MaskEdit:
        return "MaskEdit";
    case Kind::DateEdit:
        return "DateEdit";
    case Kind::NumberEdit:
        return "NumberEdit";
    case Kind::Memo:
        return "Memo";
    case Kind::Label:
        return "Label";
    case Kind::DbText:
        return "DbText";
    case Kind::Panel:
        return "Panel";
    case Kind::GroupBox:
        return "GroupBox";
    case Kind::ScrollBox:
        return "ScrollBox";
    case Kind::PageControl:
        return "PageControl";
    case Kind::TabSheet:
        return "TabSheet";
    case Kind::Grid:
        return "Grid";
    case Kind::Navigator:
        return "Navigator";
    case Kind::Menu:
        return "Menu";
    case Kind::MenuItem:
        return "MenuItem";
    case Kind::RadioGroup:
        return "RadioGroup";
    case Kind::RadioButton:
        return "RadioButton";
    case Kind::CheckBox:
        return "CheckBox";
    case Kind::Splitter:
        return "Splitter";
    case Kind::Animation:
        return "Animation";
    case Kind::ProgressBar:
        return "ProgressBar";
    }
    // Reached by a value that none of the cases names.
    return "Control";
}

namespace {
bool focusableKind(Kind k) {
    switch (k) {
    case Kind::Button:
    case Kind::Edit:
    case Kind::MaskEdit:
    case Kind::DateEdit:
    case Kind::NumberEdit:
    case Kind::Memo:
    case Kind::PageControl:
    case Kind::Grid:
    case Kind::RadioGroup:
    case Kind::RadioButton:
    case Kind::CheckBox:
        return true;
    default:
        return false;
    }
}
}  // namespace

Control::Control(Form* form, Control* parent, Kind kind, QString name)
    : form_(form), parent_(parent), kind_(kind), name_(std::move(name)) {
    // The kind sets the starting values: a Button takes focus and is a tab stop, a Label or
    // SearchButton is neither.
    takesFocus_ = focusableKind(kind);
    tabStop_ = takesFocus_;
    if (parent_) parent_->children_.push_back(this);
}

// Children are detached, not deleted. Clearing their parent_ keeps their own destructors from
// reaching into this control later.
Control::~Control() {
    if (parent_) std::erase(parent_->children_, this);
    for (Control* c : children_) c->parent_ = nullptr;
}

// A control contains itself; a null `other` gives false.
bool Control::contains(const Control* other) const {
    for (const Control* c = other; c; c = c->parent_)
        if (c == this) return true;
    return false;
}

void Control::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    changed();
}

void Control::setVisible(bool on) {
    if (visible_ == on) return;
    visible_ = on;
    changed();
}

// Example: an edit with its own flag on, inside a disabled panel, reports false, and true again
// once the panel is enabled. The edit's own flag never changes.
bool Control::isEnabled() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->enabled_) return false;
    return true;
}

bool Control::isShowing() const {
    for (const Control* c = this; c; c = c->parent_) {
        if (!c->visible_) return false;
        // A page counts as showing only while it is the active one, so controls on a hidden page
        // report false although their visible_ flags are on.
        if (c->kind_ == Kind::TabSheet) {
            auto* sheet = static_cast<const TabSheet*>(c);
            if (sheet->pageControl() && sheet->pageControl()->activePage() != sheet) return false;
        }
    }
    return true;
}

void Control::setReadOnly(bool on) {
    if (readOnly_ == on) return;
    readOnly_ = on;
    changed();
}

void Control::setText(const QString& text) {
    // This test also ends recursion: when onChange sets the text again, the nested call stops as
    // soon as the text no longer differs.
    if (text_ == text) return;
    text_ = text;
    changed();
    if (onChange) onChange(*this);
}

void Control::setCaption(const QString& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    changed();
}

void Control::setChecked(bool on) {
    if (checked_ == on) return;
    checked_ = on;
    changed();
}

bool Control::focused() const { return form_ && form_->focusedControl() == this; }

void Control::setFocus() {
    if (form_) form_->focus(this);
}

// Disabled or hidden parents rule out focus too. keyboardFocusOnly_ admits a control whose kind
// does not take focus by itself.
bool Control::canFocus() const {
    return form_ && kind_ != Kind::Form && (takesFocus_ || keyboardFocusOnly_) && isEnabled() && isShowing();
}

void Control::changed() {
    if (app().hasBackend()) app().backend().controlChanged(*this);
}

}  // namespace ctb::form
