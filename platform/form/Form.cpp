/*
 * Owns the controls of a window, finds them by name, moves the focus between them and opens and
 * closes the window. adopt() records the creation order, which serves as tab order until another
 * is set. Focus moves go through focus(), which runs the exit handlers, commits the new control
 * and then runs the enter handlers. show() and showModal() place the first focus once the opening
 * handlers have run, and close() acts only on an open form.
 */
#include "Form.h"
#include <stdexcept>
#include "Application.h"
#include "Keys.h"

namespace ctb::form {

Form::Form(QString className, QString caption) : Control(nullptr, nullptr, Kind::Form, className) {
    form_ = this;
    caption_ = std::move(caption);
    takesFocus_ = false;
    tabStop_ = false;
}

Form::~Form() {
    app().formDestroyed(this);
    destroyControls();
}

void Form::destroyControls() {
    // A second call finds owned_ empty and does not tell the backend again.
    if (!owned_.empty() && app().hasBackend()) app().backend().formDestroyed(*this);
    // The raw pointers go first, so find() cannot hand out a dead control while the destructors
    // run.
    focused_ = nullptr;
    activeControl = defaultButton = cancelButton = nullptr;
    tabOrder_.clear();
    byName_.clear();
    order_.clear();
    // Newest first: children go before their containers.
    while (!owned_.empty()) owned_.pop_back();
}

void Form::adopt(std::unique_ptr<Control> c) {
    QString key = c->name().toLower();
    if (!key.isEmpty()) {
        // Names are unique regardless of case, so "edtDate" and "EDTDATE" clash. A control without
        // a name is owned and ordered but cannot be found.
        if (byName_.contains(key)) throw std::logic_error("duplicate control name " + c->name().toStdString());
        byName_.insert(key, c.get());
    }
    order_.push_back(c.get());
    owned_.push_back(std::move(c));
}

TabSheet* Form::addPage(PageControl* pc, QString name, QString caption) {
    auto c = std::make_unique<TabSheet>(this, pc, std::move(name), std::move(caption));
    TabSheet* raw = c.get();
    adopt(std::move(c));
    return raw;
}

Control* Form::find(QStringView name) const { return byName_.value(name.toString().toLower()); }

void Form::addRecordSet(RecordSet* rs, QString name) {
    if (!rs) return;
    if (name.isEmpty()) name = rs->name();
    recordSets_.insert(name.toLower(), rs);
}

RecordSet* Form::findRecordSet(QStringView name) const { return recordSets_.value(name.toString().toLower()); }

void Form::setTabOrder(std::vector<Control*> order) { tabOrder_ = std::move(order); }

Control* Form::nextInTabOrder(Control* from, bool backwards) const {
    const std::vector<Control*>& list = tabOrder_.empty() ? order_ : tabOrder_;
    int n = int(list.size());
    if (n == 0) return nullptr;
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (list[i] == from) start = i;
    // For an unknown or null start the first step must land on an end of the list: among 4
    // controls, 3 leads to 0 forwards and 0 leads to 3 backwards.
    if (start < 0) start = backwards ? 0 : n - 1;
    for (int step = 1; step <= n; ++step) {
        int i = backwards ? (start - step + n * 2) % n : (start + step) % n;
        Control* c = list[i];
        if (c != from && c->tabStop() && c->canFocus()) return c;
    }
    return nullptr;
}

bool Form::userFocus(Control* target) {
    focus(target);
    return focused_ == target;
}

void Form::focusNext(bool backwards) {
    if (Control* next = nextInTabOrder(focused_, backwards)) focus(next);
}

// Each move takes a generation number; a handler that moves the focus itself starts a newer
// one, and the older move stops at its next step, leaving the focus where the newer one put it.
// A move started from a container's exit starts from that container: the exits below it have
// run already.
void Form::focus(Control* target) {
    // A refused target takes no generation number, so it does not stop a move under way.
    if (!target || target->form() != this || !target->canFocus()) return;
    int generation = ++focusGeneration_;
    // Back onto the control that has it (typically from its own exit): the move under way
    // is superseded and nothing else runs.
    if (target == focused_ && (!exitPoint_ || exitPoint_ == target)) return;
    Control* from = exitPoint_ ? exitPoint_ : focused_;
    bool inChain = exitPoint_ != nullptr;
    exitPoint_ = nullptr;
    // Clearing in a destructor covers an exception from an exit handler too. focused_ has not been
    // changed at that point, so the focus stays where it was.
    struct Reset {
        Control*& p;
        ~Reset() { p = nullptr; }
    };
    struct Restore {
        Control*& p;
        Control* was;
        ~Restore() { p = was; }
    } restoreTarget{target_, target_};
    target_ = target;
    if (from) {
        // When the move was started by an exit handler, that exit is already running and must not
        // run twice.
        if (!inChain) {
            from->leaving();
            if (generation != focusGeneration_) return;
            {
                Reset reset{exitPoint_};
                exitPoint_ = from;
                if (from->onExit) from->onExit(*from);
            }
            if (generation != focusGeneration_) return;
        }
        for (Control* c = from->parent(); c && c != this; c = c->parent()) {
            // Containers shared with the target are not left: going from panel A to panel B on one
            // page runs the exit of A but not that of the page.
            if (c->contains(target)) break;
            {
                Reset reset{exitPoint_};
                exitPoint_ = c;
                if (c->onExit) c->onExit(*c);
            }
            if (generation != focusGeneration_) return;
        }
    }
    // An exit may have disabled or hidden the target.
    if (!target->canFocus()) return;
    // The move is committed here; an enter handler that throws leaves the focus on the target.
    focused_ = target;
    if (auto* e = dynamic_cast<Edit*>(target)) e->setAllSelected(true);
    if (app().hasBackend()) app().backend().focusChanged(*this, target);
    std::vector<Control*> entered;
    for (Control* c = target->parent(); c && c != this; c = c->parent()) {
        if (from && c->contains(from)) break;
        entered.push_back(c);
    }
    // Enter handlers run from the outermost new container inwards, the reverse of the exits.
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
        if ((*it)->onEnter) (*it)->onEnter(**it);
        if (generation != focusGeneration_) return;
    }
    if (target->onEnter) target->onEnter(*target);
}

void Form::focusField(const FieldRef& field) {
    for (Control* c : order_) {
        auto* g = dynamic_cast<Grid*>(c);
        if (!g || g->recordSet() != &field.recordSet() || g->columnIndex(field.name()) < 0) continue;
        // The column is selected before the focus arrives, so that enter handlers already find it.
        // The first matching grid in creation order is taken.
        g->setSelectedField(field.name());
        g->setFocus();
        return;
    }
}

void Form::focusInitial() {
    if (focused_ && focused_->canFocus()) return;
    // A control that can no longer hold the focus is forgotten first, so focus() runs no exit for
    // it.
    focused_ = nullptr;
    Control* first = activeControl && activeControl->canFocus() ? activeControl : nextInTabOrder(nullptr);
    if (first) focus(first);
}

void Form::show() {
    // close() resets shown_, so onShow runs again when a closed form is reopened, but not when
    // show() is called on an open one.
    bool first = !shown_;
    closed_ = false;
    modal_ = false;
    shown_ = true;
    app().formOpened(this);
    app().setActive(this);
    if (first && onShow) onShow(*this);
    if (onActivate) onActivate(*this);
    focusInitial();
}

void Form::showModal() { showModal({}); }

void Form::showModal(const std::function<bool()>& work) {
    closed_ = false;
    modal_ = true;
    shown_ = true;
    modalResult = 0;
    app().formOpened(this);
    if (onShow) onShow(*this);
    if (onActivate) onActivate(*this);
    focusInitial();
    // Steps of work alternate with the user's actions until work() or userAction() returns false
    // or the form is closed. A form still open after that stays up in runModal().
    for (bool more = bool(work); more && !closed_;) {
        app().backend().letUserAct(*this);
        if (closed_) break;
        if (!app().userAction([&] { more = work(); })) more = false;
    }
    if (!closed_) app().backend().runModal(*this);
}

void Form::close() {
    if (closed_ || !shown_) return;
    // The handler may change this default. None keeps the form open and clears modalResult, so the
    // result of a refused close does not linger.
    CloseAction action = modal_ ? CloseAction::Hide : CloseAction::Free;
    if (onClose) onClose(*this, action);
    if (action == CloseAction::None) {
        modalResult = 0;
        return;
    }
    if (modal_ && modalResult == 0) modalResult = 2;  // the title bar's close cancels
    closed_ = true;
    shown_ = false;
    app().formClosed(this);
}

MenuItem* Form::menuItemForShortcut(int key, Modifiers mods) const {
    if (key == 0) return nullptr;
    for (Control* c : order_) {
        if (c->kind() != Kind::MenuItem) continue;
        auto* item = static_cast<MenuItem*>(c);
        // Compared as keys, so that "Ins" and "Insert" are one shortcut.
        KeyPress shortcut;
        if (item->shortcut().isEmpty() || !parseKey(item->shortcut(), shortcut) || shortcut.key != key ||
            shortcut.mods.ctrl != mods.ctrl || shortcut.mods.shift != mods.shift || shortcut.mods.alt != mods.alt)
            continue;
        bool visible = true;
        // The visible flags are read directly, so a page that is not active does not rule an item
        // out, as isShowing() would.
        for (const Control* p = item; p; p = p->parent()) visible = visible && p->visible();
        if (visible && item->isEnabled()) return item;
    }
    return nullptr;
}

void Form::repaint() {
    if (app().hasBackend()) app().backend().repaint(*this);
}

}  // namespace ctb::form
