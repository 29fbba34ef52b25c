// The shell and the batch window on screen, over the embedded demo: the real server in this
// process on a fresh copy of the demo database, the client logged in as demo.
#include <functional>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <sys/stat.h>
#include <QToolButton>
#include "CTB12100/Cli_Ctb12100.h"
#include "records/Abandon.h"
#include "BatchWindowFixture.h"
#include "shell/LoginDialog.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

// Qt Test runs the slots in the order they are declared, on one shell, one demo server and one
// batch window, so what a test leaves behind is the next one's start. The tests up to the search
// list need no header list; from then on a guard opens the window, or chooses company 01 when the
// record set is empty, before the real checks. Tests that start an insert or an edit without
// meaning to save it end with sbtCancelar, so the next finds the record set in Browse state.
class TestBatchWindow : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    // The batch window open with company 01 chosen and the header filter confirmed.
    void openWithCompany() { chooseCompany("1", "01"); }

    // Types a company code, leaves the field with Tab and confirms the header filter that this
    // opens. typed and shown differ when the field pads the code: "1" ends as "01". If the window
    // is already open, the focus must be in medCdEmpresa before the call, or the wait for it runs
    // out. A failed check returns from this helper, not from the test that called it.
    void chooseCompany(const char* typed, const char* shown) {
        if (!frmCapaLote()) shell->batchAction()->trigger();
        QVERIFY(frmCapaLote());
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("medCdEmpresa"));
        ModalUser user;
        QString title;
        // The answer is queued before the Tab key is sent, because the dialog opens and closes
        // within that keyClick: done() is checked right after it, without waiting.
        user.then([&](QWidget* filter) {
            title = filter->windowTitle();
            saveScreenshot(filter, "headerFilterDialog");
            // A message box may come up in place of the filter. Its button is pressed too, so the
            // modal loop ends, and the title comparison below then tells which of the two it was.
            if (auto* ok = filter->findChild<QAbstractButton*>("sbtConfirma")) ok->click();
            else if (auto* ok = filter->findChild<QAbstractButton*>("messageOk")) ok->click();
        });
        // Ctrl+A selects what the field holds, so the keys replace it. In a full run the search
        // list test leaves "02" there, and "1" typed over it gives "01"; without the selection the
        // digits would mix with the old code.
        QTest::keyClick(focusOf("medCdEmpresa"), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focusOf("medCdEmpresa"), typed);
        QTest::keyClick(focusOf("medCdEmpresa"), Qt::Key_Tab);
        QVERIFY(user.done());
        QCOMPARE(title, QString("Filtro Capa de Lote"));
        QCOMPARE(frmCapaLote()->find(u"medCdEmpresa")->text(), QString(shown));
    }

    // Column titles in the model's order. A column merely hidden in the view would still be
    // listed, so a title missing here means the model itself dropped the column.
    static QStringList titles(QTableView* view) {
        QStringList out;
        for (int i = 0; i < view->model()->columnCount(); ++i)
            out << view->model()->headerData(i, Qt::Horizontal).toString();
        return out;
    }

private slots:
    // When this slot fails, Qt Test runs none of the test functions, so they can count on a
    // running shell. A failed check inside startDemoShell() returns from that method alone, which
    // is why currentTestFailed() is asked afterwards.
    void initTestCase() {
        QVERIFY(dir.isValid());
        startDemoShell();
        if (QTest::currentTestFailed()) return;
    }

    void cleanupTestCase() { stopShell(); }

    // backend.calls is not emptied here. Tests that look at the calls clear it themselves right
    // before the action, since choosing a company beforehand may have talked to the server.
    void init() { backend.seen.clear(); }

    // Every test leaves a picture of the shell as it ended.
    void cleanup() {
        // In cleanup() the current test function is still the one that just ended, so the picture
        // carries its name. The shell is null when it could not be started.
        if (shell) saveScreenshot(shell.get(), QString::fromLatin1(QTest::currentTestFunction()));
    }

    // The demo's folder and database hold the password hashes and the ledger: nobody but the
    // user reads them, whatever the umask would have given.
    void theDemoDatabaseIsTheUsersAlone() {
        // Under umask 022 a plain new folder would come out as 0755 and a file as 0644. The modes
        // 0700 and 0600 checked below can then come just from the server setting them itself, not
        // from a strict umask on the machine running the test.
        const mode_t old = umask(022);
        desktop::DemoServer other;
        QString error;
        const QString folder = dir.filePath("dados/ctb12100");
        const bool started = other.start(error, folder);
        // The umask belongs to the whole process, so it is put back before the first check: a
        // failing QVERIFY2 returns at once and would leave the later tests with the changed mask.
        umask(old);
        QVERIFY2(started, qPrintable(error));
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(folder).constData(), &st), 0);
        // st_mode also holds the file type bits; the mask 0777 leaves the permissions of user,
        // group and others.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(stat(QFile::encodeName(other.databasePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    // A refused login keeps the dialog with the server's answer; an accepted one remembers
    // the address and the user, never the password.
    void theLoginDialogLogsInOnTheServer() {
        desktop::LoginDialog login;
        // show() returns at once, where exec() would block here. The test can press btnEntrar
        // itself and look at the dialog between the two attempts; result() still tells how it was
        // closed.
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        auto* user = login.findChild<QLineEdit*>("edtUsuario");
        auto* password = login.findChild<QLineEdit*>("edtSenha");
        auto* server = login.findChild<QLineEdit*>("edtServidor");
        QCOMPARE(server->text(), QString("127.0.0.1:%1").arg(demo.port()));
        user->setText("demo");
        password->setText("errada");
        login.findChild<QPushButton*>("btnEntrar")->click();
        QVERIFY(login.isVisible());
        QVERIFY(!login.findChild<QLabel*>("lblErro")->text().isEmpty());
        saveScreenshot(&login, "theLoginDialogLogsInOnTheServer");
        password->setText("demo");
        login.findChild<QPushButton*>("btnEntrar")->click();
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QFile ini(dir.filePath("ctb12100.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray saved = ini.readAll();
        QVERIFY(saved.contains("demo"));
        QVERIFY(saved.contains(QByteArray::number(demo.port())));
        QVERIFY(!saved.contains("errada"));
        // The accepted password cannot be searched for, as "demo" is the user's name as well and
        // has to be in the file. The test looks for the refused password and for a key named after
        // a password instead, in lower case so that the spelling of the key does not matter.
        QVERIFY(!saved.toLower().contains("senha"));
        QVERIFY(!saved.toLower().contains("password"));
    }

    void theMenuOpensTheBatchWindowAsAChild() {
        QVERIFY(shell->batchAction()->isEnabled());
        // The second action depends on whether the screen CTB12160 is registered in the
        // application, so the test compares the two instead of expecting a fixed state.
        QCOMPARE(shell->fcontAction()->isEnabled(), form::app().hasScreen("CTB12160"));
        shell->batchAction()->trigger();
        QVERIFY(frmCapaLote());
        QWidget* frame = backend.frameOf(*frmCapaLote());
        QVERIFY(qobject_cast<QMdiSubWindow*>(frame));
        QCOMPARE(frame->windowTitle(), QString("Manutenção de Lote"));
        QVERIFY(shell->area()->subWindowList().contains(static_cast<QMdiSubWindow*>(frame)));
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("medCdEmpresa"));
        // This holds while no company has been chosen, so the test has to run ahead of those that
        // choose one: the window stays open from here on, and with company 01 the button is
        // enabled.
        QVERIFY(!widget("sbtIncluir")->isEnabled());
        auto* tabs = qobject_cast<QTabWidget*>(widget("pgcPadrao"));
        QVERIFY(tabs);
        QCOMPARE(tabs->tabText(0), QString("Capa de Lote"));
        QVERIFY(!tabs->isTabEnabled(2));
        // A second opening brings the same window to the front.
        shell->batchAction()->trigger();
        QCOMPARE(shell->area()->subWindowList().size(), 1);
        saveScreenshot(shell.get(), "theMenuOpensTheBatchWindowAsAChild");
    }

    void anUnknownCompanyIsRefusedWithItsMessage() {
        if (!frmCapaLote()) shell->batchAction()->trigger();
        QWidget* company = focusOf("medCdEmpresa");
        QTRY_COMPARE(QApplication::focusWidget(), company);
        ModalUser user;
        user.then([](QWidget* box) {
            saveScreenshot(box, "anUnknownCompanyIsRefusedWithItsMessage_box");
            box->findChild<QPushButton*>("messageOk")->click();
        });
        // The code is typed without selecting anything first, which relies on the field still
        // being empty. "9" is padded to "09" before it is refused, and the refused code stays in
        // the field.
        QTest::keyClicks(company, "9");
        QTest::keyClick(company, Qt::Key_Tab);
        QVERIFY(user.done());
        QCOMPARE(user.texts, QStringList{"Empresa não cadastrada."});
        QCOMPARE(qobject_cast<QLineEdit*>(company)->text(), QString("09"));
        // A refused code sends the focus back to the field, possibly after the key event has
        // returned, hence the wait. Qt's focus and the form control's own idea of it are checked
        // separately, as the two could drift apart.
        QTRY_COMPARE(QApplication::focusWidget(), company);
        QVERIFY(control("medCdEmpresa")->focused());
        saveScreenshot(shell.get(), "anUnknownCompanyIsRefusedWithItsMessage");
    }

    // The company search list: a modal list with its title and columns; the pick fills the
    // company bar.
    void theCompanySearchListFillsTheCompanyBar() {
        if (!frmCapaLote()) shell->batchAction()->trigger();
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("medCdEmpresa"));
        ModalUser user;
        QString title;
        QStringList headers;
        user.then([&](QWidget* list) {
            title = list->windowTitle();
            auto* table = list->findChild<QTableView*>("pickTable");
            QVERIFY(table);
            for (int i = 0; i < table->model()->columnCount(); ++i)
                headers << table->model()->headerData(i, Qt::Horizontal).toString();
            QModelIndex second;
            // The row is found by its code, so the test does not depend on how the list is sorted.
            // The current row of the table is what pickOk takes.
            for (int r = 0; r < table->model()->rowCount(); ++r)
                if (table->model()->index(r, 0).data().toString() == "02") second = table->model()->index(r, 0);
            QVERIFY(second.isValid());
            table->setCurrentIndex(second);
            saveScreenshot(list, "theCompanySearchListFillsTheCompanyBar_list");
            list->findChild<QPushButton*>("pickOk")->click();
        });
        QTest::mouseClick(widget("btnEmpresa"), Qt::LeftButton);
        QVERIFY(user.done());
        QCOMPARE(title, QString("Empresa"));
        QCOMPARE(headers, (QStringList{"Código", "Nome"}));
        QTRY_COMPARE(qobject_cast<QLineEdit*>(focusOf("medCdEmpresa"))->text(), QString("02"));
        QCOMPARE(qobject_cast<QLineEdit*>(widget("edtEmpresa"))->text(),
                 QString("Serra Azul Serviços Administrativos S.A."));
        QVERIFY(!widget("edtEmpresa")->isEnabled());
    }

    void aCompanyAndItsFilterShowTheHeaders() {
        openWithCompany();
        qt::GridView* headers = grid("dbgPadrao");
        QVERIFY(headers);
        QTRY_VERIFY(headers->model()->rowCount() > 0);
        // The grid has one row per record of the main record set, so the two counts must agree
        // once the list is loaded.
        QCOMPARE(headers->model()->rowCount(), frmCapaLote()->mainRecordSet()->recordCount());
        QCOMPARE(headers->model()->headerData(0, Qt::Horizontal).toString(), QString("Lote"));
        QVERIFY(widget("sbtIncluir")->isEnabled());
        // The page shown is the model's, though the window disabled its pages on the way.
        auto* pages = static_cast<form::PageControl*>(control("pgcPadrao"));
        QCOMPARE(pages->activePage(), static_cast<form::Control*>(control("tshFolhaDados")));
        QCOMPARE(qobject_cast<QTabWidget*>(widget("pgcPadrao"))->currentWidget(), widget("tshFolhaDados"));
        QVERIFY(headers->isVisible());
        // Every column, the debit total included, is in sight without scrolling, and wide
        // enough for its title.
        const int last = headers->model()->columnCount() - 1;
        // The right edge of the last column is its position plus its width, and must lie within
        // the viewport; the wait gives the layout time to settle. The check on column 0 rules out
        // that the last one is in sight merely because the grid is scrolled to the right.
        QTRY_VERIFY(headers->columnViewportPosition(last) + headers->columnWidth(last) <= headers->viewport()->width());
        QVERIFY(headers->columnViewportPosition(0) >= 0);
        for (int i = 0; i <= last; ++i) {
            const QString title = headers->model()->headerData(i, Qt::Horizontal).toString();
            // The title is measured in the header's font, which may differ from that of the cells.
            // The column must be strictly wider than the bare text.
            QVERIFY2(headers->columnWidth(i) > headers->horizontalHeader()->fontMetrics().horizontalAdvance(title),
                     qPrintable(title));
        }
        saveScreenshot(shell.get(), "aCompanyAndItsFilterShowTheHeaders");
    }

    // A company without commercial codes takes their columns out of the entry and overview
    // grids on screen; the next company with them puts them back where they were.
    void theCommercialColumnsFollowTheCompany() {
        if (!frmCapaLote()) shell->batchAction()->trigger();
        auto* entry = qobject_cast<QTableView*>(widget("dbgLancLoteEdit"));
        auto* overview = qobject_cast<QTableView*>(widget("dbgLancLote"));
        QVERIFY(entry && overview);
        // chooseCompany() expects the focus in the company field when the window is already open,
        // so the field is clicked ahead of each call in this test.
        QTest::mouseClick(focusOf("medCdEmpresa"), Qt::LeftButton);
        chooseCompany("01", "01");
        // The titles under company 01 are the reference for both later comparisons, taken after
        // the company is chosen because the column set depends on it.
        const QStringList entryAll = titles(entry), overviewAll = titles(overview);
        QCOMPARE(entryAll.size(), 9);
        QVERIFY(entryAll.contains("Cód. Comerc."));

        QTest::mouseClick(focusOf("medCdEmpresa"), Qt::LeftButton);
        chooseCompany("02", "02");
        QStringList entryLess = entryAll, overviewLess = overviewAll;
        // The higher index goes first: with 6 removed first, the column at 7 would move to 6 and
        // the second removal would hit its neighbour. The entry grid goes from nine columns to
        // seven, the overview grid loses one.
        entryLess.removeAt(7);
        entryLess.removeAt(6);
        overviewLess.removeAt(6);
        QCOMPARE(titles(entry), entryLess);
        QCOMPARE(titles(overview), overviewLess);

        QTest::mouseClick(focusOf("medCdEmpresa"), Qt::LeftButton);
        // Whole lists are compared, so a column put back in another place fails as well. This last
        // choice also leaves company 01 and its headers for the tests that follow.
        chooseCompany("01", "01");
        QCOMPARE(titles(entry), entryAll);
        QCOMPARE(titles(overview), overviewAll);
    }

    // The toolbar above the pages, the navigator bar below them, and the progress panel over
    // the middle of the window while it shows, covering the pages instead of moving them.
    void theBarsAndTheProgressPanelSitWhereTheirHintsSay() {
        if (!frmCapaLote()) shell->batchAction()->trigger();
        QVERIFY(frmCapaLote());
        QWidget* view = backend.viewOf(*frmCapaLote());
        // The bars, pages and panel may have different parents, so their rectangles are brought
        // into the coordinates of the window's view before they are compared. A widget that is not
        // found gives an invalid rectangle.
        auto rectOf = [&](const char* name) {
            QWidget* w = widget(name);
            return w ? QRect(w->mapTo(view, QPoint(0, 0)), w->size()) : QRect();
        };
        const QRect pages = rectOf("pgcPadrao");
        QVERIFY(pages.isValid());
        QVERIFY(rectOf("panMenu").bottom() < pages.top());
        QVERIFY(rectOf("panNavigator").top() > pages.bottom());
        QVERIFY(!widget("panConf")->isVisible());

        form::Control* panel = control("panConf");
        // The panel is shown through its form control, the way the window's code does it, and the
        // widget has to follow.
        panel->setVisible(true);
        control("lblConf")->setCaption("Conferindo o lote...");
        QTRY_VERIFY(widget("panConf")->isVisible());
        QCOMPARE(rectOf("pgcPadrao"), pages);
        const QRect shown = rectOf("panConf");
        const QPoint middle = widget("panConf")->parentWidget()->rect().center();
        // Both centres are taken in the view's coordinates. QRect::center() rounds to whole
        // pixels, so a distance of up to 4, x and y added together, still counts as the middle.
        QVERIFY2((shown.center() - widget("panConf")->parentWidget()->mapTo(view, middle)).manhattanLength() <= 4,
                 qPrintable(QString("panel at %1,%2").arg(shown.x()).arg(shown.y())));
        // Laid out at once: a conference shows it through long calls without an event loop.
        QVERIFY(widget("lblConf")->width() >= widget("lblConf")->sizeHint().width());
        // childAt() returns the topmost visible child at that point. Getting the panel, or
        // something inside it such as its label, shows that it lies above the pages and not behind
        // them.
        QWidget* top = view->childAt(shown.center());
        QVERIFY(top && (top == widget("panConf") || widget("panConf")->isAncestorOf(top)));
        saveScreenshot(shell.get(), "theBarsAndTheProgressPanelSitWhereTheirHintsSay");
        // The window is shared with the later tests, so the panel is hidden and its caption
        // emptied again.
        panel->setVisible(false);
        control("lblConf")->setCaption(QString());
        QVERIFY(!widget("panConf")->isVisible());
        QCOMPARE(rectOf("pgcPadrao"), pages);
    }

    // Made smaller, the window keeps its bars in place and the pages between them; made
    // larger again, the header grid takes the room.
    void theWindowResizes() {
        if (!frmCapaLote()) shell->batchAction()->trigger();
        QWidget* frame = backend.frameOf(*frmCapaLote());
        QWidget* view = backend.viewOf(*frmCapaLote());
        const QSize full = frame->size();
        auto rectOf = [&](const char* name) {
            QWidget* w = widget(name);
            return QRect(w->mapTo(view, QPoint(0, 0)), w->size());
        };
        // The last two checks compare the restored size with this one, so the original frame has
        // to be larger than 900 by 560 in both directions.
        frame->resize(900, 560);
        QTRY_COMPARE(frame->size(), QSize(900, 560));
        // The layout follows the resize later than the frame does. Once the lower bar is inside
        // the view, the other rectangles can be read without waiting.
        QTRY_VERIFY(rectOf("panNavigator").bottom() <= view->height());
        const QRect small = rectOf("pgcPadrao");
        QVERIFY(rectOf("PanContaContabil1").bottom() < small.top());
        QVERIFY(rectOf("panNavigator").top() > small.bottom());
        QVERIFY(small.right() <= view->width());
        QVERIFY(widget("dbgPadrao")->height() > 100);
        saveScreenshot(shell.get(), "theWindowResizes");
        frame->resize(full);
        QTRY_VERIFY(rectOf("pgcPadrao").height() > small.height());
        QVERIFY(rectOf("pgcPadrao").width() > small.width());
    }

    // Incluir by its key, the values typed cell by cell with Tab between them, and the row
    // saved by leaving it: the header goes to the server.
    void aHeaderIsCreatedWithTheKeyboardAlone() {
        if (!frmCapaLote() || frmCapaLote()->mainRecordSet()->recordCount() == 0) openWithCompany();
        RecordSet* rs = frmCapaLote()->mainRecordSet();
        const int before = rs->recordCount();
        qt::GridView* headers = grid("dbgPadrao");
        auto* g = static_cast<form::Grid*>(control("dbgPadrao"));
        // From the company field to the grid by Tab.
        for (int i = 0; i < 6 && !g->focused(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // g is the form's grid and headers the Qt view showing it. The loop above stops after six
        // Tabs at most, so a grid that cannot be reached fails here instead of looping forever.
        QVERIFY(g->focused());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(headers));
        QTest::keyClick(headers, Qt::Key_Insert);
        QCOMPARE(rs->state(), RecordSet::State::Insert);
        QCOMPARE(g->selectedField(), QString("CDLOTE"));
        // Typed at once, without moving: Insert has already put the selection on CDLOTE.
        QTest::keyClicks(headers, "0200");
        auto typeInto = [&](const QString& field, const QString& text) {
            // Tab moves from the current column until the form grid reports the wanted field. The
            // limit of 10 keeps an absent field from looping forever; the comparison then fails
            // and leaves the lambda before anything is typed in the wrong cell.
            for (int i = 0; i < 10 && g->selectedField() != field; ++i) QTest::keyClick(headers, Qt::Key_Tab);
            QCOMPARE(g->selectedField(), field);
            QTest::keyClicks(headers, text);
        };
        typeInto("DTINICLOTE", "01/02/2026");
        typeInto("DTFINALOTE", "28/02/2026");
        typeInto("DSOBSELOTE", "Lote de teclado");
        // Cleared right before the row is left, so a SetCapaLote found afterwards can come from
        // this save alone.
        backend.calls.clear();
        QTest::keyClick(headers, Qt::Key_Up);
        QVERIFY(backend.seen.empty());
        QCOMPARE(rs->state(), RecordSet::State::Browse);
        QCOMPARE(rs->recordCount(), before + 1);
        bool sent = false;
        // Saving may make other calls too, so the method is searched for among them instead of
        // comparing the whole list. The new header 0200 stays in the list for the tests after this
        // one.
        for (const form::ServerCall& c : backend.calls) sent = sent || c.method == "SetCapaLote";
        QVERIFY(sent);
        QCOMPARE(headers->model()->rowCount(), before + 1);
        saveScreenshot(shell.get(), "aHeaderIsCreatedWithTheKeyboardAlone");
    }

    // A header cell left with Tab or Enter shows what its record now holds, in edit and in
    // insert state, before the row is saved.
    void aLeftCellShowsWhatItsRecordHolds() {
        if (!frmCapaLote() || frmCapaLote()->mainRecordSet()->recordCount() == 0) openWithCompany();
        RecordSet* rs = frmCapaLote()->mainRecordSet();
        qt::GridView* headers = grid("dbgPadrao");
        auto* g = static_cast<form::Grid*>(control("dbgPadrao"));
        // Position of a field among the form grid's columns, or -1 when it has none. shown() uses
        // it as the column of the Qt model, so both must keep the same order.
        auto column = [&](const char* field) {
            for (int i = 0; i < int(g->columns().size()); ++i)
                if (g->columns()[size_t(i)].field == QLatin1String(field)) return i;
            return -1;
        };
        // The text the grid displays for the current record, which may differ from the record's
        // value if the view was not told of a change. That difference is what this test looks for.
        auto shown = [&](const char* field) {
            return headers->model()->index(rs->currentIndex(), column(field)).data().toString();
        };
        auto goTo = [&](const char* field) {
            for (int i = 0; i < 10 && g->selectedField() != QLatin1String(field); ++i)
                QTest::keyClick(headers, Qt::Key_Tab);
            QCOMPARE(g->selectedField(), QString::fromLatin1(field));
        };
        // Row 1 is the second header, so the list needs at least two. The click gives the grid the
        // focus and makes that record current.
        const QModelIndex second = headers->model()->index(1, 0);
        QTest::mouseClick(headers->viewport(), Qt::LeftButton, {}, headers->visualRect(second).center());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(headers));
        const QString before = shown("DSOBSELOTE");

        goTo("DTFINALOTE");
        QTest::keyClicks(headers, "27/02/2026");
        QTest::keyClick(headers, Qt::Key_Return);
        // Enter writes the cell into the record but does not save it: the state stays Edit, and
        // both the record and the grid already hold 27/02/2026.
        QCOMPARE(rs->state(), RecordSet::State::Edit);
        QCOMPARE(rs->field(u"DTFINALOTE").asDate(), QDate(2026, 2, 27));
        QCOMPARE(shown("DTFINALOTE"), QString("27/02/2026"));
        goTo("DSOBSELOTE");
        QTest::keyClicks(headers, "Revisto");
        QTest::keyClick(headers, Qt::Key_Tab);
        QCOMPARE(rs->state(), RecordSet::State::Edit);
        // What the typed text becomes in the record is left open; it has to differ from the old
        // one, and the grid has to show exactly what the record holds.
        QVERIFY(rs->field(u"DSOBSELOTE").asString() != before);
        QCOMPARE(shown("DSOBSELOTE"), rs->field(u"DSOBSELOTE").asString());
        saveScreenshot(shell.get(), "aLeftCellShowsWhatItsRecordHolds_edit");
        // Cancelling takes back both edited fields, so the old text shows again and nothing of
        // this part reaches the later tests.
        QTest::mouseClick(qobject_cast<QToolButton*>(widget("sbtCancelar")), Qt::LeftButton);
        QCOMPARE(rs->state(), RecordSet::State::Browse);
        QCOMPARE(shown("DSOBSELOTE"), before);

        headers->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(headers));
        QTest::keyClick(headers, Qt::Key_Insert);
        QCOMPARE(rs->state(), RecordSet::State::Insert);
        QTest::keyClicks(headers, "0300");
        QTest::keyClick(headers, Qt::Key_Tab);
        QCOMPARE(shown("CDLOTE"), QString("0300"));
        goTo("DSOBSELOTE");
        QTest::keyClicks(headers, "Nova");
        QTest::keyClick(headers, Qt::Key_Return);
        QCOMPARE(rs->state(), RecordSet::State::Insert);
        QCOMPARE(shown("DSOBSELOTE"), QString("Nova"));
        saveScreenshot(shell.get(), "aLeftCellShowsWhatItsRecordHolds_insert");
        QTest::mouseClick(qobject_cast<QToolButton*>(widget("sbtCancelar")), Qt::LeftButton);
        QCOMPARE(rs->state(), RecordSet::State::Browse);
    }

    // Whatever enables them, the header commands and the header list's own changes act only
    // on the list of the company in the field: with another company written over the field
    // (its exit not run yet) nothing is asked, locked, changed or deleted.
    void commandsActOnlyOnTheListOfTheCompanyInTheField() {
        if (!frmCapaLote() || frmCapaLote()->mainRecordSet()->recordCount() == 0) openWithCompany();
        TfrmCapaLote* w = frmCapaLote();
        RecordSet* rs = w->mainRecordSet();
        const int before = rs->recordCount();
        // setText() changes the text without the field's exit running, so the loaded list is still
        // company 01's while the field already says 02.
        w->medCdEmpresa->setText("02");
        backend.calls.clear();
        backend.seen.clear();
        // The handlers are called directly, past any disabled button. The last three entries
        // change the record set itself, which is the way the grid's own keys could take.
        const std::vector<std::function<void()>> commands = {[&] { w->sbtExcluirClick(); },
                                                             [&] { w->sbtAlterarClick(); },
                                                             [&] { w->sbtIncluirClick(); },
                                                             [&] { w->sbtConferenciaClick(); },
                                                             [&] { w->sbtLiberacaoClick(); },
                                                             [&] { w->sbtReverLoteClick(); },
                                                             [&] { w->sbtVerificarClick(); },
                                                             [&] { w->sbtFiltroClick(); },
                                                             [&] { w->sbtProcurarClick(); },
                                                             [&] { rs->remove(); },
                                                             [&] { rs->edit(); },
                                                             [&] { rs->append(); }};
        int refused = 0;
        for (const auto& run : commands) {
            try {
                run();
            } catch (const Abandon&) {
                // A refusal is thrown as Abandon. Twelve commands must give twelve refusals: one
                // that simply returned would leave the count short even if it had done nothing.
                ++refused;
            }
        }
        QCOMPARE(refused, int(commands.size()));
        QVERIFY(backend.calls.empty());
        QVERIFY(backend.seen.empty());
        QCOMPARE(rs->state(), RecordSet::State::Browse);
        QCOMPARE(rs->recordCount(), before);
        // Field and list agree again, as the following tests need for their commands to run.
        w->medCdEmpresa->setText("01");
    }

    void aRefusedSaveShowsItsMessageAndKeepsTheRow() {
        if (!frmCapaLote() || frmCapaLote()->mainRecordSet()->recordCount() == 0) openWithCompany();
        RecordSet* rs = frmCapaLote()->mainRecordSet();
        auto* incluir = qobject_cast<QToolButton*>(widget("sbtIncluir"));
        QVERIFY(incluir && incluir->isEnabled());
        QTest::mouseClick(incluir, Qt::LeftButton);
        // Nothing is typed into the new row, so CDLOTE is empty when sbtConfirmar tries to save
        // it. After the refusal the state is still Insert: the row stays open to be filled in or
        // cancelled.
        QCOMPARE(rs->state(), RecordSet::State::Insert);
        ModalUser user;
        user.click("messageOk");
        QTest::mouseClick(qobject_cast<QToolButton*>(widget("sbtConfirmar")), Qt::LeftButton);
        QVERIFY(user.done());
        QCOMPARE(user.texts, QStringList{"Lote deve ser informado."});
        QCOMPARE(rs->state(), RecordSet::State::Insert);
        QTRY_COMPARE(QApplication::focusWidget(), widget("dbgPadrao"));
        saveScreenshot(shell.get(), "aRefusedSaveShowsItsMessageAndKeepsTheRow");
        QTest::mouseClick(qobject_cast<QToolButton*>(widget("sbtCancelar")), Qt::LeftButton);
        QCOMPARE(rs->state(), RecordSet::State::Browse);
    }

    // Ctrl+L is Filtrar: the header filter opens over the window; Cancel closes it and loads
    // nothing.
    void theFilterOpensByItsShortcut() {
        if (!frmCapaLote() || frmCapaLote()->mainRecordSet()->recordCount() == 0) openWithCompany();
        qt::GridView* headers = grid("dbgPadrao");
        headers->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(headers));
        QVERIFY(widget("sbtFiltro")->isEnabled());
        ModalUser user;
        QString title;
        user.then([&](QWidget* filter) {
            title = filter->windowTitle();
            filter->findChild<QAbstractButton*>("sbtCancel")->click();
        });
        // The guard at the top may have chosen a company and loaded its list, so calls made until
        // now say nothing about the filter.
        backend.calls.clear();
        QTest::keyClick(headers, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(user.done());
        QCOMPARE(title, QString("Filtro Capa de Lote"));
        QVERIFY(backend.calls.empty());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(headers));
    }

    // Excluir asks its question with Portuguese buttons; No keeps the header, Yes deletes it
    // on the server. Ctrl+Delete in the grid asks the grid's own question.
    void aHeaderIsDeletedWithTheMouseAndTheKeyboard() {
        if (!frmCapaLote() || frmCapaLote()->mainRecordSet()->recordCount() == 0) openWithCompany();
        RecordSet* rs = frmCapaLote()->mainRecordSet();
        qt::GridView* headers = grid("dbgPadrao");
        const int before = rs->recordCount();
        QVERIFY(before >= 2);
        const QModelIndex lastRow = headers->model()->index(before - 1, 0);
        QTest::mouseClick(headers->viewport(), Qt::LeftButton, {}, headers->visualRect(lastRow).center());
        // recNo() counts from 1 and model rows from 0: with 4 headers, the last is model row 3 and
        // record number 4. The click must have made that record current, since sbtExcluir deletes
        // the current one.
        QCOMPARE(rs->recNo(), before);
        const QString code = rs->field(u"CDLOTE").asString();
        auto* excluir = qobject_cast<QToolButton*>(widget("sbtExcluir"));
        QVERIFY(excluir && excluir->isEnabled());

        ModalUser no;
        QStringList buttons;
        no.then([&](QWidget* box) {
            for (auto* b : box->findChildren<QPushButton*>()) buttons << b->text();
            box->findChild<QPushButton*>("questionNo")->click();
        });
        QTest::mouseClick(excluir, Qt::LeftButton);
        QVERIFY(no.done());
        // findChildren() need not give the buttons in the order seen on screen, so the texts are
        // sorted before they are compared.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Não", "Sim"}));
        QCOMPARE(rs->recordCount(), before);

        ModalUser yes;
        yes.then([&](QWidget* box) {
            saveScreenshot(box, "aHeaderIsDeletedWithTheMouseAndTheKeyboard_question");
            box->findChild<QPushButton*>("questionYes")->click();
        });
        backend.calls.clear();
        QTest::mouseClick(excluir, Qt::LeftButton);
        QVERIFY(yes.done());
        QCOMPARE(yes.texts, no.texts);
        QCOMPARE(rs->recordCount(), before - 1);
        QCOMPARE(headers->model()->rowCount(), before - 1);
        QStringList methods;
        for (const form::ServerCall& c : backend.calls) methods << c.method;
        // The exact list fixes the order as well: Bloq_CapaLote and getVdLoteLiberado come before
        // SetCapaLote, which sends the deletion, and no other call is made.
        QCOMPARE(methods, (QStringList{"Bloq_CapaLote", "getVdLoteLiberado", "SetCapaLote"}));
        // Column 0 holds the batch code. Looking for the deleted one shows that the right row
        // went, which the count alone would not.
        for (int r = 0; r < headers->model()->rowCount(); ++r)
            QVERIFY(headers->model()->index(r, 0).data().toString() != code);

        // The grid's own question; No keeps the row and asks nothing of the server.
        headers->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(headers));
        ModalUser gridNo;
        gridNo.click("questionNo");
        backend.calls.clear();
        QTest::keyClick(headers, Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(gridNo.done());
        QCOMPARE(gridNo.texts.size(), 1);
        // Excluir and Ctrl+Delete take different paths, and their differing texts prove that the
        // grid's question was the one asked here.
        QVERIFY(gridNo.texts != no.texts);
        QCOMPARE(rs->recordCount(), before - 1);
        QVERIFY(backend.calls.empty());
        saveScreenshot(shell.get(), "aHeaderIsDeletedWithTheMouseAndTheKeyboard");
    }
};

// The class with Q_OBJECT is declared in a .cpp, so moc's output for it has to be included in this
// same file, after the class.
QTEST_MAIN(TestBatchWindow)
#include "TestBatchWindow.moc"
