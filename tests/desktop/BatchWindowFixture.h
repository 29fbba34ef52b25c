#pragma once
#include <QObject>
#include <QTemporaryDir>
#include <memory>
#include "CTB12100/Pkg_Ctb12100.h"
#include "platform/form/Application.h"
#include "platform/qt/FormView.h"
#include "platform/qt/GridView.h"
#include "platform/qt/QtBackend.h"
#include "shell/DemoServer.h"
#include "shell/MainWindow.h"

namespace ctb::desktop::testing {

// What the desktop tests of the batch window share: the embedded demo, the Qt backend, the
// shell, and the way from a component name to its control and widget.
class BatchWindowFixture : public QObject {
protected:
    QTemporaryDir dir;
    desktop::DemoServer demo;
    qt::QtBackend backend;
    std::unique_ptr<desktop::MainWindow> shell;

    // Looked up in the topmost modal window first, then in the batch window.
    form::Control* control(const char* name) {
        form::Form* f = form::app().topModal();
        if (!f) f = frmCapaLote();
        return f ? f->find(QString::fromLatin1(name)) : nullptr;
    }
    QWidget* widget(const char* name) {
        form::Control* c = control(name);
        return c ? backend.widgetOf(*c) : nullptr;
    }
    QWidget* focusOf(const char* name) {
        form::Control* c = control(name);
        qt::FormView* v = c ? backend.viewOf(*c->form()) : nullptr;
        return v ? v->focusWidgetOf(c) : nullptr;
    }
    qt::GridView* grid(const char* name) { return dynamic_cast<qt::GridView*>(widget(name)); }
};

}  // namespace ctb::desktop::testing
