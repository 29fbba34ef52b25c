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
#include <optional>
#include "CTB12100/Cli_Ctb12100.h"
#include "BatchWindowFixture.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

// What the window draws into one history cell.
struct HistoryCell : form::CellCanvas {
    explicit HistoryCell(int w) : w(w) {}
    int w;
    std::optional<int> markerX;
    uint32_t transparent = 0;
    QString text;
    int clipEnd = -1;
    int width() const override { return w; }
    int height() const override { return 18; }
    void clear() override {}
    void drawPicture(const form::Picture&, int x, int, uint32_t t) override {
        markerX = x;
        transparent = t;
    }
    void drawText(const QString& s, int, int, int clipLeft, int clipWidth) override {
        text = s;
        clipEnd = clipLeft + clipWidth;
    }
};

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
    // Alt and the menu's access key, then the item's own access key: the item's access key
    // must be its alone in that menu, so one key press chooses it.
    void chooseByKeys(Qt::Key menuKey, const char* item) {
        key(menuKey, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* target = nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(item)) target = a;
        QVERIFY2(target, item);
        const int amp = target->text().indexOf(QLatin1Char('&'));
        QVERIFY2(amp >= 0, item);
        const QChar access = target->text().at(amp + 1).toLower();
        for (QAction* a : menu->actions()) {
            const int i = a->text().indexOf(QLatin1Char('&'));
            QVERIFY2(a == target || i < 0 || a->text().at(i + 1).toLower() != access, qPrintable(a->text()));
        }
        QTest::keyClicks(menu, QString(access));
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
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
        w->dbgPadrao->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("dbgPadrao"));
        // To the entry page through the page menu, by its access keys.
        chooseByKeys(Qt::Key_O, "mnuFormulario");
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshFormulario);
        chooseByKeys(Qt::Key_O, "mnuLancamentos");
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshLancLote);
        QVERIFY(w->cdsLancLote.recordCount() > 0);

        // The Insert key, the shortcut the menu shows for Incluir, starts a new entry from
        // where the page change left the focus.
        backend.calls.clear();
        key(Qt::Key_Insert);
        QTRY_COMPARE(w->cdsLancLote.state(), RecordSet::State::Insert);
        QCOMPARE(callsOf("PrxLancLote"), 1);
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("edtNDoc"));
        QCOMPARE(w->edtNDoc->text(), QString());
        QTest::keyClicks(QApplication::focusWidget(), "NF-DESK");
        QCOMPARE(w->edtNDoc->text(), QString("NF-DESK"));
        QCOMPARE(callsOf("PrxLancLote"), 1);
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QTRY_VERIFY(formGrid("dbgLancLoteEdit")->focused());

        // Line 1: an account that asks for the apportionment, a history, a debit of 100.00.
        typeInto("dbgLancLoteEdit", "CDCONTREDU", "191");
        typeInto("dbgLancLoteEdit", "CDHISTPADR", "4");
        typeInto("dbgLancLoteEdit", "VRLANCLOTE", "-100");
        // The first amount of an empty entry shows whole in its cell.
        qt::GridView* lines = grid("dbgLancLoteEdit");
        const int valor = column(lines->model(), QStringLiteral("Valor"));
        QVERIFY(valor >= 0);
        QVERIFY(lines->columnWidth(valor) > lines->fontMetrics().horizontalAdvance(QStringLiteral("100,00 DB")));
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
        chooseByKeys(Qt::Key_M, "mnuConfirmar");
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

    // The marker only for a text longer than the 33 characters shown, in the strip the text
    // leaves free: 165 pixels in on a column of 195, never over the text on a wider one.
    void theHistoryMarkerFollowsTheText_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("markerX");  // -1: no marker
        QTest::newRow("33 characters") << 195 << 33 << -1;
        QTest::newRow("34 characters") << 195 << 34 << 165;
        QTest::newRow("200 characters, wide column") << 320 << 200 << 290;
        QTest::newRow("34 characters, narrow column") << 60 << 34 << 30;
    }
    void theHistoryMarkerFollowsTheText() {
        QFETCH(int, width);
        QFETCH(int, length);
        QFETCH(int, markerX);
        TfrmCapaLote* w = frmCapaLote();
        const form::Column* historia = nullptr;
        for (const form::Column& c : w->dbgLancLoteEdit->columns())
            if (c.field == u"DSHISTLOTE") historia = &c;
        QVERIFY(historia);
        HistoryCell cell(width);
        const QString text = QString(length, QLatin1Char('x'));
        w->dbgLancLoteEditDrawColumnCell(cell, *historia, text);
        QCOMPARE(cell.text, text.left(33));
        QCOMPARE(cell.markerX.value_or(-1), markerX);
        if (!cell.markerX) return;
        QCOMPARE(cell.transparent, 0x808000u);
        // The picture's first three columns are transparent: its ink starts after the text.
        QVERIFY(*cell.markerX + 3 >= cell.clipEnd);
        QVERIFY(*cell.markerX + w->imgEsp.width <= width);
    }

    // After a page change by the keyboard the focus is on the page tabs; Tab goes into the
    // page shown, not back to the company field (whose entry would close the batch list).
    void tabFromThePageTabsEntersThePageShown() {
        TfrmCapaLote* w = frmCapaLote();
        clickTab(0);
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshFolhaDados);
        QVERIFY(w->cdsCapaLote.locate(QStringLiteral("CDLOTE"), Value("0001")));
        const int batches = w->cdsCapaLote.recordCount();
        w->dbgPadrao->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("dbgPadrao"));
        chooseByKeys(Qt::Key_O, "mnuFormulario");
        chooseByKeys(Qt::Key_O, "mnuLancamentos");
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshLancLote);
        QCOMPARE(w->focusedControl(), static_cast<form::Control*>(w->pgcPadrao));
        key(Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("edtNDoc"));
        QVERIFY(w->pgcPadrao->activePage() == w->tshLancLote);
        QCOMPARE(w->cdsCapaLote.recordCount(), batches);
        key(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(w->focusedControl(), static_cast<form::Control*>(w->pgcPadrao));
    }

    // Company 02 keeps neither commercial codes nor apportionment: seven columns, no
    // apportionment panel; an entry keyed there with the keyboard alone, then its batch checked
    // without findings and released.
    void anEntryOfACompanyWithoutCodesIsKeyedChecksAndIsReleased() {
        TfrmCapaLote* w = frmCapaLote();
        clickTab(0);
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshFolhaDados);
        QWidget* company = focusOf("medCdEmpresa");
        QTest::mouseClick(company, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), company);
        key(Qt::Key_A, Qt::ControlModifier);
        ModalUser user;
        user.click("sbtConfirma");
        QTest::keyClicks(company, "02");
        key(Qt::Key_Tab);
        QVERIFY(user.done());
        QTRY_VERIFY(w->cdsCapaLote.recordCount() > 0);
        QCOMPARE(w->cdsCapaLote.field(u"CDEMPRESA").asString(), QString("02"));
        QCOMPARE(w->dbgLancLoteEdit->columns().size(), size_t(7));
        QVERIFY(w->cdsCapaLote.locate(QStringLiteral("CDLOTE"), Value("0002")));
        w->dbgPadrao->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("dbgPadrao"));
        chooseByKeys(Qt::Key_O, "mnuFormulario");
        chooseByKeys(Qt::Key_O, "mnuLancamentos");
        QTRY_VERIFY(w->pgcPadrao->activePage() == w->tshLancLote);
        QVERIFY(!widget("panCentCust")->isVisible());

        backend.calls.clear();
        key(Qt::Key_Insert);
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("edtNDoc"));
        QTest::keyClicks(QApplication::focusWidget(), "RPS-DESK");
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QTRY_VERIFY(formGrid("dbgLancLoteEdit")->focused());
        typeInto("dbgLancLoteEdit", "CDCONTREDU", "105");
        typeInto("dbgLancLoteEdit", "CDHISTPADR", "1");
        typeInto("dbgLancLoteEdit", "VRLANCLOTE", "250");
        key(Qt::Key_Down);
        QCOMPARE(w->cdsLancLote.state(), RecordSet::State::Insert);
        QCOMPARE(w->cdsLancLote.field(u"VRLANCLOTE").asNumber(), -250.0);
        typeInto("dbgLancLoteEdit", "CDCONTREDU", "185");
        chooseByKeys(Qt::Key_M, "mnuConfirmar");
        QTRY_COMPARE(w->cdsLancLote.state(), RecordSet::State::Browse);
        QVERIFY(backend.seen.empty());
        QCOMPARE(callsOf("SetLancLote"), 2);
        QCOMPARE(callsOf("SetRateCCusto"), 0);
        QCOMPARE(w->cdsLancLote.recordCount(), 2);
        saveScreenshot(shell.get(), "anEntryOfACompanyWithoutCodes");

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
    }
};

QTEST_MAIN(TestEntryPage)
#include "TestEntryPage.moc"
