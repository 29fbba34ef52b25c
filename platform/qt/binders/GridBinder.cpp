#include "Binder.h"
#include "platform/form/Grid.h"
#include "platform/qt/FormView.h"
#include "platform/qt/GridView.h"
#include "platform/qt/LayoutRules.h"

namespace ctb::qt {

using form::Control;

namespace {

Built buildGrid(FormView& view, Control& c, QWidget* parent) {
    auto* g = new GridView(static_cast<form::Grid&>(c), view, parent);
    if (c.layout.widthChars > 0) g->setMinimumWidth(c.layout.widthChars * charWidth(g));
    view.addGrid(c, g);
    return {g};
}

void syncGrid(FormView& view, Control& c, QWidget*) {
    if (GridView* g = view.gridOf(c)) g->refresh();
}

}  // namespace

const Binder binders::grid{buildGrid, syncGrid};

}  // namespace ctb::qt
