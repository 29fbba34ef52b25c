/*
 * Derives layout decisions from a control tree: which controls take spare room, where they dock,
 * whether a box runs in a row and how wide an edit is. An explicit hint on the control goes before
 * the rule for its kind or children. The functions only read the tree and keep no state, so an
 * answer follows the controls as they are when asked.
 */
#include "LayoutRules.h"
#include <QWidget>
#include <algorithm>
#include "platform/form/Controls.h"

namespace ctb::qt {

using form::Control;
using form::Kind;
using Dock = form::LayoutHint::Dock;
using Flow = form::LayoutHint::Flow;

bool simpleKind(Kind k) {
    switch (k) {
    case Kind::Label:
    case Kind::DbText:
    case Kind::Edit:
    case Kind::MaskEdit:
    case Kind::DateEdit:
    case Kind::NumberEdit:
    case Kind::Button:
    case Kind::SearchButton:
    case Kind::CheckBox:
    case Kind::RadioButton:
    case Kind::Navigator:
    case Kind::Animation:
    case Kind::ProgressBar:
    case Kind::MenuItem:
    case Kind::Menu:
        return true;
    default:
        return false;
    }
}

bool isEditKind(Kind k) {
    return k == Kind::Edit || k == Kind::MaskEdit || k == Kind::DateEdit || k == Kind::NumberEdit;
}

bool builtHere(const Control& c) {
    return c.kind() != Kind::MenuItem && c.kind() != Kind::Menu && c.kind() != Kind::TabSheet;
}

bool expands(const Control& c) {
    // A negative stretch means no hint. Zero keeps even a grid from expanding, and a positive
    // value makes any control expand.
    if (c.layout.stretch >= 0) return c.layout.stretch > 0;
    switch (c.kind()) {
    case Kind::Grid:
    case Kind::PageControl:
    case Kind::Memo:
    case Kind::ScrollBox:
        return true;
    case Kind::Panel:
    case Kind::GroupBox:
    case Kind::TabSheet:
        // One expanding child is enough, at any depth: a memo inside a group box inside a panel
        // makes both containers expand, unless a stretch hint on the way says otherwise.
        for (const Control* k : c.children())
            if (builtHere(*k) && expands(*k)) return true;
        return false;
    default:
        return false;
    }
}

Dock dockOf(const Control& c) {
    if (c.layout.dock != Dock::Auto) return c.layout.dock;
    return expands(c) ? Dock::Fill : Dock::Top;
}

bool horizontal(const Control& box) {
    if (box.layout.flow != Flow::Auto) return box.layout.flow == Flow::Horizontal;
    // These stack their children even when all of them are simple. Other boxes need every child to
    // be simple, which an empty box also meets.
    if (box.kind() == Kind::Form || box.kind() == Kind::TabSheet || box.kind() == Kind::ScrollBox) return false;
    for (const Control* k : box.children())
        if (!simpleKind(k->kind())) return false;
    return true;
}

bool isToolbar(const Control& box) {
    // An empty panel is ruled out here, because the loop below would accept it.
    if (box.kind() != Kind::Panel || box.children().empty()) return false;
    for (const Control* k : box.children())
        if (k->kind() != Kind::Button || k->takesFocus()) return false;
    return true;
}

int charWidth(const QWidget* w) { return w->fontMetrics().horizontalAdvance(QLatin1Char('0')); }

int widthInChars(const Control& c) {
    if (c.layout.widthChars > 0) return c.layout.widthChars;
    switch (c.kind()) {
    case Kind::DateEdit:
        return 11;
    case Kind::NumberEdit:
        return 14;
    case Kind::Edit:
    case Kind::MaskEdit: {
        auto& e = static_cast<const form::Edit&>(c);
        // One character is added as slack: a mask that displays 10 characters gives 11. Without a
        // mask, a maximum length of 20 gives 21 and a length of 1 is raised to 3. Zero means that
        // no width can be derived.
        if (!e.mask().empty()) return int(e.mask().blankDisplay().size()) + 1;
        if (c.maxLength() > 0) return std::max(3, c.maxLength() + 1);
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace ctb::qt
