/*
 * Maps a control's kind to the shared constant binder that builds and syncs its widget; several
 * kinds may share one binder.
 */
#include "Binder.h"

namespace ctb::qt {

using form::Kind;

// The result points to a global constant, so callers must not delete it, and must test for null
// before using it.
const Binder* binderFor(Kind kind) {
    switch (kind) {
    case Kind::Button:
        return &binders::button;
    case Kind::SearchButton:
        return &binders::searchButton;
    case Kind::Edit:
    case Kind::MaskEdit:
    case Kind::DateEdit:
    case Kind::NumberEdit:
    case Kind::Memo:
        return &binders::edit;
    case Kind::Label:
    case Kind::DbText:
        return &binders::label;
    case Kind::Panel:
    case Kind::GroupBox:
        return &binders::box;
    case Kind::ScrollBox:
        return &binders::scrollBox;
    case Kind::PageControl:
        return &binders::pageControl;
    case Kind::Grid:
        return &binders::grid;
    case Kind::Navigator:
        return &binders::navigator;
    case Kind::CheckBox:
        return &binders::checkBox;
    case Kind::RadioButton:
        return &binders::radioButton;
    case Kind::RadioGroup:
        return &binders::radioGroup;
    case Kind::Animation:
        return &binders::animation;
    case Kind::ProgressBar:
        return &binders::progressBar;
    case Kind::Form:
    case Kind::TabSheet:
    case Kind::Menu:
    case Kind::MenuItem:
    case Kind::Splitter:
        return nullptr;
    }
    // Reached only by a value outside the listed kinds. With no default case above, compilers can
    // warn when a new Kind is not handled.
    return nullptr;
}

}  // namespace ctb::qt
