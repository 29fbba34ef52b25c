/*
 * Builds Qt widgets for the controls of a form and keeps the two in step, with the form model in
 * charge. The constructor makes the menus, the body and the footer, and maps record which widget
 * or action belongs to which control. The event filter and the key handlers turn input into
 * userKey, userClick or userFocus; the model acts on it, and afterUser brings the focus and the
 * focused edit back from the model. In the other direction sync copies a control's state to its
 * widget, under a guard that marks the change as not the user's.
 */
#include "FormView.h"
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include "GridView.h"
#include "Icons.h"
#include "KeyMap.h"
#include "LayoutRules.h"
#include "QtBackend.h"
#include "binders/Binder.h"
#include "platform/form/Application.h"
#include "platform/form/UserInput.h"

namespace ctb::qt {

using form::Control;
using form::Kind;
using Dock = form::LayoutHint::Dock;

FormView::FormView(form::Form& form, QtBackend& backend) : QWidget(nullptr), form_(&form), backend_(backend) {
    setObjectName(form.className());
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    buildMenus();
    if (menuBar_) top->setMenuBar(menuBar_);
    auto* body = new QWidget(this);
    top->addWidget(body, 1);
    fill(form, body);
    // The screen code and other loose labels of the window go to its bottom right corner.
    QHBoxLayout* footer = nullptr;
    for (Control* k : form.children()) {
        if (k->kind() != Kind::Label) continue;
        if (!footer) {
            footer = new QHBoxLayout;
            footer->setContentsMargins(6, 0, 6, 2);
            footer->setSpacing(12);
            footer->addStretch(1);
            top->addLayout(footer);
        }
        QWidget* w = build(*k, this);
        footer->addWidget(w);
    }
    // Comes last, since sync passes over a control that has no widget or action in the maps yet.
    syncAll();
}

FormView::~FormView() = default;

void FormView::detach() {
    // The maps keep their entries; the null form_ is what makes the sync, user and event functions
    // return before they touch a control. Qt can still deliver events to the widgets after this.
    form_ = nullptr;
    for (GridView* g : grids_) g->detach();
}

QWidget* FormView::focusWidgetOf(const Control* c) const {
    if (QWidget* w = focusTargets_.value(c)) return w;
    return widgets_.value(c);
}

Control* FormView::controlOf(const QObject* w) const { return controls_.value(w); }

// A control made of several widgets can be found from its outer widget and from the one that takes
// the focus. The event filter goes on the latter, where focus and key events arrive.
void FormView::bind(Control& c, QWidget* w, QWidget* focusTarget) {
    w->setObjectName(c.name());
    widgets_.insert(&c, w);
    controls_.insert(w, &c);
    if (focusTarget && focusTarget != w) {
        focusTargets_.insert(&c, focusTarget);
        controls_.insert(focusTarget, &c);
    }
    QWidget* f = focusTarget ? focusTarget : w;
    f->installEventFilter(this);
}

void FormView::bindPage(form::TabSheet& sheet, QWidget* page) {
    widgets_.insert(&sheet, page);
    controls_.insert(page, &sheet);
    page->setObjectName(sheet.name());
}

void FormView::addGrid(const Control& c, GridView* g) { grids_.insert(&c, g); }

// Building ------------------------------------------------------------------------------------

void FormView::fill(Control& box, QWidget* w) {
    const bool across = horizontal(box);
    auto* lay = new QBoxLayout(across ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, w);
    const bool bare = box.kind() == Kind::Form || box.kind() == Kind::TabSheet;
    lay->setContentsMargins(4, bare ? 2 : 3, 4, bare ? 2 : 3);
    lay->setSpacing(across ? 6 : 4);
    if (isToolbar(box)) {
        lay->setSpacing(1);
        if (auto* frame = qobject_cast<QFrame*>(w)) frame->setFrameShape(QFrame::StyledPanel);
    }

    std::vector<Control*> kids;
    bool splitter = false;
    for (Control* k : box.children()) {
        if (!builtHere(*k)) continue;
        if (box.kind() == Kind::Form && k->kind() == Kind::Label) continue;  // footer
        if (k->kind() == Kind::Splitter) splitter = true;
        if (dockOf(*k) == Dock::Float) {
            floatOver(*k, w);
            continue;
        }
        kids.push_back(k);
    }
    // In a column, the top bars come first and the bottom bars last; with a splitter the
    // order is the creation order, as the splitter divides its neighbours.
    if (!across && !splitter) {
        // Top ranks 0, Fill 1 and every other dock 2. The sort is stable, so children of one rank
        // keep their creation order: bottom, fill, top A, top B becomes top A, top B, fill,
        // bottom.
        std::stable_sort(kids.begin(), kids.end(), [](const Control* a, const Control* b) {
            auto rank = [](const Control* c) {
                Dock d = dockOf(*c);
                return d == Dock::Top ? 0 : d == Dock::Fill ? 1 : 2;
            };
            return rank(a) < rank(b);
        });
    }

    bool stretched = false;
    QSplitter* split = nullptr;
    for (size_t i = 0; i < kids.size(); ++i) {
        Control* k = kids[i];
        if (k->kind() == Kind::Splitter) {
            // The control before the splitter and everything after it share the splitter.
            auto* s = new QSplitter(across ? Qt::Horizontal : Qt::Vertical, w);
            s->setObjectName(k->name());
            s->setChildrenCollapsible(false);
            // takeAt hands over the layout item, which is deleted here, while its widget lives on
            // as the splitter's first child. With a second splitter the item taken is the first
            // QSplitter, so A, splitter, B, splitter, C nests as ((A, B), C).
            if (lay->count() > 0) {
                QLayoutItem* prev = lay->takeAt(lay->count() - 1);
                if (prev->widget()) s->addWidget(prev->widget());
                delete prev;
            }
            lay->addWidget(s, 1);
            widgets_.insert(k, s->handle(1) ? static_cast<QWidget*>(s->handle(1)) : s);
            split = s;
            stretched = true;
            continue;
        }
        QWidget* kw = build(*k, split ? static_cast<QWidget*>(split) : w);
        if (!kw) continue;
        if (split) {
            split->addWidget(kw);
            split->setStretchFactor(split->count() - 1, expands(*k) ? 1 : 0);
            continue;
        }
        // A hint of 0 or more wins over the control's own tendency to expand. The next line makes
        // one exception: in a row, an edit without a width in characters gets 1 even where the
        // hint says 0, so that it takes up spare room.
        int stretch = k->layout.stretch >= 0 ? k->layout.stretch : (expands(*k) ? 1 : 0);
        if (across && stretch == 0 && isEditKind(k->kind()) && widthInChars(*k) == 0) stretch = 1;
        if (stretch > 0) stretched = true;
        // In a column no alignment is given, because an aligned widget would keep its own width
        // instead of filling the column.
        lay->addWidget(kw, stretch, across ? Qt::AlignVCenter : Qt::Alignment());
    }
    // With nothing to take the spare room, a stretch at the end keeps the children together at the
    // start.
    if (!stretched) lay->addStretch(1);
}

// A floating child is no part of its container's layout: it is raised over the middle of it
// whenever it shows, the container resizes or its own contents change size.
void FormView::floatOver(Control& c, QWidget* container) {
    QWidget* w = build(c, container);
    if (!w) return;
    if (auto* frame = qobject_cast<QFrame*>(w)) {
        frame->setFrameShape(QFrame::Panel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setLineWidth(2);
    }
    w->setAutoFillBackground(true);
    w->installEventFilter(this);
    container->installEventFilter(this);
    floating_.push_back(w);
    placeFloating(w);
}

void FormView::placeFloating(QWidget* w) {
    QWidget* container = w->parentWidget();
    if (!container) return;
    const QSize room = container->size();
    QSize size = w->sizeHint().expandedTo(w->minimumSizeHint());
    // Asks for at least 40 characters but no more than the container has. With a character width
    // of 8 and a size hint of 200 the panel becomes 320 wide, placed at x 240 in a container of
    // 800, and 300 wide in a container of 300.
    size.setWidth(std::min(std::max(size.width(), 40 * charWidth(w)), room.width()));
    size.setHeight(std::min(size.height(), room.height()));
    w->setGeometry(QRect(QPoint((room.width() - size.width()) / 2, (room.height() - size.height()) / 2), size));
    // Its contents are laid out now: it is drawn during the long call that usually follows.
    if (w->layout()) w->layout()->activate();
    if (w->isVisibleTo(container)) w->raise();
}

// Returns null for a kind without a binder; fill and floatOver leave such a control out. A binder
// that has registered its widgets itself says so with bound, and bind is not run again for it.
QWidget* FormView::build(Control& c, QWidget* parent) {
    const Binder* binder = binderFor(c.kind());
    if (!binder) return nullptr;
    const Built built = binder->build(*this, c, parent);
    if (built.widget && !built.bound) bind(c, built.widget, built.focus);
    return built.widget;
}

void FormView::buildMenus() {
    for (Control* k : form_->children()) {
        if (k->kind() != Kind::MenuItem && k->kind() != Kind::Menu) continue;
        if (!menuBar_) {
            menuBar_ = new QMenuBar(this);
            menuBar_->setNativeMenuBar(false);
            menuBar_->setObjectName(QStringLiteral("menuBar"));
        }
        addMenuItem(static_cast<form::MenuItem&>(*k), menuBar_);
    }
}

// Adds one item and, by recursion, its sub-items. The parent is the menu bar for top-level items
// and a QMenu below that; an item of kind Menu becomes a menu even without sub-items. Whatever
// form it takes, its action goes into actions_, where sync finds it.
void FormView::addMenuItem(form::MenuItem& item, QWidget* parent) {
    QAction* a = nullptr;
    bool hasItems = false;
    for (Control* k : item.children())
        if (k->kind() == Kind::MenuItem) hasItems = true;
    if (hasItems || item.kind() == Kind::Menu) {
        auto* menu = new QMenu(item.caption(), parent);
        menu->setObjectName(item.name());
        for (Control* k : item.children())
            if (k->kind() == Kind::MenuItem) addMenuItem(static_cast<form::MenuItem&>(*k), menu);
        a = menu->menuAction();
        if (auto* bar = qobject_cast<QMenuBar*>(parent)) bar->addMenu(menu);
        else qobject_cast<QMenu*>(parent)->addMenu(menu);
    } else if (item.separator()) {
        a = new QAction(parent);
        a->setSeparator(true);
        parent->addAction(a);
    } else {
        a = new QAction(item.caption(), parent);
        a->setIcon(iconFor(item.name()));
        if (!item.shortcut().isEmpty()) {
            // Shown in the menu; the key itself reaches the model through the focused control,
            // whose key-down handler sees it first.
            a->setShortcut(toKeySequence(item.shortcut()));
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        form::Control* cp = &item;
        connect(a, &QAction::triggered, this, [this, cp] { userClick(*cp); });
        parent->addAction(a);
    }
    a->setObjectName(item.name());
    actions_.insert(&item, a);
}

// Model → widgets -----------------------------------------------------------------------------

void FormView::syncAll() {
    if (!form_) return;
    for (Control* c : form_->allControls()) sync(*c);
    sync(*form_);
}

void FormView::sync(Control& c) {
    if (!form_) return;
    QtBackend::Syncing guard(backend_);
    if (c.kind() == Kind::Form) {
        if (QWidget* frame = backend_.frameOf(*form_)) frame->setWindowTitle(c.caption());
        return;
    }
    if (c.kind() == Kind::MenuItem || c.kind() == Kind::Menu) {
        QAction* a = actions_.value(&c);
        if (!a) return;
        if (!a->isSeparator()) a->setText(c.caption());
        a->setEnabled(c.enabled());
        a->setVisible(c.visible());
        // An action turns checkable the first time the model checks it and stays so, which lets a
        // later false clear the mark. setChecked does not emit triggered, so the change does not
        // come back as a click.
        if (c.checked()) a->setCheckable(true);
        if (a->isCheckable()) a->setChecked(c.checked());
        return;
    }
    QWidget* w = widgets_.value(&c);
    if (!w) return;
    if (c.kind() == Kind::TabSheet) {
        auto* tabs = qobject_cast<QTabWidget*>(widgets_.value(c.parent()));
        if (!tabs) return;
        int i = tabs->indexOf(w);
        if (i < 0) return;
        {
            // Qt may choose another current tab during these calls; without the blocker that would
            // go out as a page change.
            const QSignalBlocker quiet(tabs);
            tabs->setTabText(i, c.caption());
            tabs->setTabEnabled(i, c.enabled());
            tabs->setTabVisible(i, c.visible());
        }
        w->setEnabled(c.enabled());
        // Qt moves the current tab off a tab it disables or hides; the model's page stands.
        syncPage(*static_cast<form::PageControl*>(c.parent()));
        return;
    }
    if (c.kind() == Kind::Splitter) return;
    w->setEnabled(c.enabled());
    w->setVisible(c.visible());
    if (!c.hint().isEmpty() || !w->toolTip().isEmpty()) w->setToolTip(c.hint());
    if (c.bold() != w->font().bold()) {
        QFont f = w->font();
        f.setBold(c.bold());
        w->setFont(f);
    }
    if (const Binder* binder = binderFor(c.kind()); binder && binder->sync) binder->sync(*this, c, w);
    // A floating panel takes its new size and place with the change itself.
    for (QWidget* f : floating_)
        if (f->isVisibleTo(f->parentWidget()) && (f == w || f->isAncestorOf(w))) placeFloating(f);
}

void FormView::syncPage(form::PageControl& pc) {
    if (!form_) return;
    auto* tabs = qobject_cast<QTabWidget*>(widgets_.value(&pc));
    QWidget* page = pc.activePage() ? widgets_.value(pc.activePage()) : nullptr;
    if (!tabs || !page || tabs->currentWidget() == page) return;
    // Not a page change of the user's: nothing of it reaches the model.
    QtBackend::Syncing guard(backend_);
    const QSignalBlocker quiet(tabs);
    tabs->setCurrentWidget(page);
}

void FormView::syncFocus() {
    if (!form_) return;
    Control* c = form_->focusedControl();
    QWidget* w = c ? focusWidgetOf(c) : nullptr;
    if (!w || !w->isEnabled() || QApplication::focusWidget() == w) return;
    QtBackend::Syncing guard(backend_);
    w->setFocus(Qt::OtherFocusReason);
    if (isEditKind(c->kind())) sync(*c);  // the selection follows the focus
}

// Widgets → model -----------------------------------------------------------------------------

void FormView::afterUser() {
    // form_ is tested again because the action just run may have led to detach().
    if (!form_) return;
    syncFocus();
    // syncFocus returns early when the focus has not moved, so the focused edit is synced here in
    // its own right, to show what the action did to it.
    if (Control* c = form_->focusedControl(); c && isEditKind(c->kind())) sync(*c);
}

void FormView::userKey(Control& c, const form::KeyPress& k) {
    if (!form_) return;
    form::user::pressKey(c, k);
    afterUser();
}

void FormView::userClick(Control& c) {
    if (!form_) return;
    form::user::click(c);
    afterUser();
}

void FormView::userFocus(Control& c) {
    if (!form_) return;
    form::user::focus(c);
    afterUser();
}

// Hands Tab and Shift+Tab to the model as a key press, so that the model decides which control
// comes next. Without a focused control the model is asked directly to move on, or back for
// Shift+Tab. Returning true keeps Qt from moving the focus by its own order.
bool FormView::focusNextPrevChild(bool next) {
    if (!form_) return QWidget::focusNextPrevChild(next);
    form::KeyPress tab;
    tab.key = form::key::Tab;
    tab.mods.shift = !next;
    if (Control* c = form_->focusedControl()) {
        userKey(*c, tab);
    } else {
        form::app().userAction([&] { form_->focusNext(!next); });
        afterUser();
    }
    return true;
}

// Gets the keys that the focused widget has not taken. A focused control receives them first;
// shortcuts are looked up here only when there is none, and what is left goes on to Qt.
void FormView::keyPressEvent(QKeyEvent* e) {
    form::KeyPress k;
    if (!form_ || !toKeyPress(*e, k)) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (Control* c = form_->focusedControl()) {
        userKey(*c, k);
    } else if (form::MenuItem* item = form_->menuItemForShortcut(k.key, k.mods)) {
        userClick(*item);
    } else {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

// True keeps an event from the watched widget, false lets it through. Focus events pass even when
// they are acted on; presses, wheel turns and translated keys on a tab bar are held back, since
// the model and not Qt changes the page.
bool FormView::eventFilter(QObject* watched, QEvent* event) {
    if (!form_) return false;
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Show:
        // A floating panel keeps to the middle of its container.
        for (QWidget* f : floating_)
            if (f == watched || (event->type() == QEvent::Resize && f->parentWidget() == watched)) placeFloating(f);
        return false;
    case QEvent::FocusIn: {
        if (backend_.syncing()) return false;
        Control* c = controlOf(watched);
        if (!c || c == form_->focusedControl()) return false;
        // The reasons tested next mean that the user moved the focus. If the model then keeps its
        // focus elsewhere, the syncFocus in afterUser takes Qt back to it. For other reasons the
        // timer waits until Qt has finished its own move, and with this as its context the call is
        // dropped if the view is destroyed first.
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason) {
            userFocus(*c);
        } else {
            // Qt moved the focus on its own (a window came back, a widget was hidden): the
            // model's focus stands.
            QTimer::singleShot(0, this, [this] { syncFocus(); });
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* bar = qobject_cast<QTabBar*>(watched);
        if (!bar) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        int i = bar->tabAt(me->position().toPoint());
        auto* tabs = qobject_cast<QTabWidget*>(bar->parentWidget());
        // Only a left press on a tab reaches the model; tabAt gives -1 beside the tabs. The press
        // is used up in either case, and the page turns when the model's change comes back through
        // syncPage.
        if (i >= 0 && tabs && me->button() == Qt::LeftButton) {
            if (Control* sheet = controlOf(tabs->widget(i))) userClick(*sheet);
        }
        return true;
    }
    // Turning the wheel over a tab bar would switch pages without asking the model.
    case QEvent::Wheel:
        return qobject_cast<QTabBar*>(watched) != nullptr;
    case QEvent::KeyPress: {
        // Tab bars and tab widgets switch pages on their own keys; the model decides instead.
        if (!qobject_cast<QTabBar*>(watched) && !qobject_cast<QTabWidget*>(watched)) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        form::KeyPress k;
        if (!toKeyPress(*ke, k)) return false;
        if (k.key == form::key::Tab && !k.mods.ctrl) return false;  // focusNextPrevChild
        // The key is used up even when no control has the focus, or the arrow keys would still
        // switch tabs.
        if (Control* c = form_->focusedControl()) userKey(*c, k);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace ctb::qt
