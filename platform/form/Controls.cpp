/*
 * Gives each control its own behavior on top of Control: what a new text, choice, page or record
 * does, and when the backend or a handler hears of it. Edits pass text through their mask before
 * Control::setText stores it, and typed keys go by way of display text and caret. Choices store
 * the new state first and run the click event last, so a handler reads settled values. The
 * data-aware controls reach their rows through a data source they do not own.
 */
#include "Controls.h"
#include <algorithm>
#include "Application.h"
#include "Form.h"
#include "records/Abandon.h"
#include "records/DisplayRules.h"
#include "records/MessageTables.h"

namespace ctb::form {

Button::Button(Form* f, Control* parent, QString name) : Control(f, parent, Kind::Button, name) {
    // Toolbar buttons are graphic buttons: no focus, so pressing one runs no exit.
    bool toolbar = name.startsWith(QLatin1String("sbt"), Qt::CaseInsensitive);
    takesFocus_ = !toolbar;
    tabStop_ = !toolbar;
}

// Edits ---------------------------------------------------------------------------------------

Edit::Edit(Form* f, Control* parent, QString name, Kind kind) : Control(f, parent, kind, name) {}

// Text already present is passed through the new mask, so that text() holds what this mask would
// save.
void Edit::setEditMask(const QString& mask) {
    mask_ = EditMask(mask);
    if (!mask_.empty()) {
        QString t = mask_.saved(mask_.applyTyped(text()));
        if (t != text()) Control::setText(t);
    }
    changed();
}

QString Edit::displayText() const { return mask_.empty() ? text() : mask_.applyTyped(text()); }

// Code may pass the text with or without literals: under the date mask both "01022024" and
// "01/02/2024" are stored as "01/02/2024".
void Edit::setText(const QString& text) {
    Control::setText(mask_.empty() ? text : mask_.saved(mask_.applyTyped(text)));
}

// Places the character after the last filled position, or at the start when the whole text is
// selected. A refused character leaves text and selection as they were, because allSelected_ is
// cleared only after the checks.
bool Edit::typeChar(QChar ch) {
    if (readOnly() || ch.isNull() || ch < QChar(' ')) return false;
    if (!accepts(ch)) return false;
    if (!mask_.empty()) {
        QString display = allSelected_ ? mask_.blankDisplay() : mask_.applyTyped(text());
        int caret = allSelected_ ? 0 : mask_.endCaret(display);
        if (!mask_.typeChar(display, caret, ch)) return false;
        if (maxLength() > 0 && mask_.saved(display).size() > maxLength()) return false;
        allSelected_ = false;
        Control::setText(mask_.saved(display));
        return true;
    }
    QString base = allSelected_ ? QString() : text();
    if (maxLength() > 0 && base.size() >= maxLength()) return false;
    allSelected_ = false;
    Control::setText(base + ch);
    return true;
}

bool Edit::backspace() {
    if (readOnly()) return false;
    if (allSelected_) return deleteSelection();
    if (text().isEmpty()) return false;
    // Clearing the last filled position and saving again also drops a literal left at the end:
    // "01/0" becomes "01" in a date edit.
    if (!mask_.empty()) {
        QString display = mask_.applyTyped(text());
        int caret = mask_.endCaret(display);
        if (!mask_.backspace(display, caret)) return false;
        Control::setText(mask_.saved(display));
        return true;
    }
    Control::setText(text().chopped(1));
    return true;
}

bool Edit::deleteSelection() {
    if (readOnly() || !allSelected_) return false;
    allSelected_ = false;
    if (text().isEmpty()) return false;
    Control::setText(QString());
    return true;
}

DateEdit::DateEdit(Form* f, Control* parent, QString name) : Edit(f, parent, name, Kind::DateEdit) {
    setEditMask("!99/99/0000;1; ");
}

// A partly typed "01/02" or an impossible "31/02/2024" does not parse and gives an invalid date,
// as an empty text does; checkValidDate() tells these apart by the mask.
QDate DateEdit::date() const {
    QString t = text().trimmed();
    if (t.isEmpty()) return {};
    return QDate::fromString(t, "dd/MM/yyyy");
}

void DateEdit::setDate(const QDate& d) { setText(d.isValid() ? d.toString("dd/MM/yyyy") : QString()); }

QString DateEdit::weekDay() const { return weekDayText(date()); }

void DateEdit::checkValidDate() const {
    if (mask().blank(displayText()) || date().isValid()) return;
    app().backend().message(MsgKind::Error, msgMensagensPadroes().format(u"DataInv", {displayText()}));
    throw Abandon();
}

NumberEdit::NumberEdit(Form* f, Control* parent, QString name, int decimals)
    : Edit(f, parent, name, Kind::NumberEdit), decimals_(decimals) {}

double NumberEdit::number() const {
    QString t = text().trimmed();
    if (t.isEmpty()) return 0;
    t.replace(',', '.');
    bool ok = false;
    double v = t.toDouble(&ok);
    return ok ? v : 0;
}

void NumberEdit::setNumber(double value) { setText(numberEditText(value, decimals_)); }

QString NumberEdit::shownText() const {
    // While the edit has the focus the text stays as typed, so formatting does not rewrite it
    // between keys. An empty text is not turned into a zero.
    if (focused() || text().trimmed().isEmpty()) return displayText();
    return numberEditText(number(), decimals_);
}

bool NumberEdit::accepts(QChar ch) const { return ch.isDigit() || ch == ',' || ch == '.' || ch == '-'; }

// Pages ---------------------------------------------------------------------------------------

PageControl::PageControl(Form* f, Control* parent, QString name) : Control(f, parent, Kind::PageControl, name) {}

void PageControl::setActivePage(TabSheet* page) {
    if (page == active_ || (page && page->pageControl() != this)) return;
    // A focused control on the page being hidden gives the focus to the page control first;
    // when its exit keeps the focus, the page stays.
    Control* focused = form_ ? form_->focusedControl() : nullptr;
    if (active_ && focused && active_->contains(focused)) {
        form_->focus(this);
        // What counts is that the focus is off the old page; an exit handler may have sent it
        // somewhere other than here. If the page control cannot take the focus, the focus and the
        // page both stay.
        if (active_->contains(form_->focusedControl())) return;
    }
    active_ = page;
    changed();
    if (app().hasBackend()) app().backend().pageChanged(*this);
}

std::vector<TabSheet*> PageControl::pages() const {
    std::vector<TabSheet*> out;
    for (Control* c : children())
        if (c->kind() == Kind::TabSheet) out.push_back(static_cast<TabSheet*>(c));
    return out;
}

TabSheet::TabSheet(Form* f, PageControl* parent, QString name, QString caption)
    : Control(f, parent, Kind::TabSheet, name) {
    caption_ = std::move(caption);
    // The first page becomes active by direct assignment, so creating pages moves no focus and
    // reports no page change.
    if (parent && !parent->active_) parent->active_ = this;
}

PageControl* TabSheet::pageControl() const { return static_cast<PageControl*>(parent()); }

// Menus and choices ---------------------------------------------------------------------------

MenuItem::MenuItem(Form* f, Control* parent, QString name, QString caption, QString shortcut)
    : Control(f, parent, Kind::MenuItem, name), shortcut_(std::move(shortcut)) {
    caption_ = std::move(caption);
}

RadioGroup::RadioGroup(Form* f, Control* parent, QString name, QString caption, QStringList items)
    : Control(f, parent, Kind::RadioGroup, name), items_(std::move(items)) {
    caption_ = std::move(caption);
}

void RadioGroup::setItems(QStringList items) {
    items_ = std::move(items);
    // The choice is kept by position, not by item text: index 2 survives a new list of three
    // items, but a list of two clears it to -1.
    if (index_ >= items_.size()) index_ = -1;
    changed();
}

void RadioGroup::setItemIndex(int i) {
    // -1 is a valid value that clears the choice, and it runs the click event too.
    if (i < -1 || i >= items_.size() || i == index_) return;
    index_ = i;
    changed();
    if (onClick) onClick(*this);
}

RadioButton::RadioButton(Form* f, Control* parent, QString name, QString caption)
    : Control(f, parent, Kind::RadioButton, name) {
    caption_ = std::move(caption);
}

void RadioButton::setChecked(bool on) {
    if (on == checked()) return;
    // Siblings are unchecked before this button is checked, so the click handler finds the group
    // settled. They get no click event.
    if (on && parent()) {
        for (Control* c : parent()->children())
            if (c != this && c->kind() == Kind::RadioButton && c->checked()) c->Control::setChecked(false);
    }
    Control::setChecked(on);
    if (on && onClick) onClick(*this);
}

CheckBox::CheckBox(Form* f, Control* parent, QString name, QString caption) : Control(f, parent, Kind::CheckBox, name) {
    caption_ = std::move(caption);
}

void CheckBox::setChecked(bool on) {
    // The early return also keeps a click handler that sets the same value again from calling
    // itself without end.
    if (on == checked()) return;
    Control::setChecked(on);
    if (onClick) onClick(*this);
}

// Data-aware ----------------------------------------------------------------------------------

DbText::DbText(Form* f, Control* parent, QString name, DataSource* source, QString field)
    : Control(f, parent, Kind::DbText, name), source_(source), field_(std::move(field)) {
    // The source must outlive this control, as the destructor still calls it to remove the
    // observer.
    if (source_) source_->addObserver(this);
    refresh();
}

DbText::~DbText() {
    if (source_) source_->removeObserver(this);
}

void DbText::recordSetChanged(RecordSet&, const RecordSetChange&) { refresh(); }

// A missing, disabled, inactive or empty source and an unknown field all give an empty text. The
// backend is told only when the text differs.
void DbText::refresh() {
    QString t;
    RecordSet* rs = source_ && source_->enabled() ? source_->dataSet() : nullptr;
    if (rs && rs->active() && !rs->isEmpty() && rs->fieldIndex(field_) >= 0) t = rs->field(field_).displayText();
    if (t != text_) {
        text_ = t;
        changed();
    }
}

Navigator::Navigator(Form* f, Control* parent, QString name, DataSource* source)
    : Control(f, parent, Kind::Navigator, name), source_(source) {}

void Navigator::press(Btn b) {
    RecordSet* rs = source_ && source_->enabled() ? source_->dataSet() : nullptr;
    if (rs && rs->active()) {
        switch (b) {
        case Btn::First:
            rs->first();
            break;
        case Btn::Prior:
            rs->prior();
            break;
        case Btn::Next:
            rs->next();
            break;
        case Btn::Last:
            rs->last();
            break;
        }
    }
    // The click event runs even when there was no active data set to move.
    if (onNavClick) onNavClick(*this, b);
}

Animation::Animation(Form* f, Control* parent, QString name) : Control(f, parent, Kind::Animation, name) {}

ProgressBar::ProgressBar(Form* f, Control* parent, QString name) : Control(f, parent, Kind::ProgressBar, name) {
    setTabStop(false);
    setTakesFocus(false);
}

void ProgressBar::setMaximum(int m) {
    m = std::max(m, 0);
    if (m == maximum_) return;
    maximum_ = m;
    // Lowering the maximum pulls the position along: 80 of 100 becomes 50 of 50.
    position_ = std::min(position_, maximum_);
    changed();
}

void ProgressBar::setPosition(int p) {
    // The bounds are valid for std::clamp because setMaximum() keeps maximum_ at 0 or above.
    p = std::clamp(p, 0, maximum_);
    if (p == position_) return;
    position_ = p;
    changed();
}

}  // namespace ctb::form
