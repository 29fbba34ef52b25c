// Release and reversal on screen, over the embedded demo: a checked batch without findings is
// released with the toolbar's button and reversed with the menu's shortcut; the grid shows the
// status the server set, the workflow buttons follow it, and the ledger gets the postings and
// gives them back.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include "CTB12100/Cli_Ctb12100.h"
#include "BatchWindowFixture.h"
#include "platform/qt/BusyIndicator.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

class TestBatchRelease : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    // The batch's postings in the ledger and their sum in cents, read from the demo's file.
    std::pair<int, qlonglong> ledgerOf(const QString& batch) {
        std::pair<int, qlonglong> out{-1, 0};
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ledger"));
            db.setDatabaseName(demo.databasePath());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(
                    QStringLiteral("SELECT COUNT(*), COALESCE(SUM(ROUND(VRLANCLOTE * 100)), 0) FROM CTB_RAZAO "
                                   "WHERE CDEMPRESA = '01' AND CDLOTE = :l"));
                q.bindValue(QStringLiteral(":l"), batch);
                if (q.exec() && q.next()) out = {q.value(0).toInt(), q.value(1).toLongLong()};
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("ledger"));
        return out;
    }
    // The batch's ledger entries, those of its release or the counter-entries of a reversal:
    // postings and the first and last entry numbers.
    struct Entries {
        int postings = -1;
        qlonglong first = 0, last = 0;
    };
    Entries entriesOf(const QString& batch, bool counter) {
        Entries out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("entries"));
            db.setDatabaseName(demo.databasePath());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT COUNT(*), MIN(NRLANCCONT), MAX(NRLANCCONT) FROM CTB_RAZAO "
                                         "WHERE CDEMPRESA = '01' AND CDLOTE = :l AND NRLANCESTORNO IS ") +
                          (counter ? QStringLiteral("NOT NULL") : QStringLiteral("NULL")));
                q.bindValue(QStringLiteral(":l"), batch);
                if (q.exec() && q.next()) out = {q.value(0).toInt(), q.value(1).toLongLong(), q.value(2).toLongLong()};
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("entries"));
        return out;
    }
    QString shellMessage() {
        auto* told = shell->findChild<QLabel*>("lblStatus_mensagem");
        return told ? told->text() : QStringLiteral("(no status line)");
    }
    // The status line shows its whole text.
    bool messageUncut() {
        auto* told = shell->findChild<QLabel*>("lblStatus_mensagem");
        return told && told->isVisible() &&
               told->contentsRect().width() >= told->fontMetrics().horizontalAdvance(told->text());
    }
    QString statusShown() {
        auto* g = grid("dbgPadrao");
        const QModelIndex cur = g ? g->currentIndex() : QModelIndex();
        if (!cur.isValid()) return {};
        QAbstractItemModel* m = g->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == QLatin1String("Status"))
                return m->index(cur.row(), c).data().toString();
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        startDemoShell();
        if (QTest::currentTestFailed()) return;
        openBatchWindowOnCompany01();
    }

    void cleanupTestCase() { stopShell(); }

    void aCheckedBatchIsReleasedByTheButtonAndReversedByTheShortcut() {
        RecordSet& rs = frmCapaLote()->cdsCapaLote;
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(QStringLiteral("0004"))));
        QCOMPARE(rs.field(u"IDLOTE").asString(), QString("C"));
        QCOMPARE(ledgerOf("0004").first, 0);
        QTRY_VERIFY(enabledOnScreen("sbtLiberacao"));
        QVERIFY(!enabledOnScreen("sbtReverLote"));

        QTest::mouseClick(qobject_cast<QAbstractButton*>(widget("sbtLiberacao")), Qt::LeftButton);
        QTRY_COMPARE(rs.field(u"IDLOTE").asString(), QString("L"));
        QCOMPARE(rs.field(u"CDLOTE").asString(), QString("0004"));
        QVERIFY(!form::app().topModal());  // no message
        QCOMPARE(statusShown(), QString("Liberado"));
        const auto posted = ledgerOf("0004");
        QVERIFY2(posted.first > 0, "no postings");
        QCOMPARE(posted.second, 0LL);  // debits and credits cancel out to the cent
        QVERIFY(!widget("panConf")->isVisible());
        QCOMPARE(qobject_cast<QLabel*>(widget("lblConf"))->text(), QString("Liberando Lote"));
        auto* copying = dynamic_cast<qt::BusyIndicator*>(widget("anmRevLib"));
        QVERIFY(copying);
        QVERIFY(!copying->running());
        QTRY_VERIFY(enabledOnScreen("sbtReverLote"));
        for (const char* off : {"sbtLiberacao", "sbtConferencia", "sbtAlterar", "sbtExcluir"})
            QVERIFY2(!enabledOnScreen(off), off);
        QVERIFY(action("mnuReversao")->isEnabled());
        QVERIFY(!action("mnuLiberacao")->isEnabled());
        // The shell's status bar tells what the server posted, as the ledger holds it.
        const Entries released = entriesOf("0004", false);
        QCOMPARE(released.postings, posted.first);
        const QRegularExpression releaseLine(
            QStringLiteral("^Lote 0004 liberado: %1 lançamento\\(s\\) contábil\\(is\\), nº %2 a %3, %4 partida\\(s\\), "
                           "crédito [0-9]+\\.[0-9]{2}, débito [0-9]+\\.[0-9]{2}\\.$")
                .arg(released.last - released.first + 1)
                .arg(released.first)
                .arg(released.last)
                .arg(released.postings));
        QVERIFY2(releaseLine.match(shellMessage()).hasMatch(), qPrintable(shellMessage()));
        QTRY_VERIFY(messageUncut());
        saveScreenshot(shell.get(), "aCheckedBatchIsReleased");

        // Ctrl+R, the reversal menu item's shortcut, typed in the header grid.
        QWidget* gridFocus = focusOf("dbgPadrao");
        QVERIFY(gridFocus);
        gridFocus->setFocus();
        QTest::keyClick(gridFocus, Qt::Key_R, Qt::ControlModifier);
        QTRY_COMPARE(rs.field(u"IDLOTE").asString(), QString("C"));
        QCOMPARE(rs.field(u"CDLOTE").asString(), QString("0004"));
        QVERIFY(!form::app().topModal());
        // The postings stay; each has its counter-posting.
        QCOMPARE(ledgerOf("0004"), std::make_pair(2 * posted.first, 0LL));
        QCOMPARE(qobject_cast<QLabel*>(widget("lblConf"))->text(), QString("Revertendo Lote"));
        QVERIFY(!widget("panConf")->isVisible());
        QTRY_VERIFY(enabledOnScreen("sbtLiberacao"));
        QVERIFY(enabledOnScreen("sbtConferencia"));
        QVERIFY(enabledOnScreen("sbtAlterar"));
        QVERIFY(!enabledOnScreen("sbtReverLote"));
        QVERIFY(!action("mnuReversao")->isEnabled());
        // What was taken back: a counter-posting for every posting, under new entry numbers.
        const Entries countered = entriesOf("0004", true);
        QCOMPARE(countered.postings, posted.first);
        QVERIFY(countered.first > released.last);
        QCOMPARE(shellMessage(), QStringLiteral("Lote 0004 revertido: %1 partida(s) estornada(s) no razão, "
                                                "lançamento(s) nº %2 a %3.")
                                     .arg(countered.postings)
                                     .arg(countered.first)
                                     .arg(countered.last));
        saveScreenshot(shell.get(), "aReleasedBatchIsReversed");
    }
};

QTEST_MAIN(TestBatchRelease)
#include "TestBatchRelease.moc"
