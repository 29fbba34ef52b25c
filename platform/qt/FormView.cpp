#include "FormView.h"
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include "BusyIndicator.h"
#include "GridView.h"
#include "Icons.h"
#include "KeyMap.h"
#include "LayoutRules.h"
#include "QtBackend.h"
#include "platform/form/Application.h"
#include "platform/form/UserInput.h"

namespace ctb::qt {

using form::Control;
using form::Kind;
using Dock = form::LayoutHint::Dock;

namespace {

const QColor infoBackground(255, 255, 225);
const QColor validDateText(0, 0, 255);

// The week days the framework's date edit names, Sunday first.
const char* const weekDays[] = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};

// An edit whose keys go to the model, which places each character by its mask and length;
// the widget only shows the model's text.
class KeyLineEdit : public QLineEdit {
public:
    KeyLineEdit(FormView& view, Control& c, QWidget* parent) : QLineEdit(parent), view_(view), c_(c) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!view_.form()) return;
        if (e->matches(QKeySequence::Copy)) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        if (e->matches(QKeySequence::Paste)) {
            for (QChar ch : QGuiApplication::clipboard()->text()) {
                if (!view_.form() || !c_.focused() || ch < QChar(' ')) break;
                view_.userKey(c_, form::keyPressForChar(ch));
            }
            return;
        }
        if (e->matches(QKeySequence::SelectAll)) {
            if (auto* ed = dynamic_cast<form::Edit*>(&c_)) ed->setAllSelected(true);
            view_.sync(c_);
            return;
        }
        form::KeyPress k;
        if (!toKeyPress(*e, k)) {
            e->ignore();
            return;
        }
        view_.userKey(c_, k);
    }
    void inputMethodEvent(QInputMethodEvent* e) override {
        for (QChar ch : e->commitString())
            if (view_.form()) view_.userKey(c_, form::keyPressForChar(ch));
        e->accept();
    }

private:
    FormView& view_;
    Control& c_;
};

class KeyPlainEdit : public QPlainTextEdit {
public:
    KeyPlainEdit(FormView& view, Control& c, QWidget* parent) : QPlainTextEdit(parent), view_(view), c_(c) {
        setTabChangesFocus(true);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!view_.form()) return;
        if (e->matches(QKeySequence::Copy)) {
            QPlainTextEdit::keyPressEvent(e);
            return;
        }
        form::KeyPress k;
        if (!toKeyPress(*e, k)) {
            e->ignore();
            return;
        }
        view_.userKey(c_, k);
    }

private:
    FormView& view_;
    Control& c_;
};

// Check boxes and radio buttons change only through the model: a click asks it, and the
// widget then shows what the model decided.
template <class Base>
class ModelButton : public Base {
public:
    using Base::Base;

protected:
    void nextCheckState() override {}
};

}  // namespace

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
            footer->addStretch(1);
            top->addLayout(footer);
        }
        QWidget* w = build(*k, this);
        footer->addWidget(w);
    }
    syncAll();
}

FormView::~FormView() = default;

void FormView::detach() {
    form_ = nullptr;
    for (GridView* g : grids_) g->detach();
}

QWidget* FormView::focusWidgetOf(const Control* c) const {
    if (QWidget* w = focusTargets_.value(c)) return w;
    return widgets_.value(c);
}

Control* FormView::controlOf(const QObject* w) const { return controls_.value(w); }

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
        int stretch = k->layout.stretch >= 0 ? k->layout.stretch : (expands(*k) ? 1 : 0);
        if (across && stretch == 0 && isEditKind(k->kind()) && widthInChars(*k) == 0) stretch = 1;
        if (stretch > 0) stretched = true;
        lay->addWidget(kw, stretch, across ? Qt::AlignVCenter : Qt::Alignment());
    }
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
    size.setWidth(std::min(std::max(size.width(), 40 * charWidth(w)), room.width()));
    size.setHeight(std::min(size.height(), room.height()));
    w->setGeometry(QRect(QPoint((room.width() - size.width()) / 2, (room.height() - size.height()) / 2), size));
    // Its contents are laid out now: it is drawn during the long call that usually follows.
    if (w->layout()) w->layout()->activate();
    if (w->isVisibleTo(container)) w->raise();
}

QWidget* FormView::build(Control& c, QWidget* parent) {
    Control* cp = &c;
    QWidget* w = nullptr;
    QWidget* focus = nullptr;
    switch (c.kind()) {
    case Kind::Button:
        if (!c.takesFocus()) {
            auto* b = new QToolButton(parent);
            b->setAutoRaise(true);
            b->setFocusPolicy(Qt::NoFocus);
            b->setIconSize(QSize(22, 22));
            QIcon icon = iconFor(c.name());
            if (!icon.isNull()) b->setIcon(icon);
            b->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
            connect(b, &QToolButton::clicked, this, [this, cp] { userClick(*cp); });
            w = b;
        } else {
            auto* b = new QPushButton(parent);
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::TabFocus);
            connect(b, &QPushButton::clicked, this, [this, cp] { userClick(*cp); });
            w = b;
        }
        break;
    case Kind::SearchButton: {
        auto* b = new QToolButton(parent);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIcon(iconFor(QStringLiteral("btnPesquisa")));
        if (c.hint().isEmpty()) c.setHint(QStringLiteral("Pesquisar"));
        connect(b, &QToolButton::clicked, this, [this, cp] { userClick(*cp); });
        w = b;
        break;
    }
    case Kind::Edit:
    case Kind::MaskEdit:
    case Kind::NumberEdit: {
        auto* e = new KeyLineEdit(*this, c, parent);
        e->setFocusPolicy(Qt::StrongFocus);
        if (c.kind() == Kind::NumberEdit) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (int n = widthInChars(c)) e->setFixedWidth(n * charWidth(e) + 14);
        else e->setMinimumWidth(18 * charWidth(e));
        w = e;
        break;
    }
    case Kind::DateEdit: {
        auto* box = new QWidget(parent);
        auto* lay = new QHBoxLayout(box);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(2);
        auto* e = new KeyLineEdit(*this, c, box);
        e->setObjectName(c.name() + QStringLiteral("_edit"));
        e->setFocusPolicy(Qt::StrongFocus);
        e->setFixedWidth(widthInChars(c) * charWidth(e) + 14);
        auto* pickDate = new QToolButton(box);
        pickDate->setObjectName(c.name() + QStringLiteral("_calendar"));
        pickDate->setFocusPolicy(Qt::NoFocus);
        pickDate->setText(QStringLiteral("▾"));
        pickDate->setToolTip(QStringLiteral("Calendário"));
        auto* day = new QLabel(box);
        day->setObjectName(c.name() + QStringLiteral("_dia"));
        day->setMinimumWidth(8 * charWidth(day));
        lay->addWidget(e);
        lay->addWidget(pickDate);
        lay->addWidget(day);
        connect(pickDate, &QToolButton::clicked, this, [this, cp, pickDate] {
            if (!form_) return;
            auto* cal = new QCalendarWidget(this);
            cal->setWindowFlags(Qt::Popup);
            cal->setAttribute(Qt::WA_DeleteOnClose);
            cal->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
            cal->setFirstDayOfWeek(Qt::Sunday);
            cal->setGridVisible(true);
            QDate d = static_cast<form::DateEdit*>(cp)->date();
            if (d.isValid()) cal->setSelectedDate(d);
            connect(cal, &QCalendarWidget::clicked, this, [this, cp, cal](QDate picked) {
                cal->close();
                if (!form_) return;
                form::user::typeText(*cp, picked.toString(QStringLiteral("dd/MM/yyyy")));
                afterUser();
            });
            cal->move(pickDate->mapToGlobal(QPoint(0, pickDate->height())));
            cal->show();
        });
        w = box;
        focus = e;
        break;
    }
    case Kind::Memo: {
        auto* e = new KeyPlainEdit(*this, c, parent);
        e->setFocusPolicy(Qt::StrongFocus);
        w = e;
        break;
    }
    case Kind::Label:
    case Kind::DbText: {
        auto* l = new QLabel(parent);
        l->setTextFormat(Qt::PlainText);
        // A field's text changes with the row: it keeps room for it instead of its first text;
        // so does a label whose text comes later, given a width.
        if (c.kind() == Kind::DbText || c.layout.widthChars > 0)
            l->setMinimumWidth((c.layout.widthChars > 0 ? c.layout.widthChars : 12) * charWidth(l));
        w = l;
        break;
    }
    case Kind::Panel:
    case Kind::GroupBox: {
        QWidget* box;
        if (c.kind() == Kind::GroupBox) box = new QGroupBox(parent);
        else box = new QFrame(parent);
        // Bind first, so the children's filters and names are in place in creation order.
        bind(c, box);
        fill(c, box);
        return box;
    }
    case Kind::ScrollBox: {
        auto* area = new QScrollArea(parent);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget;
        bind(c, area);
        fill(c, inner);
        area->setWidget(inner);
        return area;
    }
    case Kind::PageControl: {
        auto* tabs = new QTabWidget(parent);
        bind(c, tabs, tabs->tabBar());
        tabs->tabBar()->setFocusPolicy(Qt::TabFocus);
        tabs->tabBar()->installEventFilter(this);
        tabs->installEventFilter(this);
        for (form::TabSheet* sheet : static_cast<form::PageControl&>(c).pages()) {
            auto* page = new QWidget;
            widgets_.insert(sheet, page);
            controls_.insert(page, sheet);
            page->setObjectName(sheet->name());
            fill(*sheet, page);
            tabs->addTab(page, sheet->caption());
        }
        return tabs;
    }
    case Kind::Grid: {
        auto* g = new GridView(static_cast<form::Grid&>(c), *this, parent);
        if (c.layout.widthChars > 0) g->setMinimumWidth(c.layout.widthChars * charWidth(g));
        grids_.insert(&c, g);
        w = g;
        break;
    }
    case Kind::Navigator: {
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
            connect(b, &QToolButton::clicked, this, [this, cp, btn = btn] {
                if (!form_ || form::user::reach(*cp) != form::user::Outcome::Done) return;
                form::app().userAction([&] { static_cast<form::Navigator*>(cp)->press(btn); });
                afterUser();
            });
        }
        w = bar;
        break;
    }
    case Kind::RadioGroup: {
        auto* box = new QGroupBox(parent);
        new QGridLayout(box);
        box->setFocusPolicy(Qt::TabFocus);
        w = box;
        break;
    }
    case Kind::RadioButton: {
        auto* b = new ModelButton<QRadioButton>(parent);
        b->setAutoExclusive(false);
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QAbstractButton::clicked, this, [this, cp] { userClick(*cp); });
        w = b;
        break;
    }
    case Kind::CheckBox: {
        auto* b = new ModelButton<QCheckBox>(parent);
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QAbstractButton::clicked, this, [this, cp] { userClick(*cp); });
        w = b;
        break;
    }
    case Kind::Animation: {
        w = new BusyIndicator(parent);  // moves while the control is active
        break;
    }
    case Kind::ProgressBar: {
        auto* p = new QProgressBar(parent);
        p->setMinimumWidth(30 * charWidth(p));
        w = p;
        break;
    }
    case Kind::Splitter:
    case Kind::Form:
    case Kind::Menu:
    case Kind::MenuItem:
    case Kind::TabSheet:
        return nullptr;
    }
    if (w) bind(c, w, focus);
    return w;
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

void FormView::syncEdit(Control& c, QWidget* w) {
    auto* le = qobject_cast<QLineEdit*>(focusWidgetOf(&c));
    auto* e = dynamic_cast<form::Edit*>(&c);
    if (c.kind() == Kind::Memo) {
        auto* pe = qobject_cast<QPlainTextEdit*>(w);
        if (!pe) return;
        if (pe->toPlainText() != c.text()) pe->setPlainText(c.text());
        pe->setReadOnly(c.readOnly());
        QTextCursor cur = pe->textCursor();
        cur.movePosition(QTextCursor::End);
        pe->setTextCursor(cur);
        return;
    }
    if (!le || !e) return;
    QString shown = e->displayText();
    if (c.kind() == Kind::NumberEdit && !c.focused() && !c.text().trimmed().isEmpty()) {
        auto* n = static_cast<form::NumberEdit*>(e);
        shown = QString::number(n->number(), 'f', n->decimals()).replace('.', ',');
    }
    if (le->text() != shown) le->setText(shown);
    le->setReadOnly(c.readOnly());
    QPalette pal = le->palette();
    pal.setColor(QPalette::Base, c.infoColor() ? infoBackground : QApplication::palette(le).color(QPalette::Base));
    QColor textColour = QApplication::palette(le).color(QPalette::Text);
    if (c.kind() == Kind::DateEdit) {
        QDate d = static_cast<form::DateEdit*>(e)->date();
        if (d.isValid()) textColour = validDateText;
        if (auto* day = w->findChild<QLabel*>(c.name() + QStringLiteral("_dia")))
            day->setText(d.isValid() ? QString::fromUtf8(weekDays[d.dayOfWeek() % 7]) : QString());
    }
    pal.setColor(QPalette::Text, textColour);
    le->setPalette(pal);
    if (c.focused()) {
        if (e->allSelected() && !shown.isEmpty()) le->selectAll();
        else le->setCursorPosition(e->mask().empty() ? int(shown.size()) : e->mask().endCaret(shown));
    }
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
    switch (c.kind()) {
    case Kind::Label:
        static_cast<QLabel*>(w)->setText(c.caption().isEmpty() ? c.text() : c.caption());
        break;
    case Kind::DbText:
        static_cast<QLabel*>(w)->setText(c.text());
        break;
    case Kind::ProgressBar: {
        auto& p = static_cast<form::ProgressBar&>(c);
        auto* bar = static_cast<QProgressBar*>(w);
        bar->setMaximum(p.maximum());
        bar->setValue(p.position());
        break;
    }
    case Kind::Edit:
    case Kind::MaskEdit:
    case Kind::DateEdit:
    case Kind::NumberEdit:
    case Kind::Memo:
        syncEdit(c, w);
        break;
    case Kind::Button:
        if (auto* b = qobject_cast<QToolButton*>(w)) {
            if (!c.caption().isEmpty()) {
                b->setText(c.caption());
                if (!b->icon().isNull()) b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            } else if (b->icon().isNull()) {
                b->setText(c.hint().isEmpty() ? c.name() : c.hint());
            }
        } else if (auto* p = qobject_cast<QPushButton*>(w)) {
            p->setText(c.caption().isEmpty() ? c.hint() : c.caption());
        }
        break;
    case Kind::GroupBox:
        static_cast<QGroupBox*>(w)->setTitle(c.caption());
        break;
    case Kind::CheckBox:
    case Kind::RadioButton: {
        auto* b = static_cast<QAbstractButton*>(w);
        b->setText(c.caption());
        b->setChecked(c.checked());
        break;
    }
    case Kind::RadioGroup: {
        auto& g = static_cast<form::RadioGroup&>(c);
        auto* box = static_cast<QGroupBox*>(w);
        box->setTitle(g.caption());
        auto* lay = static_cast<QGridLayout*>(box->layout());
        QList<QRadioButton*> buttons = box->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
        bool same = buttons.size() == g.items().size();
        for (int i = 0; same && i < buttons.size(); ++i) same = buttons[i]->text() == g.items()[i];
        if (!same) {
            qDeleteAll(buttons);
            buttons.clear();
            const int cols = std::max(1, g.columns);
            const int perColumn = (int(g.items().size()) + cols - 1) / cols;
            form::RadioGroup* gp = &g;
            for (int i = 0; i < g.items().size(); ++i) {
                auto* b = new ModelButton<QRadioButton>(g.items()[i], box);
                b->setObjectName(QStringLiteral("%1_%2").arg(g.name()).arg(i));
                b->setAutoExclusive(false);
                b->setFocusPolicy(Qt::NoFocus);
                lay->addWidget(b, i % std::max(1, perColumn), i / std::max(1, perColumn));
                connect(b, &QAbstractButton::clicked, this, [this, gp, i] {
                    if (!form_) return;
                    form::user::clickItem(*gp, i);
                    afterUser();
                });
                buttons.push_back(b);
            }
        }
        for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == g.itemIndex());
        break;
    }
    case Kind::PageControl:
        syncPage(static_cast<form::PageControl&>(c));
        break;
    case Kind::Animation:
        if (auto* b = dynamic_cast<BusyIndicator*>(w)) b->setActive(static_cast<form::Animation&>(c).active);
        break;
    case Kind::Grid:
        if (GridView* g = grids_.value(&c)) g->refresh();
        break;
    default:
        break;
    }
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
    if (!form_) return;
    syncFocus();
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
        if (i >= 0 && tabs && me->button() == Qt::LeftButton) {
            if (Control* sheet = controlOf(tabs->widget(i))) userClick(*sheet);
        }
        return true;
    }
    case QEvent::Wheel:
        return qobject_cast<QTabBar*>(watched) != nullptr;
    case QEvent::KeyPress: {
        // Tab bars and tab widgets switch pages on their own keys; the model decides instead.
        if (!qobject_cast<QTabBar*>(watched) && !qobject_cast<QTabWidget*>(watched)) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        form::KeyPress k;
        if (!toKeyPress(*ke, k)) return false;
        if (k.key == form::key::Tab && !k.mods.ctrl) return false;  // focusNextPrevChild
        if (Control* c = form_->focusedControl()) userKey(*c, k);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace ctb::qt
