// The entry page on screen, over the embedded demo: an entry of three lines, one apportioned
// over two cost centres, keyed with the keyboard alone from Incluir to Confirmar; then the
// batch's conference finds nothing and the batch is released. The history column's marker.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include "CTB12100/Cli_Ctb12100.h"
#include "BatchWindowFixture.h"

using namespace ctb;
using ctb::desktop::testing::saveScreenshot;

class TestEntryPage : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    QTabWidget* tabs() { return qobject_cast<QTabWidget*>(widget("pgcPadrao")); }
    void clickTab(int index) {
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    form::Grid* formGrid(const char* name) { return static_cast<form::Grid*>(control(name)); }
    // Tab through the cells of the focused grid to the field's column, then type.
    void typeInto(const char* gridName, const QString& field, const QString& text) {
        form::Grid* g = formGrid(gridName);
        for (int i = 0; i < 12 && g->selectedField() != field; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(g->selectedField(), field);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(QApplication::focusWidget(), k, mods); }
    int callsOf(const char* method) {
        int n = 0;
        for (const form::ServerCall& c : backend.calls) n += c.method == QLatin1String(method);
        return n;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        startDemoShell();
        if (QTest::currentTestFailed()) return;
        openBatchWindowOnCompany01();
    }

    void cleanupTestCase() { stopShell(); }

    void anEntryIsKeyedWithTheKeyboardChecksAndIsReleased() {
        TfrmCapaLote* w = frmCapaLote();
        QVERIFY(w->cdsCapaLote.locate(QStringLiteral("CDLOTE"), Value("0004")));
        clickTab(1);
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshFormulario);
        clickTab(2);
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshLancLote);

        // Incluir by typing a document number into the emptied document field.
        QWidget* doc = focusOf("edtNDoc");
        QVERIFY(doc);
        doc->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), doc);
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        QCOMPARE(w->edtNDoc->text(), QString());
        backend.calls.clear();
        QTest::keyClicks(QApplication::focusWidget(), "NF-DESK");
        QTRY_COMPARE(w->cdsLancLote.state(), RecordSet::State::Insert);
        QCOMPARE(callsOf("PrxLancLote"), 1);
        QCOMPARE(w->edtNDoc->text(), QString("NF-DESK"));
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QTRY_VERIFY(formGrid("dbgLancLoteEdit")->focused());

        // Line 1: an account that asks for the apportionment, a history, a debit of 100.00.
        typeInto("dbgLancLoteEdit", "CDCONTREDU", "191");
        typeInto("dbgLancLoteEdit", "CDHISTPADR", "4");
        typeInto("dbgLancLoteEdit", "VRLANCLOTE", "-100");
        key(Qt::Key_Tab);
        QVERIFY(w->dbgLancCusto->enabled());
        // Into the apportionment (Ctrl+PageDown): the line is saved on the way.
        key(Qt::Key_PageDown, Qt::ControlModifier);
        QTRY_VERIFY(formGrid("dbgLancCusto")->focused());
        QCOMPARE(callsOf("SetLancLote"), 1);
        typeInto("dbgLancCusto", "CDFILIAL", "1");
        typeInto("dbgLancCusto", "CDCENTCUST", "1");
        typeInto("dbgLancCusto", "VRRATECCUS", "-60");
        key(Qt::Key_Down);
        typeInto("dbgLancCusto", "CDFILIAL", "2");
        typeInto("dbgLancCusto", "CDCENTCUST", "4");
        typeInto("dbgLancCusto", "VRRATECCUS", "-40");
        key(Qt::Key_Down);
        QCOMPARE(callsOf("SetRateCCusto"), 2);
        QCOMPARE(w->cdsRateCCusto.recordCount(), 2);
        saveScreenshot(shell.get(), "anEntryLineIsApportioned");
        key(Qt::Key_Escape);
        // Back to the lines (Ctrl+PageUp); two more lines, the last as proposed.
        key(Qt::Key_PageUp, Qt::ControlModifier);
        QTRY_VERIFY(formGrid("dbgLancLoteEdit")->focused());
        key(Qt::Key_Down);
        QCOMPARE(w->cdsLancLote.state(), RecordSet::State::Insert);
        QCOMPARE(w->cdsLancLote.field(u"VRLANCLOTE").asNumber(), 100.0);
        typeInto("dbgLancLoteEdit", "CDCONTREDU", "114");
        typeInto("dbgLancLoteEdit", "VRLANCLOTE", "70");
        key(Qt::Key_Down);
        QCOMPARE(w->cdsLancLote.field(u"VRLANCLOTE").asNumber(), 30.0);
        typeInto("dbgLancLoteEdit", "CDCONTREDU", "185");
        typeInto("dbgLancLoteEdit", "VRLANCLOTE", "");
        // Confirmar from the menu, by its access keys.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        // Two items share the access key O: it moves between them, Enter chooses.
        for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i) {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            if (menu->activeAction() && menu->activeAction()->objectName() == "mnuConfirmar") {
                QTest::keyClick(menu, Qt::Key_Return);
                break;
            }
            QTest::keyClick(menu, Qt::Key_O);
        }
        QTRY_COMPARE(w->cdsLancLote.state(), RecordSet::State::Browse);
        QVERIFY(backend.seen.empty());
        QCOMPARE(w->cdsLancLote.recordCount(), 3);
        QCOMPARE(callsOf("SetLancLote"), 3);
        saveScreenshot(shell.get(), "anEntryIsKeyedWithTheKeyboardAlone");

        // The batch is back to keying-in; its conference finds nothing and it is released.
        clickTab(0);
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshFolhaDados);
        QCOMPARE(w->cdsCapaLote.field(u"IDLOTE").asString(), QString("D"));
        w->dbgPadrao->setFocus();
        QTest::keyClick(focusOf("dbgPadrao"), Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(w->cdsCapaLote.field(u"IDLOTE").asString(), QString("C"));
        QCOMPARE(w->cdsCapaLote.field(u"QTERROLOTE").asNumber(), 0.0);
        QVERIFY(!form::app().topModal());
        QTest::keyClick(focusOf("dbgPadrao"), Qt::Key_B, Qt::ControlModifier);
        QTRY_COMPARE(w->cdsCapaLote.field(u"IDLOTE").asString(), QString("L"));
        QCOMPARE(callsOf("Liberar"), 1);
        saveScreenshot(shell.get(), "theKeyedBatchIsReleased");
    }

    // A history text longer than the cell shows its first 33 characters and the marker.
    void aLongHistoryShowsItsMarker() {
        TfrmCapaLote* w = frmCapaLote();
        QVERIFY(w->cdsCapaLote.locate(QStringLiteral("CDLOTE"), Value("0001")));
        clickTab(1);
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshFormulario);
        clickTab(2);
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshLancLote);
        QVERIFY(w->cdsLancLote.recordCount() > 0);
        QVERIFY(form::app().userAction([&] { w->dbgLancLoteEdit->setFocus(); }));
        QVERIFY(form::app().userAction([&] { w->cdsLancLote.edit(); }));
        w->cdsLancLote.field(u"DSHISTLOTE")
            .setAsString(QStringLiteral("Salários de janeiro/2026 com horas extras e adicional noturno"));
        QTest::qWait(200);
        saveScreenshot(shell.get(), "aLongHistoryShowsItsMarker");
        w->cdsLancLote.cancel();
    }
};

QTEST_MAIN(TestEntryPage)
#include "TestEntryPage.moc"
