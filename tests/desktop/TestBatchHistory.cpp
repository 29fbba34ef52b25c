// A batch held by another session and a batch's history, on screen over the embedded demo: the
// refusal keeps its message while the shell's status bar names the holder and since when, and
// Histórico do Lote lists the batch's audit trail in a read-only grid.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTest>
#include "CTB12100/Cli_Ctb12100.h"
#include "BatchWindowFixture.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

class TestBatchHistory : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    // A second session of the demo's user, as another workstation would hold it.
    NetConnection other;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        startDemoShell();
        if (QTest::currentTestFailed()) return;
        openBatchWindowOnCompany01();
        other.setHost(QStringLiteral("127.0.0.1"));
        other.setPort(demo.port());
        const ServerAnswer in = other.login(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY2(in.ok, qPrintable(in.error));
    }

    void cleanupTestCase() {
        other.logout();
        stopShell();
    }

    void aHeldBatchKeepsItsMessageAndTheStatusBarNamesItsHolder() {
        const QDateTime before = QDateTime::currentDateTime();
        const ServerAnswer held =
            other.call(QStringLiteral("Bloq_CapaLote"), {QStringLiteral("01"), QStringLiteral("0002"), false});
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(QString::fromStdString(held.result), QString("\"0002\""));
        RecordSet& rs = frmCapaLote()->cdsCapaLote;
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(QStringLiteral("0002"))));
        QTRY_VERIFY(enabledOnScreen("sbtConferencia"));

        ModalUser user;
        user.then([](QWidget* box) { box->findChild<QAbstractButton*>("messageOk")->click(); });
        QTest::mouseClick(qobject_cast<QAbstractButton*>(widget("sbtConferencia")), Qt::LeftButton);
        QTRY_VERIFY(user.done());
        QCOMPARE(user.texts, QStringList{"Lote está sendo utilizado por outro usuário."});
        auto* status = shell->findChild<QLabel*>(QStringLiteral("lblStatus_bloqueio"));
        QVERIFY(status);
        const QString format = QStringLiteral("dd/MM/yyyy HH:mm");
        const QStringList expected{QStringLiteral("Lote 0002 em uso por demo desde ") + before.toString(format),
                                   QStringLiteral("Lote 0002 em uso por demo desde ") + after.toString(format)};
        QVERIFY2(expected.contains(status->text()), qPrintable(status->text()));
        QVERIFY(status->isVisible());
        saveScreenshot(shell.get(), "aHeldBatchNamesItsHolder");

        // A deletion in the grid asks for no lock first: the server's refusal of the write names
        // the holder as well.
        frmCapaLote()->tellStatus(QStringLiteral("bloqueio"), QString());
        QCOMPARE(status->text(), QString());
        QWidget* headers = focusOf("dbgPadrao");
        QVERIFY(headers);
        headers->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), headers);
        ModalUser deleting;
        deleting.click("questionYes");
        deleting.then([](QWidget* box) { box->findChild<QAbstractButton*>("messageOk")->click(); });
        const int count = rs.recordCount();
        QTest::keyClick(headers, Qt::Key_Delete, Qt::ControlModifier);
        QTRY_VERIFY(deleting.done());
        QCOMPARE(deleting.texts.size(), 2);
        QCOMPARE(deleting.texts.last(), QString("Lote está sendo utilizado por outro usuário."));
        QVERIFY2(expected.contains(status->text()), qPrintable(status->text()));
        QCOMPARE(rs.recordCount(), count);
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(QStringLiteral("0002"))));

        // Once the other session lets go, the next lock is granted and the line is cleared.
        QVERIFY(other.logout().ok);
        frmCapaLote()->Bloq_CapaLote(false);
        QCOMPARE(status->text(), QString());
    }

    void theHistoryListsTheBatchsTrailReadOnly() {
        RecordSet& rs = frmCapaLote()->cdsCapaLote;
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(QStringLiteral("0002"))));
        QAction* item = action("mnuHistLote");
        QVERIFY(item);
        QCOMPARE(item->text().remove(QLatin1Char('&')), QString("Histórico do Lote"));
        QVERIFY(item->isEnabled());
        ModalUser user;
        QString title;
        int rows = -1;
        QStringList users, methods, times;
        bool editable = true;
        user.then([&](QWidget* dialog) {
            title = dialog->windowTitle();
            auto* g = grid("dbgHistLote");
            QVERIFY(g);
            QAbstractItemModel* m = g->model();
            rows = m->rowCount();
            for (int r = 0; r < rows; ++r) {
                users << m->index(r, column(m, "Usuário")).data().toString();
                methods << m->index(r, column(m, "Método")).data().toString();
                times << m->index(r, column(m, "Quando")).data().toString();
            }
            editable = rows > 0 && (m->flags(m->index(0, column(m, "O que mudou"))) & Qt::ItemIsEditable);
            saveScreenshot(dialog, "theBatchHistory");
            qobject_cast<QAbstractButton*>(widget("sbtCancel"))->click();
        });
        item->trigger();
        QTRY_VERIFY(user.done());
        QCOMPARE(title, QString("Histórico do Lote 0002"));
        // The other session's lock, then this window's own, granted once that session ended.
        QCOMPARE(rows, 2);
        QCOMPARE(users, (QStringList{"demo", "demo"}));
        QCOMPARE(methods, (QStringList{"Bloq_CapaLote", "Bloq_CapaLote"}));
        for (const QString& t : times)
            QVERIFY2(QDateTime::fromString(t, QStringLiteral("dd/MM/yyyy HH:mm:ss")).isValid(), qPrintable(t));
        QVERIFY(!editable);
        QVERIFY(!form::app().topModal());
    }
};

QTEST_MAIN(TestBatchHistory)
#include "TestBatchHistory.moc"
