// The entry filter on screen, over the embedded demo: opened from the overview's toolbar and
// from the window's menu, a history list picked in the search list, and the overview narrowed.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include "CTB12100/Cli_Ctb12100.h"
#include "CTB12100/Cli_Ctb12110.h"
#include "BatchWindowFixture.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

class TestEntryFilter : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    QAbstractItemModel* overview() {
        auto* g = grid("dbgLancLote");
        return g ? g->model() : nullptr;
    }
    QStringList columnTexts(const QString& title) {
        QAbstractItemModel* m = overview();
        const int c = column(m, title);
        QStringList out;
        for (int r = 0; c >= 0 && r < m->rowCount(); ++r) out << m->index(r, c).data().toString();
        return out;
    }
    // A button pressed after the step that presses it has returned: the dialog it opens is the
    // next step's.
    static void clickLater(QWidget* dialog, const char* name) {
        auto* b = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        QTimer::singleShot(0, b, [b] { b->click(); });
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        startDemoShell();
        if (QTest::currentTestFailed()) return;
        openBatchWindowOnCompany01();
        RecordSet& rs = frmCapaLote()->cdsCapaLote;
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(QStringLiteral("0003"))));
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(tabs()->currentIndex(), 1);
        QCOMPARE(overview()->rowCount(), 10);
    }

    void cleanupTestCase() { stopShell(); }

    void cleanup() {
        if (shell) saveScreenshot(shell.get(), QString::fromLatin1(QTest::currentTestFunction()));
    }

    // Lista chosen, two histories picked in the search list, a document typed: the overview
    // keeps the lines of those histories and that document only.
    void aHistoryListAndADocumentNarrowTheOverview() {
        QVERIFY(enabledOnScreen("sbtFiltro"));
        ModalUser user;
        QString title;
        user.then([&](QWidget* dialog) {
            title = dialog->windowTitle();
            saveScreenshot(dialog, "entryFilterDialog");
            auto* lista = dialog->findChild<QRadioButton*>("rbtLista");
            QVERIFY(lista);
            QTest::mouseClick(lista, Qt::LeftButton);
            QVERIFY(lista->isChecked());
            clickLater(dialog, "sbtHist");
        });
        user.then([&](QWidget* pick) {
            auto* table = pick->findChild<QTableView*>("pickTable");
            QVERIFY(table);
            QAbstractItemModel* m = table->model();
            table->clearSelection();
            for (int r = 0; r < m->rowCount(); ++r) {
                const QString code = m->index(r, 0).data().toString();
                if (code == "0002" || code == "0007")
                    table->selectionModel()->select(m->index(r, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            QCOMPARE(table->selectionModel()->selectedRows().size(), 2);
            saveScreenshot(pick, "entryFilterHistoryList");
            clickLater(pick, "pickOk");
        });
        user.then([&](QWidget* dialog) {
            // The dialog is active again a moment before the search list's answer is written:
            // the rest waits for the list, outside this step.
            auto* f = dynamic_cast<TfrmLoteFiltro*>(form::app().topModal());
            QVERIFY(f);
            auto* poll = new QTimer(dialog);
            connect(poll, &QTimer::timeout, dialog, [this, f, dialog, poll] {
                if (f->stHist.isEmpty()) return;
                poll->stop();
                auto* doc = qobject_cast<QLineEdit*>(focusOf("medDoc"));
                QVERIFY(doc);
                doc->setFocus();
                QTest::keyClicks(doc, "DEP 0312");
                saveScreenshot(dialog, "entryFilterDialogFilled");
                clickLater(dialog, "sbtConfirma");
            });
            poll->start(20);
        });
        QTest::mouseClick(qobject_cast<QToolButton*>(widget("sbtFiltro")), Qt::LeftButton);
        QTRY_VERIFY(user.done());
        QTRY_VERIFY(!form::app().topModal());
        QCOMPARE(title, QString("Filtro Manutenção de Lote"));
        QCOMPARE(frmCapaLote()->vsCDHISTPADR, QString("_0002_0007_"));
        QCOMPARE(overview()->rowCount(), 2);
        QCOMPARE(columnTexts("Lançamento"), (QStringList{"000003", "000003"}));
        QVERIFY(enabledOnScreen("sbtFiltro"));
    }

    // Ctrl+L reopens the dialog with the last confirmation; "Todos" and no document widen the
    // overview to the whole batch again.
    void theMenuReopensTheDialogAsItWasConfirmed() {
        QVERIFY(action("mnuFiltro")->isEnabled());
        ModalUser user;
        bool lista = false;
        QString doc;
        user.then([&](QWidget* dialog) {
            lista = dialog->findChild<QRadioButton*>("rbtLista")->isChecked();
            auto* edit = qobject_cast<QLineEdit*>(focusOf("medDoc"));
            doc = edit->text();
            QTest::mouseClick(dialog->findChild<QRadioButton*>("rbtTodos"), Qt::LeftButton);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            clickLater(dialog, "sbtConfirma");
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(user.done());
        QTRY_VERIFY(!form::app().topModal());
        QVERIFY(lista);
        QCOMPARE(doc.trimmed(), QString("DEP 0312"));
        QCOMPARE(overview()->rowCount(), 10);
    }
};

QTEST_MAIN(TestEntryFilter)
#include "TestEntryFilter.moc"
