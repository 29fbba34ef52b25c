/*
 * Drives a form model and its Qt widgets together and checks that they agree, in both directions:
 * model calls must show in the widgets, and keys and clicks sent to the widgets must reach the
 * model and its handlers. A test normally calls `open()`, which builds a `TestForm`, shows it and
 * waits until its window is active, since focus and key checks depend on that. Widgets are then
 * looked up from model controls through one shared backend, installed before the first test and
 * removed after the last. Modal windows block the call that opens them, so their answers are
 * queued on a `ModalUser` beforehand. After a test the form is photographed if its window still
 * exists, then destroyed.
 */
#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string>
#include "Screens.h"
#include "platform/Consiste.h"
#include "platform/form/Application.h"
#include "platform/form/Form.h"
#include "platform/qt/FormView.h"
#include "platform/qt/GridView.h"
#include "platform/qt/QtBackend.h"

using namespace ctb;
using namespace ctb::form;
using ctb::desktop::testing::ModalUser;
using ctb::desktop::testing::saveScreenshot;

namespace {

// Field names, types and sizes match the header written by `itemPacket()`, so a change to one
// needs the same change in the other.
FieldDefs itemFields() {
    FieldDef code = textField("CDITEM", 4, "Código");
    FieldDef name = textField("NMITEM", 30, "Nome");
    FieldDef value = numberField("VRITEM", "Valor");
    return {code, name, value};
}

// A packet of `rows` rows for the item record set.
std::string itemPacket(int rows) {
    // Rows are plain arrays without names, so their values must come in the order of this field
    // list: code, name, value.
    std::string json = R"({"fields":[{"name":"CDITEM","type":"text","size":4},)"
                       R"({"name":"NMITEM","type":"text","size":30},{"name":"VRITEM","type":"number"}],"rows":[)";
    // 32 bytes is the length of a row such as `["1234","Item 501235",501234.5]` with its comma, so
    // even the million-row packet is built with hardly any regrowth of the string.
    json.reserve(size_t(rows) * 32 + 200);
    for (int i = 0; i < rows; ++i) {
        if (i) json += ',';
        // The remainder keeps the code within the 4 characters of CDITEM, so codes repeat after
        // 10000 rows. Names count from one while rows count from zero: i = 3 gives `["3","Item
        // 4",3.5]`, and i = 999999 gives "Item 1000000".
        json += "[\"" + std::to_string(i % 10000) + "\",\"Item " + std::to_string(i + 1) + "\"," + std::to_string(i) +
                ".5]";
    }
    json += "]}";
    return json;
}

// A small window of every kind of control the module uses, with handlers that record what ran.
class TestForm : public Form {
public:
    // The record set and the data source are members with their own initialisers, so both exist
    // before this body runs, although they are declared further down.
    explicit TestForm(int rows = 3) : Form("TfrmTeste", "Janela de Teste") {
        items.loadPacket(itemPacket(rows));
        mnuArquivo = add<MenuItem>(this, "mnuArquivo", "&Arquivo");
        mnuNovo = add<MenuItem>(mnuArquivo, "mnuNovo", "&Novo", "Ctrl+N");
        panTop = add<Control>(this, Kind::Panel, "panTop");
        lblCodigo = add<Control>(panTop, Kind::Label, "lblCodigo");
        lblCodigo->setCaption("Código");
        medCodigo = add<Edit>(panTop, "medCodigo", Kind::MaskEdit);
        // Together with the length limit of 2 this leaves room for two digits: typing "1a23" ends
        // as "12".
        medCodigo->setEditMask("99;0; ");
        medCodigo->setMaxLength(2);
        // This is what gives the edit the background (255, 255, 225) that
        // `modelChangesReachTheWidgets()` expects.
        medCodigo->setInfoColor(true);
        edtNome = add<Edit>(panTop, "edtNome");
        grbDatas = add<Control>(this, Kind::GroupBox, "grbDatas");
        grbDatas->setCaption("Datas");
        depData = add<DateEdit>(grbDatas, "depData");
        medValor = add<NumberEdit>(grbDatas, "medValor");
        chbAtivo = add<CheckBox>(grbDatas, "chbAtivo", "Ativo");
        pgcPaginas = add<PageControl>(this, "pgcPaginas");
        // The order of these two calls fixes the tab indexes the tests use: 0 for tshLista, 1 for
        // tshOutra.
        tshLista = addPage(pgcPaginas, "tshLista", "Lista");
        tshOutra = addPage(pgcPaginas, "tshOutra", "Outra");
        dbgItens = add<Grid>(tshLista, "dbgItens", &dtsItens);
        Column value;
        value.field = "VRITEM";
        value.alignRight = true;
        value.readOnly = true;
        Column code;
        code.field = "CDITEM";
        code.ellipsis = true;
        Column name;
        name.field = "NMITEM";
        name.pickList = {"Alfa", "Beta"};
        // This order, not the order in which the columns are built above, gives the model columns
        // the tests address: 0 is the code with its button, 1 the name with its pick list, 2 the
        // read-only value.
        dbgItens->setColumns({code, name, value});
        btnPergunta = add<Button>(tshOutra, "btnPergunta");
        btnPergunta->setCaption("Perguntar");
        btnDialogo = add<Button>(tshOutra, "btnDialogo");
        btnDialogo->setCaption("Diálogo");
        addRecordSet(&items);
        // The typing test relies on this: it expects the real focus in medCodigo as soon as the
        // window is open, with no click first.
        activeControl = medCodigo;
        // The handlers keep a pointer to this form. A test may assign its own handler in their
        // place, and then these counters no longer move.
        medCodigo->onChange = [this](Control&) { ++changes; };
        mnuNovo->onClick = [this](Control&) { ++newClicks; };
    }
    // A derived destructor's body runs before its members are destroyed, so the controls are torn
    // down while items and dtsItens, which the grid was given a pointer to, still exist. Left to
    // the base destructor, this would come after both were gone.
    ~TestForm() override { destroyControls(); }

    // Must stay above dtsItens, which takes its address: members are built in order of declaration
    // and destroyed in reverse, so the data source goes first.
    RecordSet items{"cdsItens", itemFields()};
    DataSource dtsItens{"dtsItens", &items};
    MenuItem *mnuArquivo, *mnuNovo;
    Control *panTop, *lblCodigo, *grbDatas;
    Edit *medCodigo, *edtNome;
    DateEdit* depData;
    NumberEdit* medValor;
    CheckBox* chbAtivo;
    PageControl* pgcPaginas;
    TabSheet *tshLista, *tshOutra;
    Grid* dbgItens;
    Button *btnPergunta, *btnDialogo;
    int changes = 0, newClicks = 0;
};

// A modal dialog with an edit and a confirm button.
class TestDialog : public Form {
public:
    TestDialog() : Form("TfrmDialogo", "Diálogo de Teste") {
        edtValor = add<Edit>(this, "edtValor");
        sbtConfirma = add<Button>(this, "sbtConfirma");
        sbtConfirma->setHint("Confirmar");
        // The result is set before `close()`, so it is in place when `showModal()` returns to the
        // handler that opened the dialog and reads it.
        sbtConfirma->onClick = [this](Control&) {
            modalResult = 1;
            close();
        };
        // Gives the dialog a known focus, which the "message over a modal form" case compares
        // against once the message has closed.
        activeControl = edtValor;
    }
    Edit* edtValor;
    Button* sbtConfirma;
};

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private:
    // Declared before the form so that it is destroyed after it.
    qt::QtBackend backend;
    std::unique_ptr<TestForm> form;
    template <class T = QWidget>
    T* widget(const Control* c) {
        // Gives null both when the control has no widget and when the widget is of another class,
        // so verifying the result checks existence and type at once.
        return qobject_cast<T*>(backend.widgetOf(*c));
    }
    // Asks the view which widget should hold the real focus for a control. Gives null when the
    // control's form has no view; the control itself must not be null.
    QWidget* focusOf(const Control* c) {
        qt::FormView* v = backend.viewOf(*c->form());
        return v ? v->focusWidgetOf(c) : nullptr;
    }
    void open(int rows = 3) {
        form = std::make_unique<TestForm>(rows);
        form->show();
        QWidget* frame = backend.frameOf(*form);
        QVERIFY(frame);
        // A fixed size keeps the layout the same from test to test, as clicks are aimed at tab and
        // cell rectangles taken from it.
        frame->resize(900, 600);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        // Exposure alone is not enough: `QApplication::focusWidget()` gives a widget of this
        // application only while one of its windows has the keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(frame));
    }

private slots:
    void initTestCase() { app().setBackend(&backend); }
    // Leaves the application without a pointer to a member of this object before the object is
    // destroyed.
    void cleanupTestCase() { app().setBackend(nullptr); }
    // The refused-exit test counts the entries exactly, so those of earlier tests must not remain.
    void init() { backend.seen.clear(); }
    void cleanup() {
        // Qt calls this after failed tests too. There is nothing to photograph when a test used
        // its own form or closed the window, but the form object still has to be released, and
        // only after the picture is taken.
        if (form && backend.frameOf(*form))
            saveScreenshot(backend.frameOf(*form), QString::fromLatin1(QTest::currentTestFunction()));
        form.reset();
    }

    void controlsAreWidgetsNamedAfterThem() {
        open();
        QVERIFY(widget<QLineEdit>(form->medCodigo));
        QVERIFY(widget<QLineEdit>(form->edtNome));
        QVERIFY(widget<QCheckBox>(form->chbAtivo));
        QVERIFY(widget<QTableView>(form->dbgItens));
        QVERIFY(widget<QTabWidget>(form->pgcPaginas));
        QVERIFY(widget<QLabel>(form->lblCodigo));
        QVERIFY(backend.viewOf(*form)->menuBar());
        for (Control* c : form->allControls()) {
            QWidget* w = backend.widgetOf(*c);
            // Controls without a widget are passed over. The menu item is checked below through
            // its action instead.
            if (w) QCOMPARE(w->objectName(), c->name());
        }
        QCOMPARE(backend.frameOf(*form)->windowTitle(), QString("Janela de Teste"));
        auto* menu = backend.viewOf(*form)->actionOf(form->mnuNovo);
        QVERIFY(menu);
        QCOMPARE(menu->text(), QString("&Novo"));
        QCOMPARE(menu->shortcut(), QKeySequence("Ctrl+N"));
    }

    void modelChangesReachTheWidgets() {
        open();
        auto* nome = widget<QLineEdit>(form->edtNome);
        form->edtNome->setText("Empresa Demo");
        QCOMPARE(nome->text(), QString("Empresa Demo"));
        form->edtNome->setEnabled(false);
        QVERIFY(!nome->isEnabled());
        form->grbDatas->setVisible(false);
        QVERIFY(!widget(form->grbDatas)->isVisible());
        form->chbAtivo->setChecked(true);
        QVERIFY(widget<QCheckBox>(form->chbAtivo)->isChecked());
        form->tshOutra->setEnabled(false);
        QVERIFY(!widget<QTabWidget>(form->pgcPaginas)->isTabEnabled(1));
        form->mnuNovo->setEnabled(false);
        QVERIFY(!backend.viewOf(*form)->actionOf(form->mnuNovo)->isEnabled());
        // 6 December 2026 is a Sunday, so the date exercises the day/month order of the text and
        // the weekday label together.
        form->depData->setDate(QDate(2026, 12, 6));
        QCOMPARE(widget(form->depData)->findChild<QLineEdit*>()->text(), QString("06/12/2026"));
        QCOMPARE(widget(form->depData)->findChild<QLabel*>("depData_dia")->text(), QString("Domingo"));
        // Shown with a decimal comma and filled up to two places: 1234.5 becomes "1234,50".
        form->medValor->setNumber(1234.5);
        QCOMPARE(widget<QLineEdit>(form->medValor)->text(), QString("1234,50"));
        QCOMPARE(widget<QLineEdit>(form->medCodigo)->palette().color(QPalette::Base), QColor(255, 255, 225));
    }

    // Keys typed into the widget go through the model: the mask refuses a letter, each
    // accepted key runs the change handler once, and Tab moves the real focus by the model's
    // tab order.
    void typingIntoAMaskedEditRunsTheHandlers() {
        open();
        QLineEdit* codigo = widget<QLineEdit>(form->medCodigo);
        QCOMPARE(QApplication::focusWidget(), codigo);
        // Of the four keys, 1 and 2 are accepted, the letter is refused by the mask and 3 finds
        // the edit full, hence "12" and two changes.
        QTest::keyClicks(codigo, "1a23");
        QCOMPARE(form->medCodigo->text(), QString("12"));
        QCOMPARE(codigo->text(), QString("12"));
        QCOMPARE(form->changes, 2);
        int exits = 0;
        form->medCodigo->onExit = [&](Control& c) {
            ++exits;
            // Changes the text while the focus is leaving: "12" less one Backspace is "1", which
            // is padded to "01". Both the model and the widget must show the padded text
            // afterwards.
            c.setText(Ajusta(c.text().trimmed(), 2));
        };
        QTest::keyClick(codigo, Qt::Key_Backspace);
        QCOMPARE(form->medCodigo->text(), QString("1"));
        QTest::keyClick(codigo, Qt::Key_Tab);
        QCOMPARE(exits, 1);
        QCOMPARE(form->medCodigo->text(), QString("01"));
        QCOMPARE(codigo->text(), QString("01"));
        QVERIFY(form->edtNome->focused());
        QCOMPARE(QApplication::focusWidget(), widget<QLineEdit>(form->edtNome));
        QTest::keyClick(widget(form->edtNome), Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(form->medCodigo->focused());
        QCOMPARE(QApplication::focusWidget(), codigo);
    }

    // The exit handler refuses: its message is shown, the focus stays in the control both in
    // the model and on screen, whether the user left by Tab or by a click elsewhere.
    void aRefusedExitKeepsTheRealFocus() {
        open();
        form->medCodigo->onExit = [](Control& c) {
            if (c.text().trimmed().isEmpty()) {
                // The focus is taken back before the message opens, so the control to return to is
                // already settled when the message closes.
                c.setFocus();
                MensErro("Código deve ser informado.", true);
            }
        };
        QLineEdit* codigo = widget<QLineEdit>(form->medCodigo);
        QLineEdit* nome = widget<QLineEdit>(form->edtNome);
        ModalUser user;
        // Queued before the key is sent, because `keyClick` does not return until the message it
        // causes has been closed.
        user.click("messageOk");
        QTest::keyClick(codigo, Qt::Key_Tab);
        QVERIFY(user.done());
        QCOMPARE(user.texts, QStringList{"Código deve ser informado."});
        QVERIFY(form->medCodigo->focused());
        // Retries for a while instead of comparing once, as the real focus may settle only after
        // further events have run.
        QTRY_COMPARE(QApplication::focusWidget(), codigo);

        user.click("messageOk");
        QTest::mouseClick(nome, Qt::LeftButton);
        QVERIFY(user.done());
        QVERIFY(form->medCodigo->focused());
        QTRY_COMPARE(QApplication::focusWidget(), codigo);

        // With "7" in the edit the handler has nothing to refuse, so the same click now moves the
        // focus. The count of two below shows that this last exit opened no message.
        QTest::keyClicks(codigo, "7");
        QTest::mouseClick(nome, Qt::LeftButton);
        QVERIFY(form->edtNome->focused());
        QCOMPARE(QApplication::focusWidget(), nome);
        QCOMPARE(backend.seen.size(), size_t(2));
    }

    void menuShortcutsRunTheItemAfterTheKeyDownHandler() {
        open();
        QStringList order;
        // The key arrives by reference, which lets a handler set it to 0 and so consume it, as the
        // second half of the test does.
        form->medCodigo->onKeyDown = [&](Control&, int& key, Modifiers m) {
            if (m.ctrl && key == 'N') order << "keydown";
        };
        form->mnuNovo->onClick = [&](Control&) { order << "menu"; };
        QTest::keyClick(widget(form->medCodigo), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(order, (QStringList{"keydown", "menu"}));
        // A key-down handler that swallows the key keeps the menu item from running.
        form->medCodigo->onKeyDown = [&](Control&, int& key, Modifiers) { key = 0; };
        // The recording key handler has been replaced, so the list could grow only through the
        // menu item. It stays at two entries, and no character lands in the edit either.
        QTest::keyClick(widget(form->medCodigo), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(order.size(), 2);
        QCOMPARE(form->medCodigo->text(), QString());
    }

    void clickingATabAsksTheModel() {
        open();
        auto* tabs = widget<QTabWidget>(form->pgcPaginas);
        int changes = 0;
        form->pgcPaginas->onChange = [&](Control&) { ++changes; };
        form->tshOutra->setEnabled(false);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QCOMPARE(form->pgcPaginas->activePage(), form->tshLista);
        QCOMPARE(tabs->currentIndex(), 0);
        form->tshOutra->setEnabled(true);
        bool allow = false;
        // Reads `allow` through a reference at the time of the click, so flipping the variable is
        // enough to turn the veto into consent.
        form->pgcPaginas->onChanging = [&](PageControl&, bool& a) { a = allow; };
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QCOMPARE(tabs->currentIndex(), 0);
        // Still zero after a click on a disabled tab and a vetoed one: the change handler reports
        // completed changes, not attempts.
        QCOMPARE(changes, 0);
        allow = true;
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QCOMPARE(form->pgcPaginas->activePage(), form->tshOutra);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(changes, 1);
        // The code switching pages shows on screen too.
        form->pgcPaginas->setActivePage(form->tshLista);
        QCOMPARE(tabs->currentIndex(), 0);
    }

    // Disabling or hiding tabs never changes the page shown: it is the model's active page
    // after every step, and no page change reaches the model.
    void theShownPageIsTheModelsActivePage_data() {
        // A row is a list of steps separated by spaces, each a sign and a page: - disables, +
        // enables, h hides, s shows and > makes the page active from code. "-Outra >Outra +Outra"
        // thus activates a page while it is disabled.
        QTest::addColumn<QString>("steps");
        QTest::newRow("active page disabled") << "-Lista";
        QTest::newRow("active page disabled and enabled") << "-Lista +Lista";
        QTest::newRow("every page disabled then enabled") << "-Lista -Outra +Outra +Lista";
        QTest::newRow("other page active, disabled") << ">Outra -Outra";
        QTest::newRow("active page hidden and shown") << ">Outra hOutra sOutra";
        QTest::newRow("other page hidden") << "hOutra";
        QTest::newRow("switch to a disabled page") << "-Outra >Outra +Outra";
    }
    void theShownPageIsTheModelsActivePage() {
        QFETCH(QString, steps);
        open();
        auto* tabs = widget<QTabWidget>(form->pgcPaginas);
        int changes = 0, changing = 0;
        form->pgcPaginas->onChange = [&](Control&) { ++changes; };
        form->pgcPaginas->onChanging = [&](PageControl&, bool&) { ++changing; };
        for (const QString& step : steps.split(' ')) {
            // Any name other than "Lista" means tshOutra, so a misspelt page in a new row is not
            // reported.
            TabSheet* page = step.mid(1) == "Lista" ? form->tshLista : form->tshOutra;
            switch (step[0].toLatin1()) {
            case '-':
                page->setEnabled(false);
                break;
            case '+':
                page->setEnabled(true);
                break;
            case 'h':
                page->setVisible(false);
                break;
            case 's':
                page->setVisible(true);
                break;
            case '>':
                form->pgcPaginas->setActivePage(page);
                break;
            }
            // Checked after every step, since a later step could hide a wrong page in between.
            // `QTabWidget` by itself moves off a current tab that is disabled, which is what the
            // view must undo or prevent. The failing step is printed.
            QVERIFY2(tabs->currentWidget() == widget(form->pgcPaginas->activePage()), qPrintable(step));
        }
        // Lets queued events run, so that a late page change would show up in the checks below.
        QTest::qWait(20);
        QCOMPARE(tabs->currentWidget(), widget(form->pgcPaginas->activePage()));
        // Holds for the rows with > as well: switching pages from code runs neither handler.
        QCOMPARE(changes, 0);
        QCOMPARE(changing, 0);
    }

    // The handler that opened a modal window goes on, once it closes, with its own window
    // active and the real focus on the model's focused control, before anything else runs.
    void theWindowBelowIsActiveAgainWhenAModalCloses_data() {
        QTest::addColumn<QString>("modal");
        QTest::newRow("modal form") << "form";
        QTest::newRow("message") << "message";
        QTest::newRow("question") << "question";
        QTest::newRow("message over a modal form") << "message over form";
    }
    void theWindowBelowIsActiveAgainWhenAModalCloses() {
        QFETCH(QString, modal);
        open();
        TestDialog dialog;
        QWidget* activeAfter = nullptr;
        QWidget* focusAfter = nullptr;
        bool dialogActive = false;
        QWidget* dialogFocus = nullptr;
        if (modal == "message over form") {
            // Replaces the handler set in the dialog's constructor, so it has to set the result
            // and close the dialog itself.
            dialog.sbtConfirma->onClick = [&](Control&) {
                app().backend().message(MsgKind::Info, "Valor conferido.");
                dialogActive = QApplication::activeWindow() == backend.frameOf(dialog);
                dialogFocus = QApplication::focusWidget();
                // The comparison has to be made here, while the dialog still has its view.
                // Anything but the widget of edtValor is turned into null, so the later check for
                // non-null stands for "the right focus".
                if (dialogFocus != focusOf(dialog.edtValor)) dialogFocus = nullptr;
                dialog.modalResult = 1;
                dialog.close();
            };
        }
        form->btnDialogo->onClick = [&](Control&) {
            if (modal == "message") app().backend().message(MsgKind::Info, "Aviso de teste.");
            else if (modal == "question") app().backend().question("Continua?");
            else dialog.showModal();
            // Recorded inside the handler, on the first lines after the modal call, because once
            // the click has returned other events could already have repaired a wrong state.
            activeAfter = QApplication::activeWindow();
            focusAfter = QApplication::focusWidget();
        };
        // btnDialogo lies on the second page, which must be shown before the button can be
        // clicked.
        form->pgcPaginas->setActivePage(form->tshOutra);
        ModalUser user;
        // The click runs after the step, so that the message it opens meets the next step.
        auto answer = [](QWidget* m) {
            // One step serves all the cases: whichever of these buttons the window contains is
            // pressed, confirm for the dialog, OK for a message, Yes for a question.
            for (const char* name : {"sbtConfirma", "messageOk", "questionYes"})
                if (auto* b = m->findChild<QAbstractButton*>(name))
                    return QTimer::singleShot(0, b, &QAbstractButton::click);
        };
        user.then(answer);
        // The first step confirms the dialog, whose handler opens the message; this second one
        // answers that message.
        if (modal == "message over form") user.then(answer);
        QTest::mouseClick(widget(form->btnDialogo), Qt::LeftButton);
        QVERIFY(user.done());
        if (modal == "message over form") {
            QVERIFY(dialogActive);
            QVERIFY(dialogFocus);
        }
        // Must come before the comparison below, as `focusOf()` dereferences the control.
        QVERIFY(form->focusedControl());
        QCOMPARE(activeAfter, backend.frameOf(*form));
        QCOMPARE(focusAfter, focusOf(form->focusedControl()));
    }

    void aQuestionIsAnsweredWithPortugueseButtons() {
        open();
        QList<bool> answers;
        form->btnPergunta->onClick = [&](Control&) { answers << app().backend().question("Confirma exclusão?"); };
        form->pgcPaginas->setActivePage(form->tshOutra);
        QStringList buttons;
        ModalUser user;
        // The first question is answered No and the second Yes, which gives the answers false,
        // true. The button texts are gathered from the first box alone, so the list holds two
        // entries and not four.
        user.then([&](QWidget* box) {
            for (auto* b : box->findChildren<QPushButton*>()) buttons << b->text();
            box->findChild<QPushButton*>("questionNo")->click();
        });
        user.click("questionYes");
        auto* button = widget<QPushButton>(form->btnPergunta);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(user.done());
        QCOMPARE(answers, (QList<bool>{false, true}));
        // Makes the comparison independent of the order in which the buttons are found in the box.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Não", "Sim"}));
        QCOMPARE(user.texts, (QStringList{"Confirma exclusão?", "Confirma exclusão?"}));
    }

    // The handler that opens a modal dialog continues after the dialog closes and sees what
    // the user typed in it.
    void aModalDialogRunsAsANestedLoop() {
        open();
        TestDialog dialog;
        QStringList log;
        form->btnDialogo->onClick = [&](Control&) {
            log << "before";
            dialog.showModal();
            // The dialog is a local object that outlives its window, so its result and the text of
            // its edit can still be read after closing.
            log << QString("after %1 %2").arg(dialog.modalResult).arg(dialog.edtValor->text());
        };
        form->pgcPaginas->setActivePage(form->tshOutra);
        ModalUser user;
        // Runs while `showModal()` is still on the stack, which is why its entry falls between
        // "before" and "after" in the log.
        user.then([&](QWidget* frame) {
            log << "dialog " + frame->windowTitle();
            auto* edit = frame->findChild<QLineEdit*>("edtValor");
            QTest::keyClicks(edit, "150");
            frame->findChild<QToolButton*>("sbtConfirma")->click();
        });
        QTest::mouseClick(widget(form->btnDialogo), Qt::LeftButton);
        QVERIFY(user.done());
        QCOMPARE(log, (QStringList{"before", "dialog Diálogo de Teste", "after 1 150"}));
        QVERIFY(dialog.closed());
        QVERIFY(!backend.frameOf(dialog));
    }

    void theGridModelPassesTheTester() {
        open(5);
        auto* view = dynamic_cast<qt::GridView*>(backend.widgetOf(*form->dbgItens));
        // Stays attached until the end of the test, so the inserts, cancels, closing and reloading
        // below are also watched, and an inconsistent model signal is reported as a test failure.
        QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(view->model()->rowCount(), 5);
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString("Código"));
        QCOMPARE(view->model()->data(view->model()->index(1, 1)).toString(), QString("Item 2"));
        // The role's value may carry vertical flags as well, so only the right-alignment bit is
        // compared.
        QCOMPARE(view->model()->data(view->model()->index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
                 int(Qt::AlignRight));
        // A click on a cell moves the record set and the current column.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(3, 1)).center());
        // Records are numbered from one and model rows from zero: row 3 is record 4.
        QCOMPARE(form->items.recNo(), 4);
        QCOMPARE(form->dbgItens->selectedField(), QString("NMITEM"));
        QCOMPARE(view->currentIndex(), view->model()->index(3, 1));
        // Typing opens the model's editor; the cell shows its text; Enter writes it.
        QTest::keyClicks(view, "Novo");
        QVERIFY(form->dbgItens->editorMode());
        QCOMPARE(view->model()->data(view->currentIndex()).toString(), QString("Novo"));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(form->items.field("NMITEM").asString(), QString("Novo"));
        // A read-only column takes no key.
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClicks(view, "9");
        QVERIFY(!form->dbgItens->editorMode());
        // Insert adds a row, Escape drops it; Down on the last row appends.
        QTest::keyClick(view, Qt::Key_Insert);
        QCOMPARE(view->model()->rowCount(), 6);
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(view->model()->rowCount(), 5);
        form->items.last();
        // Nobody touched the view here: moving the record set from code must carry the current
        // cell along, to row 4 of five.
        QCOMPARE(view->currentIndex().row(), 4);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->model()->rowCount(), 6);
        // Drops the row just appended, so the record set is closed with no edit pending. After the
        // close the same grid must show zero rows, then the two of the new packet.
        form->items.cancel();
        form->items.close();
        QCOMPARE(view->model()->rowCount(), 0);
        form->items.loadPacket(itemPacket(2));
        QCOMPARE(view->model()->rowCount(), 2);
    }

    void theGridEditButtonAndPickList() {
        open();
        auto* view = dynamic_cast<qt::GridView*>(backend.widgetOf(*form->dbgItens));
        int buttons = 0;
        form->dbgItens->onEditButtonClick = [&](Grid&) { ++buttons; };
        // The form opens with the focus in medCodigo, so the grid is given it first.
        form->dbgItens->setFocus();
        QModelIndex code = view->model()->index(0, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cellButtonRect(code).center());
        QCOMPARE(buttons, 1);
        form->dbgItens->setSelectedField(u"NMITEM");
        QModelIndex name = view->model()->index(0, 1);
        // Scheduled before the click, since the popup may keep the click from returning. The first
        // Down highlights "Alfa", the second "Beta", and Return picks it. Without an open popup
        // nothing is sent and the final check fails.
        QTimer::singleShot(100, [] {
            if (auto* menu = QApplication::activePopupWidget()) {
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cellButtonRect(name).center());
        // The picked text is still in the cell's editor; Return writes it to the record set, as in
        // the typing test above.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(form->items.field("NMITEM").asString(), QString("Beta"));
    }

    // A million rows are read where they are: the window with the grid opens on them and the
    // last row is reached without copying (how fast is for a benchmark, not for a test).
    void aMillionRowGridOpens() {
        // Built empty and filled afterwards, and kept apart from the `form` member, which stays
        // null during this test.
        auto big = std::make_unique<TestForm>(0);
        big->items.loadPacket(itemPacket(1'000'000));
        big->show();
        QWidget* frame = backend.frameOf(*big);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        auto* view = dynamic_cast<qt::GridView*>(backend.widgetOf(*big->dbgItens));
        QCOMPARE(view->model()->rowCount(), 1'000'000);
        big->items.last();
        // Gives the view a chance to handle pending events before its current row is compared.
        QCoreApplication::processEvents();
        QCOMPARE(view->currentIndex().row(), 999'999);
        QCOMPARE(view->model()->data(view->model()->index(999'999, 1)).toString(), QString("Item 1000000"));
        // `cleanup()` photographs the `form` member only, so this window has to save its own
        // picture.
        saveScreenshot(frame, "aMillionRowGridOpens");
    }

    void closingByTheTitleBarAsksTheForm() {
        open();
        bool allow = false;
        // None refuses the close and must leave the window visible; Free lets it go.
        form->onClose = [&](Form&, CloseAction& a) { a = allow ? CloseAction::Free : CloseAction::None; };
        QWidget* frame = backend.frameOf(*form);
        frame->close();
        QVERIFY(!form->closed());
        QVERIFY(frame->isVisible());
        allow = true;
        frame->close();
        // The form object is still owned by the test and can be queried; what has gone is its
        // window, so `cleanup()` takes no picture here.
        QVERIFY(form->closed());
        QVERIFY(!backend.frameOf(*form));
    }
};

// Supplies `main()` with a `QApplication` and runs the private slots as tests. The moc output is
// included below because the `Q_OBJECT` class is defined in this source and not in a header.
QTEST_MAIN(TestDesktop)
#include "TestDesktop.moc"
