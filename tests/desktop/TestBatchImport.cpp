// A spreadsheet's file imported into a batch on screen, over the embedded demo: the file
// dialog, the preview with the file's problem and its report saved as CSV, the corrected file
// imported and shown in the overview; a large file given up while it is being sent writes
// nothing.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include "CTB12100/Cli_Ctb12100.h"
#include "CTB12100/Cli_Ctb12170.h"
#include "BatchWindowFixture.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

// Drives the import through the real window and checks the outcome twice: in what the screen shows
// and in rows read straight from the demo's SQLite file. Each import case queues its modal steps
// first, then triggers the menu item, whose nested event loops run those steps. The steps copy
// captions and counts into locals of the case, which are compared once the dialogs are gone. One
// shell and one database serve all cases, and Qt Test runs them in declaration order, so a later
// case meets the page and the rows an earlier one left.
class TestBatchImport : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    // The demo's example file, with its one-line change when asked for.
    QString exampleFile(const QString& name, bool withProblem) {
        // Gives the path of the copy made in the test's folder, or an empty string when reading or
        // writing fails; callers check for that. The replacement matches the whole text of the
        // entry, so if the example file's wording changes, the copy comes out without a problem
        // and the preview case fails.
        QFile in(QStringLiteral(CTB_DEMO_DIR "/importacao_junho.csv"));
        if (!in.open(QIODevice::ReadOnly)) return {};
        QByteArray bytes = in.readAll();
        // The bank fees of the last entry with a third decimal.
        if (withProblem) bytes.replace("Tarifas bancárias de junho;35,90;", "Tarifas bancárias de junho;35,905;");
        const QString path = dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
        return path;
    }

    // A count from the demo's database file.
    int countOf(const QString& sql) {
        // Stays -1 when the database cannot be opened or the query fails, so that an error is not
        // taken for a count of zero.
        int n = -1;
        {
            // The inner block ends the life of the query and of the connection handle before
            // removeDatabase, which Qt requires: removing a connection still in use warns and
            // leaves the query invalid.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
            db.setDatabaseName(demo.databasePath());
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(sql) && q.next()) n = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        return n;
    }
    int linesOf(const char* batch) {
        return countOf(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDEMPRESA = '01' AND CDLOTE = '%1'")
                           .arg(QLatin1String(batch)));
    }

    // Types the path into Qt's file dialog, as a user does, and accepts it.
    static void chooseInDialog(QWidget* modal, const QString& path) {
        auto* d = qobject_cast<QFileDialog*>(modal);
        QVERIFY2(d, "no file dialog");
        // The name of the line edit inside Qt's own file dialog; a native dialog of the platform
        // has no such child.
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(path);
        // Called by name because QFileDialog declares its accept() protected, while the slot can
        // still be reached through the meta-object.
        QMetaObject::invokeMethod(d, "accept");
    }

    // Null while no modal is open or while another one, such as a file dialog, is on top;
    // whenChecked relies on this to keep waiting.
    TfrmImpLancLote* importDialog() { return dynamic_cast<TfrmImpLancLote*>(form::app().topModal()); }

    // Once the dialog shows the server's answer: `then` runs from a timer, so that the sending
    // under way is not held up by a wait.
    void whenChecked(std::function<void()> then) {
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [this, timer, then] {
            TfrmImpLancLote* f = importDialog();
            // An empty summary means the answer has not arrived yet, so the timer tries again 20
            // ms later.
            if (!f || f->lblResumo->caption().isEmpty()) return;
            // Stopped before `then` runs, since `then` may click something that opens a nested
            // event loop, where a running timer would fire again. The deferred delete waits for
            // the outer loop, so the lambda and its captures outlive the call.
            timer->stop();
            timer->deleteLater();
            then();
        });
        timer->start();
    }

    void clickTab(int index) {
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    void selectBatch(const char* code) {
        RecordSet& rs = frmCapaLote()->cdsCapaLote;
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(QString::fromLatin1(code))));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        startDemoShell();
        // A failed check inside startDemoShell returns only from that helper, so the failure has
        // to be asked for here before the window is opened.
        if (QTest::currentTestFailed()) return;
        openBatchWindowOnCompany01();
    }

    void cleanupTestCase() { stopShell(); }

    void theMenuItemIsOnForABatchInKeyingOnTheHeaderPage() {
        selectBatch("0004");  // checked
        QTRY_VERIFY(!action("mnuImportar")->isEnabled());
        selectBatch("0007");
        QTRY_VERIFY(action("mnuImportar")->isEnabled());
        QCOMPARE(action("mnuImportar")->text().remove('&'), QString("Importar Lançamentos..."));
        // The batch stays the same and only the page changes, which shows that the page alone
        // turns the item off.
        clickTab(1);
        QTRY_VERIFY(!action("mnuImportar")->isEnabled());
        clickTab(0);
        QTRY_VERIFY(action("mnuImportar")->isEnabled());
    }

    void aFileWithAProblemIsPreviewedThenTheCorrectedOneImported() {
        const QString bad = exampleFile(QStringLiteral("junho_com_um_problema.csv"), true);
        const QString good = exampleFile(QStringLiteral("junho.csv"), false);
        const QString report = dir.filePath(QStringLiteral("problemas.csv"));
        QVERIFY(!bad.isEmpty() && !good.isEmpty());
        selectBatch("0007");
        // The batch must start empty: the counts of 0 after giving up and of 11 after the import
        // both rest on it.
        QCOMPARE(linesOf("0007"), 0);

        ModalUser user;
        QString title, problemLine, problemReason, problemsText, lidas;
        bool importOff = false;
        int progress = -1, progressMax = -1;
        user.then([&](QWidget* modal) {
            title = modal->windowTitle();
            saveScreenshot(modal, "anImportAsksForItsFile");
            chooseInDialog(modal, bad);
        });
        user.then([&](QWidget* preview) {
            // The step returns before the timer fires, so `preview`, its parameter, is captured by
            // value; the other captures refer to locals of the test function, which is still
            // waiting.
            whenChecked([&, preview] {
                TfrmImpLancLote* f = importDialog();
                problemsText = f->lblProblemas->caption();
                lidas = qobject_cast<QLabel*>(widget("lblLidas"))->text();
                auto* bar = qobject_cast<QProgressBar*>(widget("pbrImportacao"));
                progress = bar->value();
                progressMax = bar->maximum();
                QAbstractItemModel* m = grid("dbgProblemas")->model();
                QCOMPARE(m->rowCount(), 1);
                problemLine = m->index(0, column(m, "Linha")).data().toString();
                problemReason = m->index(0, column(m, "Motivo")).data().toString();
                // Read while the preview is open, because the button belongs to that dialog.
                importOff = !enabledOnScreen("sbtConfirma");
                saveScreenshot(preview, "aFileWithAProblemIsPreviewed");
                qobject_cast<QAbstractButton*>(widget("btnSalvarProblemas"))->click();
            });
        });
        user.then([&](QWidget* save) { chooseInDialog(save, report); });
        // Back in the preview once the report is written: given up with its Cancel.
        user.then([&](QWidget*) { qobject_cast<QAbstractButton*>(widget("sbtCancel"))->click(); });
        action("mnuImportar")->trigger();
        QTRY_VERIFY(user.done());
        QTRY_VERIFY(!form::app().topModal());

        QCOMPARE(title, QString("Importar Lançamentos"));
        QCOMPARE(problemLine, QString("10"));
        QCOMPARE(problemReason, QString("Valor \"35,905\" com mais de duas casas decimais na coluna \"Débito\"."));
        QCOMPARE(problemsText, QString("1 problema(s) encontrado(s): nada será importado enquanto houver problemas."));
        QCOMPARE(lidas, QString("Linhas lidas: 12"));
        // The bar is full by the time the answer is shown: the sending had ended before the
        // preview was read.
        QCOMPARE(progress, progressMax);
        QVERIFY(importOff);
        QFile saved(report);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(saved.readAll());
        QVERIFY2(csv.contains("Linha;Motivo"), qPrintable(csv));
        // The reason itself contains quotation marks, so the CSV field is enclosed in quotes and
        // the inner ones are doubled: "35,905" becomes ""35,905"".
        QVERIFY2(csv.contains("10;\"Valor \"\"35,905\"\" com mais de duas casas decimais"), qPrintable(csv));
        QCOMPARE(linesOf("0007"), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM CTB_IMPORTACAO"), 0);  // given up: nothing kept

        // The corrected file goes in.
        ModalUser again;
        QString resumo, totais;
        again.then([&](QWidget* modal) { chooseInDialog(modal, good); });
        again.then([&](QWidget* preview) {
            whenChecked([&, preview] {
                TfrmImpLancLote* f = importDialog();
                resumo = f->lblResumo->caption();
                totais = f->lblTotais->caption();
                saveScreenshot(preview, "theCorrectedFileIsPreviewedWithoutProblems");
                qobject_cast<QAbstractButton*>(widget("sbtConfirma"))->click();
            });
        });
        action("mnuImportar")->trigger();
        QTRY_VERIFY(again.done());
        QTRY_VERIFY(!form::app().topModal());
        QCOMPARE(resumo, QString("Lançamentos: 5    Partidas: 11"));
        QCOMPARE(totais, QString("Débitos: 7.323,75    Créditos: 7.323,75"));
        // The same 11 as the Partidas of the preview: one row in LANCLOTE for each, not one for
        // each of the 5 entries.
        QCOMPARE(linesOf("0007"), 11);
        QTRY_COMPARE(tabs()->currentIndex(), 1);  // the overview, read anew
        QCOMPARE(grid("dbgLancLote")->model()->rowCount(), 11);
        QCOMPARE(frmCapaLote()->cdsCapaLote.field(u"IDLOTE").asString(), QString("D"));
        saveScreenshot(shell.get(), "theImportedEntriesAreInTheOverview");
    }

    void aLargeFileGivenUpWhileItIsSentWritesNothing() {
        // The case before ends on the overview, where the import item is off, so the header page
        // has to come back first.
        clickTab(0);
        QTRY_COMPARE(tabs()->currentIndex(), 0);
        selectBatch("0008");
        // Taken as the reference because the case does not assume that this batch is empty.
        const int before = linesOf("0008");
        // About 24 MB: six parts.
        const QString path = dir.filePath(QStringLiteral("grande.csv"));
        {
            // The block closes the file, flushing it to disk, before the dialog is given its path.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("Documento;Data do Lançamento;Conta Contábil;Hist.;Valor\n");
            QByteArray block;
            for (int i = 0; i < 4000; ++i)
                block += "DOC " + QByteArray::number(i) + ";15/06/2026;4.2.02.001.0001;0009;-100,00\n" + "DOC " +
                         QByteArray::number(i) + ";15/06/2026;1.1.01.001.0001;0009;100,00\n";
            // 60 blocks of 4000 pairs make 480,000 lines, and the amounts of each pair, -100,00
            // and 100,00, cancel out. The size gives the cancel below time to land between the
            // first part and the last.
            for (int i = 0; i < 60; ++i) out.write(block);
        }
        ModalUser user;
        int sentAtCancel = -1, maximum = -1;
        user.then([&](QWidget* modal) { chooseInDialog(modal, path); });
        user.then([&](QWidget* preview) {
            // Cancel as soon as a part is on its way.
            auto* timer = new QTimer;
            timer->setInterval(5);
            connect(timer, &QTimer::timeout, [&, timer, preview] {
                auto* bar = qobject_cast<QProgressBar*>(widget("pbrImportacao"));
                // Keeps polling until the bar exists and has moved past zero; cancelling earlier
                // would not test a sending under way.
                if (!bar || bar->value() <= 0) return;
                timer->stop();
                timer->deleteLater();
                // Both values are read before the click, as the dialog and its bar may be gone
                // after it.
                sentAtCancel = bar->value();
                maximum = bar->maximum();
                saveScreenshot(preview, "aLargeFileIsBeingSent");
                qobject_cast<QAbstractButton*>(widget("sbtCancel"))->click();
            });
            timer->start();
        });
        action("mnuImportar")->trigger();
        // Sending a file this large may outlast the five seconds that QTRY_VERIFY allows by
        // default.
        QTRY_VERIFY_WITH_TIMEOUT(user.done(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!form::app().topModal(), 60000);
        // Strictly between the two ends: at the maximum the whole file would already have been
        // sent, and the case would prove nothing about stopping halfway.
        QVERIFY2(sentAtCancel > 0 && sentAtCancel < maximum,
                 qPrintable(QString("%1 of %2").arg(sentAtCancel).arg(maximum)));
        QCOMPARE(linesOf("0008"), before);
        // The parts already sent must not stay behind in the database either.
        QCOMPARE(countOf("SELECT COUNT(*) FROM CTB_IMPORTACAOPARTE"), 0);
        // A finished import moves to the overview; one given up leaves the user on the header
        // page.
        QCOMPARE(tabs()->currentIndex(), 0);
    }
};

QTEST_MAIN(TestBatchImport)
#include "TestBatchImport.moc"
