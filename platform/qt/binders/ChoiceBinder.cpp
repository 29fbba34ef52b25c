#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include "Binder.h"
#include "platform/form/Controls.h"
#include "platform/form/UserInput.h"
#include "platform/qt/FormView.h"

namespace ctb::qt {

using form::Control;

namespace {

// Check boxes and radio buttons change only through the model: a click asks it, and the
// widget then shows what the model decided.
template <class Base>
class ModelButton : public Base {
public:
    using Base::Base;

protected:
    void nextCheckState() override {}
};

Built buildRadioButton(FormView& view, Control& c, QWidget* parent) {
    Control* cp = &c;
    auto* b = new ModelButton<QRadioButton>(parent);
    b->setAutoExclusive(false);
    b->setFocusPolicy(Qt::TabFocus);
    QObject::connect(b, &QAbstractButton::clicked, &view, [&view, cp] { view.userClick(*cp); });
    return {b};
}

Built buildCheckBox(FormView& view, Control& c, QWidget* parent) {
    Control* cp = &c;
    auto* b = new ModelButton<QCheckBox>(parent);
    b->setFocusPolicy(Qt::TabFocus);
    QObject::connect(b, &QAbstractButton::clicked, &view, [&view, cp] { view.userClick(*cp); });
    return {b};
}

void syncButton(FormView&, Control& c, QWidget* w) {
    auto* b = static_cast<QAbstractButton*>(w);
    b->setText(c.caption());
    b->setChecked(c.checked());
}

Built buildRadioGroup(FormView&, Control&, QWidget* parent) {
    auto* box = new QGroupBox(parent);
    new QGridLayout(box);
    box->setFocusPolicy(Qt::TabFocus);
    return {box};
}

// The items' buttons are made again only when the items change.
void syncRadioGroup(FormView& view, Control& c, QWidget* w) {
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
            QObject::connect(b, &QAbstractButton::clicked, &view, [&view, gp, i] {
                if (!view.form()) return;
                form::user::clickItem(*gp, i);
                view.afterUser();
            });
            buttons.push_back(b);
        }
    }
    for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == g.itemIndex());
}

}  // namespace

const Binder binders::checkBox{buildCheckBox, syncButton};
const Binder binders::radioButton{buildRadioButton, syncButton};
const Binder binders::radioGroup{buildRadioGroup, syncRadioGroup};

}  // namespace ctb::qt
