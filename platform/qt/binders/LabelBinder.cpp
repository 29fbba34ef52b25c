#include <QLabel>
#include "Binder.h"
#include "platform/qt/LayoutRules.h"

namespace ctb::qt {

using form::Control;
using form::Kind;

namespace {

Built buildLabel(FormView&, Control& c, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    // A field's text changes with the row: it keeps room for it instead of its first text;
    // so does a label whose text comes later, given a width.
    if (c.kind() == Kind::DbText || c.layout.widthChars > 0)
        l->setMinimumWidth((c.layout.widthChars > 0 ? c.layout.widthChars : 12) * charWidth(l));
    return {l};
}

void syncLabel(FormView&, Control& c, QWidget* w) {
    if (c.kind() == Kind::DbText) static_cast<QLabel*>(w)->setText(c.text());
    else static_cast<QLabel*>(w)->setText(c.caption().isEmpty() ? c.text() : c.caption());
}

}  // namespace

const Binder binders::label{buildLabel, syncLabel};

}  // namespace ctb::qt
