#pragma once
#include <QAction>
#include <QAbstractItemModel>
#include <QApplication>
#include <QObject>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <memory>
#include "CTB12100/Pkg_Ctb12100.h"
#include "platform/Settings.h"
#include "platform/form/Application.h"
#include "platform/net/NetConnection.h"
#include "platform/query/DbConnection.h"
#include "platform/qt/FormView.h"
#include "platform/qt/GridView.h"
#include "platform/qt/QtBackend.h"
#include "Screens.h"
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

    // The embedded demo in a folder of its own, the module logged in as demo, the shell shown
    // and active.
    void startDemoShell() {
        QString error;
        QVERIFY2(demo.start(error, dir.path()), qPrintable(error));
        Settings::instance().reset();
        Settings::instance().setFilePath(dir.filePath("ctb12100.ini"));
        Settings::instance().setWebUrl("127.0.0.1");
        Settings::instance().setWebPort(demo.port());
        Settings::instance().setOperador("demo");
        setModuleEnvironment(
            {DbConnection::open(demo.dsn()), [](NetConnection& n) { return n.login("demo", "demo"); }});
        form::app().setBackend(&backend);
        registerModuleScreens();
        shell = std::make_unique<desktop::MainWindow>(backend);
        shell->show();
        shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shell.get()));
    }

    // The batch window opened from the shell's menu, company 01 typed and the header filter
    // confirmed as it comes: the header list loaded.
    void openBatchWindowOnCompany01() {
        shell->batchAction()->trigger();
        QVERIFY(frmCapaLote());
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("medCdEmpresa"));
        ModalUser user;
        user.click("sbtConfirma");
        QTest::keyClicks(focusOf("medCdEmpresa"), "1");
        QTest::keyClick(focusOf("medCdEmpresa"), Qt::Key_Tab);
        QVERIFY(user.done());
        QTRY_VERIFY(frmCapaLote()->cdsCapaLote.recordCount() > 0);
    }

    // The module's windows and the shell gone, the backend unset.
    void stopShell() {
        releaseModule();
        shell.reset();
        setModuleEnvironment({});
        form::app().setBackend(nullptr);
    }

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
    bool enabledOnScreen(const char* name) {
        QWidget* w = widget(name);
        return w && w->isEnabled();
    }
    QTabWidget* tabs() { return qobject_cast<QTabWidget*>(widget("pgcPadrao")); }
    // The index of the grid model's column with that title; -1 when there is none.
    static int column(QAbstractItemModel* m, const QString& title) {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == title) return c;
        return -1;
    }
    // An action of the batch window's menu bar.
    QAction* action(const char* name) {
        QWidget* frame = backend.frameOf(*frmCapaLote());
        return frame ? frame->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    }
};

}  // namespace ctb::desktop::testing
