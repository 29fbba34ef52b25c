// The batch window's three pages on screen, over the embedded demo: switched with the mouse on
// the tabs, with the window's menu and with the navigator, and the commands each switch leaves.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QAbstractButton>
#include <QTest>
#include <QToolButton>
#include "CTB12100/Cli_Ctb12100.h"
#include "BatchWindowFixture.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

class TestBatchPages : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    int callsOf(const char* method) {
        int n = 0;
        for (const form::ServerCall& c : backend.calls) n += c.method == QLatin1String(method);
        return n;
    }
    const form::ServerCall* lastCall(const char* method) {
        for (auto it = backend.calls.rbegin(); it != backend.calls.rend(); ++it)
            if (it->method == QLatin1String(method)) return &*it;
        return nullptr;
    }

    // The user's click on a tab of the page control.
    void clickTab(int index) {
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    // The user's choice of a menu item of the window's menu bar.
    void choose(const char* item) {
        QAction* a = action(item);
        QVERIFY2(a, item);
        QVERIFY2(a->isEnabled(), item);
        a->trigger();
    }
    void moveHeaderTo(const QString& lote) {
        RecordSet& rs = frmCapaLote()->cdsCapaLote;
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(lote)));
        QCOMPARE(rs.field(u"CDLOTE").asString(), lote);
    }

    // Commands that the overview page must leave, whatever the batch.
    void verifyOverviewCommands() {
        QVERIFY(enabledOnScreen("sbtOrdena"));
        QVERIFY(enabledOnScreen("sbtFiltro"));
        for (const char* off : {"sbtIncluir", "sbtAlterar", "sbtExcluir", "sbtCancelar", "sbtConfirmar", "sbtVerificar",
                                "sbtConferencia", "sbtLiberacao", "sbtReverLote"})
            QVERIFY2(!enabledOnScreen(off), off);
        QVERIFY(action("mnuOrdena")->isEnabled());
        QVERIFY(!action("mnuIncluir")->isEnabled());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        startDemoShell();
        if (QTest::currentTestFailed()) return;

        openBatchWindowOnCompany01();
    }

    void cleanupTestCase() { stopShell(); }

    void init() {
        // Each case starts on the header page, the tab bar showing it.
        if (frmCapaLote()->pgcPadrao->activePage() != frmCapaLote()->tshFolhaDados) clickTab(0);
        QCOMPARE(tabs()->currentIndex(), 0);
        backend.calls.clear();
    }

    // Every test leaves a picture of the shell as it ended.
    void cleanup() {
        if (shell) saveScreenshot(shell.get(), QString::fromLatin1(QTest::currentTestFunction()));
    }

    // The tab bar shows the page the window is on. Loading the header list disables the
    // header tab for a moment, which would move a tab bar left to itself to another tab.
    void theTabBarShowsTheActivePage() {
        QCOMPARE(frmCapaLote()->pgcPadrao->activePage(), frmCapaLote()->tshFolhaDados);
        frmCapaLote()->sbtVerificarClick();
        QCOMPARE(tabs()->currentIndex(), 0);
        QCOMPARE(tabs()->currentWidget(), backend.widgetOf(*frmCapaLote()->tshFolhaDados));
    }

    // The entry tab cannot be chosen from the header page, by mouse or by menu.
    void theEntryTabIsOutOfReachFromTheHeaderPage() {
        QVERIFY(!tabs()->isTabEnabled(2));
        QVERIFY(!action("mnuLancamentos")->isEnabled());
        clickTab(2);
        QCOMPARE(tabs()->currentIndex(), 0);
        QCOMPARE(callsOf("GetLancLote"), 0);
    }

    // Overview by the tab, entry page by the tab, header page by the tab: each page shows its
    // rows and leaves its commands.
    void tabsSwitchPagesWithTheMouse() {
        moveHeaderTo(QStringLiteral("0001"));
        clickTab(1);
        QCOMPARE(tabs()->currentIndex(), 1);
        QCOMPARE(callsOf("GetLancLoteVisual"), 1);
        auto* overview = dynamic_cast<qt::GridView*>(widget("dbgLancLote"));
        QVERIFY(overview);
        QAbstractItemModel* m = overview->model();
        QCOMPARE(m->rowCount(), 7);
        const int valor = column(m, QStringLiteral("Valor"));
        const int tipo = column(m, QStringLiteral("Tipo Lançamento"));
        QVERIFY(valor >= 0 && tipo >= 0);
        QCOMPARE(m->data(m->index(0, valor)).toString(), QString("48.500,00 DB"));
        QCOMPARE(m->data(m->index(1, valor)).toString(), QString("48.500,00 CR"));
        QCOMPARE(m->data(m->index(0, tipo)).toString(), QString("Manual"));
        QVERIFY(enabledOnScreen("sbtProcurar"));
        verifyOverviewCommands();
        QVERIFY(tabs()->isTabEnabled(2));
        saveScreenshot(shell.get(), "tabsSwitchPagesWithTheMouse_overview");

        clickTab(2);
        QCOMPARE(tabs()->currentIndex(), 2);
        QCOMPARE(callsOf("GetLancLote"), 1);
        QCOMPARE(callsOf("GetRateCCusto"), 1);
        auto* lines = dynamic_cast<qt::GridView*>(widget("dbgLancLoteEdit"));
        QVERIFY(lines);
        QCOMPARE(lines->model()->rowCount(), 2);
        QCOMPARE(qobject_cast<QLineEdit*>(focusOf("edtNDoc"))->text(), QString("FOLHA-0126"));
        QVERIFY(enabledOnScreen("sbtIncluir"));
        QVERIFY(enabledOnScreen("sbtAlterar"));
        for (const char* off : {"sbtProcurar", "sbtVerificar", "sbtFiltro", "sbtOrdena", "sbtConferencia"})
            QVERIFY2(!enabledOnScreen(off), off);
        saveScreenshot(shell.get(), "tabsSwitchPagesWithTheMouse_entry");

        clickTab(0);
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(!tabs()->isTabEnabled(2));
        for (const char* on :
             {"sbtIncluir", "sbtAlterar", "sbtProcurar", "sbtVerificar", "sbtFiltro", "sbtConferencia"})
            QVERIFY2(enabledOnScreen(on), on);
        QVERIFY(!enabledOnScreen("sbtOrdena"));
    }

    // The same road through the window's menu; the menu checks the active page.
    void menusSwitchPages() {
        moveHeaderTo(QStringLiteral("0006"));
        QVERIFY(action("mnuFolhaDados")->isChecked());
        choose("mnuFormulario");
        QCOMPARE(tabs()->currentIndex(), 1);
        QVERIFY(action("mnuFormulario")->isChecked());
        QVERIFY(!action("mnuFolhaDados")->isChecked());
        verifyOverviewCommands();

        choose("mnuLancamentos");
        QCOMPARE(tabs()->currentIndex(), 2);
        QVERIFY(action("mnuLancamentos")->isChecked());
        // Batch 0006 is released: no new entry and no change on its entry page.
        for (const char* off : {"sbtIncluir", "sbtAlterar", "sbtExcluir"}) QVERIFY2(!enabledOnScreen(off), off);
        QVERIFY(!action("mnuIncluir")->isEnabled());

        choose("mnuFolhaDados");
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(action("mnuFolhaDados")->isChecked());
        QVERIFY(enabledOnScreen("sbtReverLote"));
        QVERIFY(!enabledOnScreen("sbtAlterar"));
    }

    // While the overview is shown the navigator does not move the header list.
    void theNavigatorKeepsTheBatchOnTheOverview() {
        moveHeaderTo(QStringLiteral("0004"));
        clickTab(1);
        auto* next = frmCapaLote() ? backend.widgetOf(*control("dbnPadrao")) : nullptr;
        QVERIFY(next);
        auto* nextButton = next->findChild<QToolButton*>("dbnPadrao_2");
        QVERIFY(nextButton);
        QTest::mouseClick(nextButton, Qt::LeftButton);
        QCOMPARE(frmCapaLote()->cdsCapaLote.field(u"CDLOTE").asString(), QString("0004"));
        QCOMPARE(tabs()->currentIndex(), 1);
        verifyOverviewCommands();
    }

    // Ordering from the toolbar: the dialog's choice goes to the server with the reload.
    void theOrderingDialogReloadsInTheChosenOrder() {
        moveHeaderTo(QStringLiteral("0008"));
        clickTab(1);
        backend.calls.clear();
        ModalUser user;
        user.then([](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Ordenar"));
            saveScreenshot(dialog, "theOrderingDialogReloadsInTheChosenOrder");
            auto* byAccount = dialog->findChild<QRadioButton*>("rdgOrdem_1");
            QVERIFY(byAccount);
            byAccount->click();
            dialog->findChild<QAbstractButton*>("sbtConfirma")->click();
        });
        QTest::mouseClick(qobject_cast<QToolButton*>(widget("sbtOrdena")), Qt::LeftButton);
        QVERIFY(user.done());
        const form::ServerCall* call = lastCall("GetLancLoteVisual");
        QVERIFY(call);
        QVERIFY2(QByteArray::fromStdString(call->argsJson).endsWith("true,\"1\"]"), call->argsJson.c_str());
        auto* overview = dynamic_cast<qt::GridView*>(widget("dbgLancLote"));
        QAbstractItemModel* m = overview->model();
        const int conta = column(m, QStringLiteral("Conta Contábil"));
        QVERIFY(conta >= 0);
        QCOMPARE(m->data(m->index(0, conta)).toString(), QString("1.1.01.001.0001"));
    }
};

QTEST_MAIN(TestBatchPages)
#include "TestBatchPages.moc"
