#include <QFrame>
#include <QGroupBox>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include "Binder.h"
#include "platform/form/Controls.h"
#include "platform/form/Form.h"
#include "platform/qt/FormView.h"

namespace ctb::qt {

using form::Control;
using form::Kind;

namespace {

Built buildBox(FormView& view, Control& c, QWidget* parent) {
    QWidget* box;
    if (c.kind() == Kind::GroupBox) box = new QGroupBox(parent);
    else box = new QFrame(parent);
    // Bind first, so the children's filters and names are in place in creation order.
    view.bind(c, box);
    view.fill(c, box);
    return {box, nullptr, true};
}

void syncBox(FormView&, Control& c, QWidget* w) {
    if (c.kind() == Kind::GroupBox) static_cast<QGroupBox*>(w)->setTitle(c.caption());
}

Built buildScrollBox(FormView& view, Control& c, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    view.bind(c, area);
    view.fill(c, inner);
    area->setWidget(inner);
    return {area, nullptr, true};
}

// The tab bar takes the focus; its clicks and keys go to the model through the view's filter.
Built buildPageControl(FormView& view, Control& c, QWidget* parent) {
    auto* tabs = new QTabWidget(parent);
    view.bind(c, tabs, tabs->tabBar());
    tabs->tabBar()->setFocusPolicy(Qt::TabFocus);
    tabs->tabBar()->installEventFilter(&view);
    tabs->installEventFilter(&view);
    for (form::TabSheet* sheet : static_cast<form::PageControl&>(c).pages()) {
        auto* page = new QWidget;
        view.bindPage(*sheet, page);
        view.fill(*sheet, page);
        tabs->addTab(page, sheet->caption());
    }
    return {tabs, nullptr, true};
}

void syncPageControl(FormView& view, Control& c, QWidget*) { view.syncPage(static_cast<form::PageControl&>(c)); }

}  // namespace

const Binder binders::box{buildBox, syncBox};
const Binder binders::scrollBox{buildScrollBox, nullptr};
const Binder binders::pageControl{buildPageControl, syncPageControl};

}  // namespace ctb::qt
