#include <QProgressBar>
#include "Binder.h"
#include "platform/form/Controls.h"
#include "platform/qt/LayoutRules.h"

namespace ctb::qt {

using form::Control;

namespace {

Built buildProgressBar(FormView&, Control&, QWidget* parent) {
    auto* p = new QProgressBar(parent);
    p->setMinimumWidth(30 * charWidth(p));
    return {p};
}

void syncProgressBar(FormView&, Control& c, QWidget* w) {
    auto& p = static_cast<form::ProgressBar&>(c);
    auto* bar = static_cast<QProgressBar*>(w);
    bar->setMaximum(p.maximum());
    bar->setValue(p.position());
}

}  // namespace

const Binder binders::progressBar{buildProgressBar, syncProgressBar};

}  // namespace ctb::qt
