// How the batch window shows itself, over the embedded demo: one icon per toolbar command, the
// same in its menu item; grid columns sized for their contents and the widths the user sets kept.
#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QImage>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include "CTB12100/Cli_Ctb12100.h"
#include "BatchWindowFixture.h"
#include "platform/qt/Icons.h"

using namespace ctb;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;
using ctb::desktop::testing::waitForFocusIn;

namespace {

QImage imageOf(const QIcon& icon) {
    return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestBatchLook : public ctb::desktop::testing::BatchWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The user's settings in a folder of the test's own.
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        startDemoShell();
        if (QTest::currentTestFailed()) return;
        openBatchWindowOnCompany01();
    }
    void cleanupTestCase() { stopShell(); }

    // Every toolbar button shows an icon of its own (two commands never share a picture), and
    // the menu item of the same command shows the same picture.
    void toolbarIconsOnePerCommandAndInTheMenus() {
        const char* buttons[] = {"sbtIncluir",  "sbtAlterar",   "sbtExcluir",     "sbtProcurar",  "sbtVerificar",
                                 "sbtCancelar", "sbtConfirmar", "sbtConferencia", "sbtLiberacao", "sbtReverLote",
                                 "sbtFiltro",   "sbtOrdena",    "sbtImprimir",    "sbtAjuda",     "sbtFechar"};
        QHash<QString, QString> hintOfPicture;
        for (const char* name : buttons) {
            auto* b = qobject_cast<QToolButton*>(widget(name));
            QVERIFY2(b, name);
            QVERIFY2(!b->icon().isNull(), name);
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
            const QImage img = imageOf(b->icon());
            // Not a blank square: the file was found and read.
            int opaque = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) > 128;
            QVERIFY2(opaque > 20, name);
            const QString key = QString::number(qHashBits(img.constBits(), size_t(img.sizeInBytes())));
            // sbtOrdenar (the framework's, always off here) and sbtOrdena both sort.
            QVERIFY2(!hintOfPicture.contains(key),
                     qPrintable(QStringLiteral("%1 shares its icon with %2").arg(name, hintOfPicture.value(key))));
            hintOfPicture.insert(key, QString::fromLatin1(name));
        }
        const std::pair<const char*, const char*> menuOfButton[] = {
            {"mnuIncluir", "sbtIncluir"},     {"mnuAlterar", "sbtAlterar"},         {"mnuExcluir", "sbtExcluir"},
            {"mnuProcurar", "sbtProcurar"},   {"mnuVerificar", "sbtVerificar"},     {"mnuCancelar", "sbtCancelar"},
            {"mnuConfirmar", "sbtConfirmar"}, {"mnuConferencia", "sbtConferencia"}, {"mnuLiberacao", "sbtLiberacao"},
            {"mnuReversao", "sbtReverLote"},  {"mnuFiltro", "sbtFiltro"},           {"mnuOrdena", "sbtOrdena"}};
        for (auto [menu, button] : menuOfButton) {
            QAction* a = action(menu);
            QVERIFY2(a, menu);
            QVERIFY2(!a->icon().isNull(), menu);
            auto* b = qobject_cast<QToolButton*>(widget(button));
            QVERIFY2(imageOf(a->icon()) == imageOf(b->icon()), menu);
        }
        saveScreenshot(frmCapaLoteWidget(), "toolbar_icons");
        // The maintenance menu open, icons beside the items.
        QMenu* m = backend.frameOf(*frmCapaLote())->findChild<QMenu*>("mnuManutencao");
        QVERIFY(m);
        m->popup(backend.frameOf(*frmCapaLote())->mapToGlobal(QPoint(40, 40)));
        QTRY_VERIFY(m->isVisible());
        saveScreenshot(m, "menu_icons");
        m->hide();
    }

    // In the header list no value is cut: every column at least as wide as its widest value,
    // the code and number columns no wider than that and a little padding, the spare room in
    // the remark.
    void headerColumnsFitTheirContents() {
        qt::GridView* g = grid("dbgPadrao");
        QVERIFY(g);
        QAbstractItemModel* m = g->model();
        QVERIFY(m->rowCount() > 0);
        const QFontMetrics fm = g->fontMetrics();
        for (int c = 0; c < m->columnCount(); ++c) {
            int widest = 0;
            for (int r = 0; r < m->rowCount(); ++r)
                widest = std::max(widest, fm.horizontalAdvance(m->data(m->index(r, c)).toString()));
            const QString title = m->headerData(c, Qt::Horizontal).toString();
            const int width = g->columnWidth(c);
            QVERIFY2(width >= widest + 6,
                     qPrintable(QStringLiteral("%1 cut: %2 < %3").arg(title).arg(width).arg(widest)));
            if (!g->textColumn(c) && c + 1 < m->columnCount())
                QVERIFY2(width <= std::max(widest, g->horizontalHeader()->fontMetrics().horizontalAdvance(title)) + 40,
                         qPrintable(QStringLiteral("%1 too wide: %2 for %3").arg(title).arg(width).arg(widest)));
        }
        const int remark = column(m, QStringLiteral("Observação"));
        const int batch = column(m, QStringLiteral("Lote"));
        QVERIFY(g->textColumn(remark));
        QVERIFY(!g->textColumn(batch));
        QVERIFY(g->columnWidth(remark) > 2 * g->columnWidth(batch));
        saveScreenshot(frmCapaLoteWidget(), "columns_header_list");
    }

    // A width dragged on the header is kept for this grid and this operator: the window opened
    // again shows the column as it was left, the others fitted as before.
    void widthSetByHandIsKept() {
        qt::GridView* g = grid("dbgPadrao");
        const int status = column(g->model(), QStringLiteral("Status"));
        QHeaderView* h = g->horizontalHeader();
        const int before = g->columnWidth(status);
        const int edge = h->sectionViewportPosition(status) + h->sectionSize(status) - 1;
        const int y = h->height() / 2;
        QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        for (int dx = 10; dx <= 60; dx += 10) QTest::mouseMove(h->viewport(), QPoint(edge + dx, y));
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(edge + 60, y));
        QTRY_VERIFY(g->columnWidth(status) > before + 30);
        const int set = g->columnWidth(status);
        QCOMPARE(g->savedWidth(status), set);

        // Closed and opened again: the width comes back from the user's settings.
        backend.frameOf(*frmCapaLote())->close();
        QTRY_VERIFY(!frmCapaLote());
        openBatchWindowOnCompany01();
        g = grid("dbgPadrao");
        QVERIFY(g);
        QCOMPARE(g->columnWidth(status), set);
        // Another operator has widths of his own.
        QSettings settings(QSettings::UserScope, QStringLiteral("ctb12100"), QStringLiteral("grades"));
        QCOMPARE(settings.value(QStringLiteral("larguras/demo/TfrmCapaLote.dbgPadrao/IDLOTE")).toInt(), set);
        QVERIFY(!settings.contains(QStringLiteral("larguras/outro/TfrmCapaLote.dbgPadrao/IDLOTE")));
    }

    // While the header list is filtered the shell's status bar says how; Enter in the filter
    // dialog confirms it; the line goes with the window.
    void theHeaderFilterIsToldInTheStatusBar() {
        auto filterLine = [this] {
            auto* l = shell->findChild<QLabel*>("lblStatus_filtro");
            return l ? l->text() : QStringLiteral("(no filter line)");
        };
        QVERIFY2(filterLine().startsWith("Filtro: período "), qPrintable(filterLine()));

        // Checked after the dialog is gone: a step that stopped early would leave it open.
        bool onFirst = false, onSecond = false, statusesSet = true, enterClosed = false;
        ModalUser user;
        user.then([&](QWidget* dialog) {
            onFirst = waitForFocusIn(dialog) && QApplication::focusWidget() == focusOf("medLoteIni");
            QTest::keyClick(focusOf("medLoteIni"), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(focusOf("medLoteIni"), "0002");
            QTest::keyClick(focusOf("medLoteIni"), Qt::Key_Tab);
            onSecond = QApplication::focusWidget() == focusOf("medLoteFin");
            QTest::keyClicks(focusOf("medLoteFin"), "0004");
            for (auto [name, on] : {std::pair{"chbDigitacao", true}, {"chbConferido", true}, {"chbLiberado", false}}) {
                auto* box = qobject_cast<QAbstractButton*>(widget(name));
                if (box && box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton);
                statusesSet = statusesSet && box && box->isChecked() == on;
            }
            saveScreenshot(dialog, "headerFilterDialog");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            enterClosed = !dialog->isVisible();
            if (!enterClosed)
                if (auto* cancel = dialog->findChild<QAbstractButton*>("sbtCancel")) cancel->click();
        });
        QTest::mouseClick(qobject_cast<QAbstractButton*>(widget("sbtFiltro")), Qt::LeftButton);
        QTRY_VERIFY(user.done());
        QTRY_VERIFY(!form::app().topModal());
        QVERIFY(onFirst);
        QVERIFY(onSecond);
        QVERIFY(statusesSet);
        QVERIFY(enterClosed);
        QCOMPARE(filterLine(), QString("Filtro: lotes 0002 a 0004; status Digitação, Conferido"));
        QAbstractItemModel* m = grid("dbgPadrao")->model();
        const int batchColumn = column(m, "Lote"), statusColumn = column(m, "Status");
        QVERIFY(m->rowCount() > 0);
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString batch = m->index(r, batchColumn).data().toString();
            QVERIFY2(batch >= "0002" && batch <= "0004", qPrintable(batch));
            QVERIFY2(m->index(r, statusColumn).data().toString() != "Liberado", qPrintable(batch));
        }
        saveScreenshot(shell.get(), "headerFilterInTheStatusBar");

        backend.frameOf(*frmCapaLote())->close();
        QTRY_VERIFY(!frmCapaLote());
        QCOMPARE(filterLine(), QString());
    }

private:
    QWidget* frmCapaLoteWidget() { return backend.frameOf(*frmCapaLote()); }
};

QTEST_MAIN(TestBatchLook)
#include "TestBatchLook.moc"
