#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include "Binder.h"
#include "platform/form/UserInput.h"
#include "platform/qt/FormView.h"
#include "platform/qt/KeyMap.h"
#include "platform/qt/LayoutRules.h"

namespace ctb::qt {

using form::Control;
using form::Kind;

namespace {

const QColor infoBackground(255, 255, 225);
const QColor validDateText(0, 0, 255);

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

Built buildLineEdit(FormView& view, Control& c, QWidget* parent) {
    auto* e = new KeyLineEdit(view, c, parent);
    e->setFocusPolicy(Qt::StrongFocus);
    if (c.kind() == Kind::NumberEdit) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (int n = widthInChars(c)) e->setFixedWidth(n * charWidth(e) + 14);
    else e->setMinimumWidth(18 * charWidth(e));
    return {e};
}

// A date edit is its line, a calendar button and the week day of its date.
Built buildDateEdit(FormView& view, Control& c, QWidget* parent) {
    Control* cp = &c;
    auto* box = new QWidget(parent);
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    auto* e = new KeyLineEdit(view, c, box);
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
    QObject::connect(pickDate, &QToolButton::clicked, &view, [&view, cp, pickDate] {
        if (!view.form()) return;
        auto* cal = new QCalendarWidget(&view);
        cal->setWindowFlags(Qt::Popup);
        cal->setAttribute(Qt::WA_DeleteOnClose);
        cal->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        cal->setFirstDayOfWeek(Qt::Sunday);
        cal->setGridVisible(true);
        QDate d = static_cast<form::DateEdit*>(cp)->date();
        if (d.isValid()) cal->setSelectedDate(d);
        QObject::connect(cal, &QCalendarWidget::clicked, &view, [&view, cp, cal](QDate picked) {
            cal->close();
            if (!view.form()) return;
            form::user::typeText(*cp, picked.toString(QStringLiteral("dd/MM/yyyy")));
            view.afterUser();
        });
        cal->move(pickDate->mapToGlobal(QPoint(0, pickDate->height())));
        cal->show();
    });
    return {box, e};
}

Built buildMemo(FormView& view, Control& c, QWidget* parent) {
    auto* e = new KeyPlainEdit(view, c, parent);
    e->setFocusPolicy(Qt::StrongFocus);
    return {e};
}

Built buildEdit(FormView& view, Control& c, QWidget* parent) {
    if (c.kind() == Kind::DateEdit) return buildDateEdit(view, c, parent);
    if (c.kind() == Kind::Memo) return buildMemo(view, c, parent);
    return buildLineEdit(view, c, parent);
}

void syncEdit(FormView& view, Control& c, QWidget* w) {
    auto* le = qobject_cast<QLineEdit*>(view.focusWidgetOf(&c));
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
    const QString shown =
        c.kind() == Kind::NumberEdit ? static_cast<form::NumberEdit*>(e)->shownText() : e->displayText();
    if (le->text() != shown) le->setText(shown);
    le->setReadOnly(c.readOnly());
    QPalette pal = le->palette();
    pal.setColor(QPalette::Base, c.infoColor() ? infoBackground : QApplication::palette(le).color(QPalette::Base));
    QColor textColour = QApplication::palette(le).color(QPalette::Text);
    if (c.kind() == Kind::DateEdit) {
        auto* de = static_cast<form::DateEdit*>(e);
        if (de->date().isValid()) textColour = validDateText;
        if (auto* day = w->findChild<QLabel*>(c.name() + QStringLiteral("_dia"))) day->setText(de->weekDay());
    }
    pal.setColor(QPalette::Text, textColour);
    le->setPalette(pal);
    if (c.focused()) {
        if (e->allSelected() && !shown.isEmpty()) le->selectAll();
        else le->setCursorPosition(e->mask().empty() ? int(shown.size()) : e->mask().endCaret(shown));
    } else {
        le->setCursorPosition(0);  // a text longer than its box shows its beginning
    }
}

}  // namespace

const Binder binders::edit{buildEdit, syncEdit};

}  // namespace ctb::qt
