/*
 * Keeps a single on/off state with its latest kind; calls are not counted, so one hide ends any
 * number of shows.
 */
#include "ShowAvi.h"

#include "platform/form/Application.h"

namespace ctb {

namespace {
bool active = false;
int activeKind = 0;
}  // namespace

void ActiveShowAvi(form::Form* /*form*/, int kind) {
    active = true;
    activeKind = kind;
    form::app().backend().waitIndicator(true, kind);
}

void DeactiveShowAvi() {
    if (!active) return;
    active = false;
    form::app().backend().waitIndicator(false, activeKind);
}

bool ShowAviActive() { return active; }

}  // namespace ctb
