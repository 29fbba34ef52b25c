// The reports on screen, over the embedded demo: a conference with findings opens its report
// dialog, whose preview paints the error list and whose save dialog writes it as a PDF; and the
// progress panel's indicator, which moves only while its control is active.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <array>
#include <functional>
#include "CTB12100/Cli_Ctb12100.h"
#include "CTB12100/Cli_Ctb12120.h"
#include "BatchWindowFixture.h"
#include "platform/qt/BusyIndicator.h"
#include "platform/qt/ReportViewer.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenScreenshot;
using ctb::desktop::testing::saveScreenshot;
using ctb::desktop::testing::waitForFocusIn;

class TestReportDialogs : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private:
    // The text of a PDF file as poppler's reader gives it (its layout mode keeps a line a line).
    static QString pdfText(const QString& path) {
        QProcess p;
        p.start("pdftotext", {"-layout", "-enc", "UTF-8", path, "-"});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return QStringLiteral("(pdftotext failed: %1)").arg(p.errorString());
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The user's click on a button of the report dialog, once the viewer's previous dialog has
    // returned for good (its closing hands the activation back from a loop of its own, where a
    // click would land inside the call that is ending). `before` runs just ahead of the click.
    void clickWhenBack(QWidget* dialog, const char* name, std::function<void()> before = {}) {
        auto* b = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        auto* poll = new QTimer(b);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, b, [this, b, poll, before] {
            if (backend.reportViewer().showing() || QApplication::activeModalWidget() != b->window()) return;
            poll->stop();
            poll->deleteLater();
            if (before) before();
            QTest::mouseClick(b, Qt::LeftButton);
        });
        poll->start();
    }

    // The batch window with company 01 and the header filter confirmed.
    void openWithCompany() {
        if (!frmCapaLote()) shell->batchAction()->trigger();
        QVERIFY(frmCapaLote());
        QTRY_COMPARE(QApplication::focusWidget(), focusOf("medCdEmpresa"));
        ModalUser user;
        user.then([](QWidget* filter) {
            if (auto* ok = filter->findChild<QAbstractButton*>("sbtConfirma")) ok->click();
            else if (auto* ok = filter->findChild<QAbstractButton*>("messageOk")) ok->click();
        });
        QTest::keyClick(focusOf("medCdEmpresa"), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focusOf("medCdEmpresa"), "1");
        QTest::keyClick(focusOf("medCdEmpresa"), Qt::Key_Tab);
        QVERIFY(user.done());
        QCOMPARE(frmCapaLote()->find(u"medCdEmpresa")->text(), QString("01"));
        QTRY_VERIFY(frmCapaLote()->cdsCapaLote.recordCount() > 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The save dialog is the one under test: no path given beforehand.
        qunsetenv("CTB_REPORT_SAVE_AS");
        qunsetenv("CTB_REPORT_PREVIEW_MS");
        // A home of the test's own, with its documents folder.
        qputenv("HOME", dir.filePath("home").toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(QDir().mkpath(dir.filePath("home/Documents")));
        // A report saved earlier, for the save dialog's file list to show its date.
        QFile earlier(dir.filePath("home/Documents/Conferencia_01_0001.pdf"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("%PDF-1.4\n");
        earlier.flush();  // written before its time is set, or the write would set it again
        QVERIFY(earlier.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(14, 30)), QFileDevice::FileModificationTime));
        earlier.close();
        startDemoShell();
        if (QTest::currentTestFailed()) return;
        // The backend shows the reports with its own dialogs.
        QCOMPARE(&report::viewer(), static_cast<report::Viewer*>(&backend.reportViewer()));
    }

    void cleanupTestCase() { stopShell(); }

    // Batch 01/0005 has four findings: the conference ends in its report dialog. The preview
    // shows every page of the error list; the save dialog, with the PDF type and a name without
    // extension, writes a PDF there.
    void aConferenceWithFindingsPreviewsAndSavesItsReport() {
        openWithCompany();
        RecordSet& rs = frmCapaLote()->cdsCapaLote;
        QVERIFY(rs.locate(QStringLiteral("CDLOTE"), Value(QStringLiteral("0005"))));
        QTRY_VERIFY(widget("sbtConferencia") && widget("sbtConferencia")->isEnabled());

        const QString chosen = dir.filePath("conferencia");
        QString dialogTitle, previewTitle, saveTitle;
        int previewPages = -1, documentPages = -1, findings = -1;
        QStringList filters, saveButtons;
        QString lookIn, proposed, proposedFolder, listedDate;
        QString savedPath;
        bool previewShown = false;
        ModalUser user;
        user.then([&](QWidget* dialog) {  // the report dialog
            dialogTitle = dialog->windowTitle();
            saveScreenshot(dialog, "aConferenceWithFindingsPreviewsAndSavesItsReport_dialog");
            clickWhenBack(dialog, "sbtPreview");
        });
        user.then([&](QWidget* preview) {
            auto* d = qobject_cast<QPrintPreviewDialog*>(preview);
            previewShown = d != nullptr;
            previewTitle = preview->windowTitle();
            QTest::qWait(300);  // the pages drawn
            if (auto* w = preview->findChild<QPrintPreviewWidget*>()) previewPages = w->pageCount();
            saveScreenshot(preview, "aConferenceWithFindingsPreviewsAndSavesItsReport_preview");
            preview->close();
        });
        user.then([&](QWidget* dialog) {  // back in the report dialog
            clickWhenBack(dialog, "sbtSalvarComo", [&] {
                if (auto* f = dynamic_cast<TfrmRelCapaLote*>(form::app().topModal())) {
                    documentPages = int(f->lastDocument.pages.size());
                    findings = int(f->lastDocument.cells.size());
                }
            });
        });
        user.then([&](QWidget* save) {
            auto* d = qobject_cast<QFileDialog*>(save);
            QVERIFY(d);
            saveTitle = d->windowTitle();
            filters = d->nameFilters();
            proposed = d->findChild<QLineEdit*>("fileNameEdit")->text();
            proposedFolder = d->directory().absolutePath();
            // Qt's own dialog speaks the user's language.
            if (auto* box = d->findChild<QDialogButtonBox*>("buttonBox"))
                for (auto b : {QDialogButtonBox::Save, QDialogButtonBox::Cancel})
                    if (QPushButton* button = box->button(b)) saveButtons << button->text().remove('&');
            if (auto* look = d->findChild<QLabel*>("lookInLabel")) lookIn = look->text().remove('&');
            // The file list's dates as the user writes them, not in the system's words.
            if (auto* list = d->findChild<QTreeView*>("treeView")) {
                (void)QTest::qWaitFor(
                    [&] {
                        QAbstractItemModel* m = list->model();
                        for (int r = 0; r < m->rowCount(list->rootIndex()); ++r)
                            if (m->index(r, 0, list->rootIndex()).data().toString() == "Conferencia_01_0001.pdf")
                                listedDate = m->index(r, 3, list->rootIndex()).data().toString();
                        return !listedDate.isEmpty();
                    },
                    5000);
            }
            saveScreenshot(save, "aConferenceWithFindingsPreviewsAndSavesItsReport_save");
            d->selectNameFilter("PDF (*.pdf)");
            // Typed into the name field, as a user does (selectFile leaves a focused field alone).
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(edit);
            edit->setText(chosen);
            QMetaObject::invokeMethod(d, "accept");
        });
        user.then([&](QWidget* dialog) {
            clickWhenBack(dialog, "sbtCancel", [&] {
                if (auto* f = dynamic_cast<TfrmRelCapaLote*>(form::app().topModal())) savedPath = f->lastSavedPath;
            });
        });
        QTest::mouseClick(qobject_cast<QAbstractButton*>(widget("sbtConferencia")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(user.done(), 20000);
        QTRY_VERIFY(!form::app().topModal());

        QCOMPARE(dialogTitle, QString("Conferência de Lote"));
        QVERIFY(previewShown);
        QVERIFY2(previewTitle.contains("CTB121"), qPrintable(previewTitle));
        QCOMPARE(findings, 4);
        QVERIFY(documentPages >= 1);
        QVERIFY(previewPages >= 1);
        QCOMPARE(backend.reportViewer().lastPreviewPages(), previewPages);
        // A name from the report and the batch, in the user's documents folder.
        QCOMPARE(proposed, QString("Conferencia_01_0005.pdf"));
        QCOMPARE(proposedFolder,
                 QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
        QCOMPARE(filters, (QStringList{"PDF (*.pdf)", "CSV (*.csv)"}));
        QCOMPARE(saveButtons, (QStringList{"Salvar", "Cancelar"}));
        QCOMPARE(lookIn, QString("Procurar em:"));
        QCOMPARE(listedDate, QString("05/03/2026 14:30"));
        QCOMPARE(savedPath, chosen + ".pdf");
        QFile pdf(chosen + ".pdf");
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // The page head and foot as a reader of the file finds them.
        const QString text = pdfText(chosen + ".pdf");
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString& expected :
             {QString("Conferência de Lote - Relação de Erros"), QString("CTB121"),
              QString("Empresa: 01 - Comercial Boa Safra Alimentos Ltda."),
              QString("Lote: 0005 - Rateio de despesas maio/2026"), QString("Operador: demo"),
              QString("Emitido em ") + now.toString("dd/MM/yyyy"), QString("Nº"), QString("Erro"),
              QString("4 registro(s)"), QString("Página 1 de %1").arg(previewPages)})
            QVERIFY2(text.contains(expected), qPrintable(expected + " not in:\n" + text));
        // As many pages as the preview showed, each with its foot.
        QCOMPARE(int(text.count(QRegularExpression("Página \\d+ de \\d+"))), previewPages);
        // The shell tells what the conference found.
        auto* told = shell->findChild<QLabel*>("lblStatus_mensagem");
        QVERIFY(told);
        QCOMPARE(told->text(), QString("Conferência do lote 0005: 4 erro(s) encontrado(s)."));
        QVERIFY(!QFile::exists(chosen));
        // The progress panel is down again, its indicator still.
        auto* indicator = dynamic_cast<qt::BusyIndicator*>(widget("AnmVer"));
        QVERIFY(indicator);
        QVERIFY(!indicator->running());
        QVERIFY(!widget("panConf")->isVisible());
        saveScreenshot(shell.get(), "aConferenceWithFindingsPreviewsAndSavesItsReport");
    }

    // The batch list from the toolbar's print button: the batch window's company filled in,
    // each field a row of label, code, search button and name; the batch range typed, the save
    // button reached with Tab and pressed with Enter, Escape closing the dialog. The painted PDF
    // carries the page head.
    void theBatchListIsKeyedWithTheKeyboardAndSavedAsPdf() {
        if (!frmCapaLote() || !frmCapaLote()->capaDaEmpresa()) openWithCompany();
        const QString path = dir.filePath("lotes.pdf");
        backend.reportViewer().setSavePath(path);
        QString title, company, companyName, savedPath;
        QWidget* focusAtStart = nullptr;
        QWidget* focusOnEnter = nullptr;
        bool escapeClosed = false;
        ModalUser user;
        bool focused = false;
        QStringList misplaced;
        user.then([&](QWidget* dialog) {
            focused = waitForFocusIn(dialog);
            title = dialog->windowTitle();
            company = qobject_cast<QLineEdit*>(focusOf("edtCdEmpresa"))->text();
            companyName = qobject_cast<QLineEdit*>(focusOf("edtNmEmpresa"))->text();
            focusAtStart = QApplication::focusWidget();
            // One line per field, the lines one under another.
            int above = -1;
            for (auto parts : {std::array{"lblEmpresa", "edtCdEmpresa", "BtnPesquisa1", "edtNmEmpresa"},
                               std::array{"lblLoteIni", "edtLoteIni", "BtnPesquisa2", "edtNmLoteini"},
                               std::array{"lblLoteFim", "edtLoteFim", "BtnPesquisa3", "edtNmLoteFim"}}) {
                const int line = widget(parts[1])->mapTo(dialog, widget(parts[1])->rect().center()).y();
                int left = -1;
                for (const char* name : parts) {
                    QWidget* w = widget(name);
                    const QRect r = w ? QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()) : QRect();
                    if (!w || !w->isVisible() || std::abs(r.center().y() - line) > 3 || r.left() <= left)
                        misplaced << QString::fromLatin1(name);
                    left = r.right();
                }
                if (line <= above) misplaced << QString::fromLatin1(parts[0]);
                above = line;
            }
            QTest::keyClicks(focusOf("edtLoteIni"), "0001");
            QTest::keyClick(focusOf("edtLoteIni"), Qt::Key_Tab);
            QTest::keyClicks(focusOf("edtLoteFim"), "0005");
            // The status, then Visualizar, Imprimir and Salvar.
            for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focusOnEnter = QApplication::focusWidget();
            saveScreenshot(dialog, "theBatchListIsKeyedWithTheKeyboard_dialog");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (auto* f = dynamic_cast<TfrmRelCapaLote*>(form::app().topModal())) savedPath = f->lastSavedPath;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            escapeClosed = !dialog->isVisible();
            if (!escapeClosed)
                if (auto* cancel = dialog->findChild<QAbstractButton*>("sbtCancel")) cancel->click();
        });
        QTest::mouseClick(qobject_cast<QAbstractButton*>(widget("sbtImprimir")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(user.done(), 20000);
        QTRY_VERIFY(!form::app().topModal());
        backend.reportViewer().setSavePath(QString());

        QVERIFY(focused);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.join(' ')));
        QCOMPARE(title, QString("Manutenção de Lote"));
        QCOMPARE(company, QString("01"));
        QCOMPARE(companyName, QString("Comercial Boa Safra Alimentos Ltda."));
        QVERIFY(focusAtStart);
        QCOMPARE(focusAtStart->objectName(), QString("edtLoteIni"));
        QVERIFY(focusOnEnter);
        QCOMPARE(focusOnEnter->objectName(), QString("sbtSalvarComo"));
        QCOMPARE(savedPath, path);
        QVERIFY(escapeClosed);
        const QString text = pdfText(path);
        for (const QString& expected :
             {QString("Relação de Lotes"), QString("CTB125"),
              QString("Empresa: 01 - Comercial Boa Safra Alimentos Ltda."), QString("Lote: 0001 a 0005 (Conferido)"),
              QString("Operador: demo"), QString("Emitido em ") + QDate::currentDate().toString("dd/MM/yyyy"),
              QString("Observação"), QString("Total Crédito"), QString("Página 1 de 1")})
            QVERIFY2(text.contains(expected), qPrintable(expected + " not in:\n" + text));
    }

    // Without a window manager the dialogs open over the middle of the window that opened them,
    // wherever that window stands.
    void dialogsOpenCentredOverTheirOpener() {
        if (!frmCapaLote() || !frmCapaLote()->capaDaEmpresa()) openWithCompany();
        const QRect was = shell->geometry();
        shell->setGeometry(150, 60, 1000, 700);
        QTRY_COMPARE(shell->geometry().topLeft(), QPoint(150, 60));
        for (const char* button : {"sbtImprimir", "sbtFiltro"}) {
            QRect opener, opened;
            bool focused = false, escapeClosed = false;
            ModalUser user;
            user.then([&](QWidget* dialog) {
                focused = waitForFocusIn(dialog);
                QTest::qWait(100);  // drawn
                opener = shell->frameGeometry();
                opened = dialog->frameGeometry();
                saveScreenScreenshot(QStringLiteral("dialogsOpenCentredOverTheirOpener_%1").arg(button));
                QWidget* focus = dialog->focusWidget();
                QTest::keyClick(focus ? focus : dialog, Qt::Key_Escape);
                escapeClosed = !dialog->isVisible();
                // Never left open, whatever Escape did.
                if (!escapeClosed)
                    if (auto* cancel = dialog->findChild<QAbstractButton*>("sbtCancel")) cancel->click();
            });
            QTest::mouseClick(qobject_cast<QAbstractButton*>(widget(button)), Qt::LeftButton);
            QTRY_VERIFY(user.done());
            QTRY_VERIFY(!form::app().topModal());
            QVERIFY2(focused, button);
            QVERIFY2(escapeClosed, button);
            const QPoint off = opened.center() - opener.center();
            QVERIFY2(std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2,
                     qPrintable(QStringLiteral("%1: dialog at %2,%3 %4x%5 over %6,%7 %8x%9")
                                    .arg(button)
                                    .arg(opened.x())
                                    .arg(opened.y())
                                    .arg(opened.width())
                                    .arg(opened.height())
                                    .arg(opener.x())
                                    .arg(opener.y())
                                    .arg(opener.width())
                                    .arg(opener.height())));
        }
        shell->setGeometry(was);
    }

    // The indicator goes round while the control is active, on the model's word, and stops
    // when it is not: frames taken apart differ only while it is active.
    void theProgressIndicatorMovesOnlyWhileActive() {
        if (!frmCapaLote()) shell->batchAction()->trigger();
        QVERIFY(frmCapaLote());
        auto* anm = static_cast<form::Animation*>(control("AnmVer"));
        form::Control* panel = control("panConf");
        panel->setVisible(true);
        control("lblConf")->setCaption("Conferindo o lote...");
        anm->setVisible(true);
        auto* indicator = dynamic_cast<qt::BusyIndicator*>(widget("AnmVer"));
        QVERIFY(indicator);
        QTRY_VERIFY(indicator->isVisible());
        QVERIFY(!indicator->active());
        QVERIFY(!indicator->running());
        const QImage still1 = indicator->grab().toImage();
        QTest::qWait(250);
        QCOMPARE(indicator->grab().toImage(), still1);

        anm->active = true;
        anm->changed();
        QVERIFY(indicator->active());
        QVERIFY(indicator->running());
        const int step = indicator->step();
        const QImage moving1 = indicator->grab().toImage();
        QTRY_VERIFY(indicator->step() != step);
        QVERIFY(indicator->grab().toImage() != moving1);
        QVERIFY(moving1 != still1);
        saveScreenshot(shell.get(), "theProgressIndicatorMovesOnlyWhileActive");

        // Hidden, it costs nothing even while active.
        panel->setVisible(false);
        QVERIFY(!indicator->isVisible());
        QVERIFY(!indicator->running());
        panel->setVisible(true);
        QTRY_VERIFY(indicator->running());

        anm->active = false;
        anm->changed();
        QVERIFY(!indicator->running());
        QCOMPARE(indicator->grab().toImage(), still1);
        anm->setVisible(false);
        panel->setVisible(false);
        control("lblConf")->setCaption(QString());
    }
};

QTEST_MAIN(TestReportDialogs)
#include "TestReportDialogs.moc"
