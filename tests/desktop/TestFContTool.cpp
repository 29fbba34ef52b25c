// The FCONT classification tool on screen, over the embedded demo: reached from the shell's
// menu, it says what is missing while no batch window is open, and with the window open it
// classifies the window's current batch in the demo's database.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include "CTB12100/Cli_Ctb12100.h"
#include "BatchWindowFixture.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

class TestFContTool : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    // The classes of a batch's lines of company 01 in key order, "-" for none.
    QString classesOf(const QString& batch) {
        QString out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fcont"));
            db.setDatabaseName(demo.databasePath());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(
                    QStringLiteral("SELECT COALESCE(IDFCONTLANCLOTE, '-') FROM LANCLOTE WHERE CDEMPRESA = '01' "
                                   "AND CDLOTE = :l ORDER BY NRLANCLOTE, NRSEQLANLOTE"));
                q.bindValue(QStringLiteral(":l"), batch);
                if (q.exec())
                    while (q.next()) out += (out.isEmpty() ? "" : ",") + q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fcont"));
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        startDemoShell();
    }

    void cleanupTestCase() { stopShell(); }

    void withoutTheBatchWindowTheMenuItemSaysWhatIsMissing() {
        QVERIFY(shell->fcontAction()->isEnabled());
        ModalUser user;
        user.then([](QWidget* box) {
            saveScreenshot(box, "fcontWithoutBatchWindow");
            box->findChild<QAbstractButton*>("messageOk")->click();
        });
        shell->fcontAction()->trigger();
        QTRY_VERIFY(user.done());
        QCOMPARE(user.texts,
                 QStringList{"Abra a Manutenção de Lote e escolha a empresa antes de classificar um lote."});
        QVERIFY(!form::app().topModal());
    }

    // The tool starts on the window's batch; "Fiscal" without a range classifies every line.
    void theToolClassifiesTheCurrentBatch() {
        openBatchWindowOnCompany01();
        RecordSet& rs = frmCapaLote()->cdsCapaLote;
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(QStringLiteral("0002"))));
        QCOMPARE(classesOf("0002"), QString("-,-,-,-,-,-,-,-,-,-"));
        ModalUser user;
        QString title, batch;
        user.then([&](QWidget* tool) {
            title = tool->windowTitle();
            batch = qobject_cast<QLineEdit*>(focusOf("medLote"))->text();
            auto* fiscal = tool->findChild<QRadioButton*>("rgpMarcaTodos_1");
            QVERIFY(fiscal);
            fiscal->click();
            QVERIFY(fiscal->isChecked());
            saveScreenshot(tool, "fcontTool");
            auto* ok = tool->findChild<QAbstractButton*>("sbtConfirma");
            QTimer::singleShot(0, ok, [ok] { ok->click(); });
        });
        shell->fcontAction()->trigger();
        QTRY_VERIFY(user.done());
        QTRY_VERIFY(!form::app().topModal());
        QCOMPARE(title, QString("Cadastramento Automático FCONT"));
        QCOMPARE(batch.trimmed(), QString("0002"));
        QCOMPARE(classesOf("0002"), QString("F,F,F,F,F,F,F,F,F,F"));
        QCOMPARE(classesOf("0001"), QString("-,-,-,-,-,-,-"));
        saveScreenshot(shell.get(), "theToolClassifiesTheCurrentBatch");
    }
};

QTEST_MAIN(TestFContTool)
#include "TestFContTool.moc"
