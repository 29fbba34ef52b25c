/*
 * Builds the shell window around an MDI area and ties it to the Qt backend through callbacks
 * stored in `backend_`. Menu entries go through openScreen to `form::app()`; when the backend
 * calls hostChild, the view gets a frame in the area and `forms_` records which form it belongs
 * to. That map later turns an activated frame back into its form for userActivated. The callbacks
 * capture this window, so the backend must outlive it and the destructor unhooks them first.
 */
#include "MainWindow.h"
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include "platform/Settings.h"
#include "platform/form/Application.h"
#include "platform/form/UserInput.h"
#include "platform/qt/QtBackend.h"

namespace ctb::desktop {

MainWindow::MainWindow(qt::QtBackend& backend, QWidget* parent) : QMainWindow(parent), backend_(backend) {
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Contabilidade"));
    area_ = new QMdiArea(this);
    area_->setObjectName(QStringLiteral("mdiArea"));
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(area_);

    QMenu* lotes = menuBar()->addMenu(QStringLiteral("&Lançamentos"));
    lotes->setObjectName(QStringLiteral("mnuLancamentosShell"));
    batch_ = lotes->addAction(QStringLiteral("&Manutenção de Lote"), this, [this] { openScreen("CTB12100"); });
    batch_->setObjectName(QStringLiteral("actCTB12100"));
    fcont_ =
        lotes->addAction(QStringLiteral("&Cadastramento Automático FCONT"), this, [this] { openScreen("CTB12160"); });
    fcont_->setObjectName(QStringLiteral("actCTB12160"));
    lotes->addSeparator();
    lotes->addAction(QStringLiteral("&Sair"), this, &QWidget::close);
    connect(lotes, &QMenu::aboutToShow, this, [this] {
        batch_->setEnabled(form::app().hasScreen("CTB12100"));
        fcont_->setEnabled(form::app().hasScreen("CTB12160"));
    });
    // Sets the state that holds until the menu first opens; a disabled action ignores trigger()
    // from code as well.
    batch_->setEnabled(form::app().hasScreen("CTB12100"));
    fcont_->setEnabled(form::app().hasScreen("CTB12160"));

    windowMenu_ = menuBar()->addMenu(QStringLiteral("&Janela"));
    windowMenu_->setObjectName(QStringLiteral("mnuJanela"));
    connect(windowMenu_, &QMenu::aboutToShow, this, &MainWindow::fillWindowMenu);
    fillWindowMenu();

    operator_ = new QLabel(this);
    operator_->setObjectName(QStringLiteral("lblOperador"));
    server_ = new QLabel(this);
    server_->setObjectName(QStringLiteral("lblServidor"));
    wait_ = new QLabel(this);
    wait_->setObjectName(QStringLiteral("lblAguarde"));
    statusBar()->addWidget(operator_);
    statusBar()->addWidget(server_);
    statusBar()->addPermanentWidget(wait_);
    refreshStatus();

    backend_.onStatusText = [this](const QString& place, const QString& text) {
        // operator[] inserts a null pointer for a new place, and the reference lets the assignment
        // below store the label in the map. Place "bloqueio" thus gets one label,
        // lblStatus_bloqueio, reused by later texts; an empty text only blanks it.
        QLabel*& label = places_[place];
        if (!label) {
            label = new QLabel(this);
            label->setObjectName(QStringLiteral("lblStatus_") + place);
            // As wide as its text: lines sharing the spare room cut a long summary short.
            statusBar()->addWidget(label);
        }
        label->setText(text);
        label->setToolTip(text);
    };
    backend_.onStatus = [this](const QString& text) {
        wait_->setText(text);
        // Paints at once, since a busy caller may not return to the event loop soon.
        wait_->repaint();
    };
    backend_.hostChild = [this](QWidget* view, form::Form& f) -> QWidget* {
        auto* sub = area_->addSubWindow(view);
        // addSubWindow makes frames that delete themselves on close; with this off, a closed frame
        // stays in the area, hidden.
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        sub->setObjectName(f.className() + QStringLiteral("_frame"));
        forms_.insert(sub, &f);
        // The dying frame serves only as a key here, never dereferenced.
        connect(sub, &QObject::destroyed, this, [this, sub] { forms_.remove(sub); });
        // A normal (not maximised) child that uses the room the shell has.
        const QSize room = area_->viewport()->size();
        const QSize want = view->sizeHint().expandedTo(QSize(1000, 600));
        // A 500x700 viewport gives a 640x700 child; an empty one falls back to the size hint, at
        // least 1000x600.
        sub->resize(room.isValid() && !room.isEmpty() ? room.expandedTo(QSize(640, 400)) : want);
        return sub;
    };
    connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        // Qt passes null when no frame is active; the lookup then yields null and nothing is
        // reported.
        if (form::Form* f = forms_.value(sub)) backend_.userActivated(*f);
    });
    resize(1280, 800);
}

MainWindow::~MainWindow() {
    backend_.onStatus = nullptr;
    backend_.onStatusText = nullptr;
    backend_.hostChild = nullptr;
    // The children go while the map of their forms still exists.
    disconnect(area_, nullptr, this, nullptr);
    // Each frame's own destroyed connection is still in place, so its entry leaves `forms_` as it
    // dies.
    delete area_;
}

// The labels don't follow the settings: call this again after the operator or server changes.
void MainWindow::refreshStatus() {
    operator_->setText(QStringLiteral("Operador: %1").arg(Operador()));
    server_->setText(QStringLiteral("Servidor: ") + Settings::instance().serverText());
}

void MainWindow::openScreen(const QString& code) {
    form::app().userAction([&] { form::app().openScreen(code); });
}

void MainWindow::fillWindowMenu() {
    // Deletes the previous entries with their connections, so no entry keeps a frame from an
    // earlier listing.
    windowMenu_->clear();
    windowMenu_->addAction(QStringLiteral("&Cascata"), area_, &QMdiArea::cascadeSubWindows);
    windowMenu_->addAction(QStringLiteral("&Lado a Lado"), area_, &QMdiArea::tileSubWindows);
    windowMenu_->addAction(QStringLiteral("&Fechar Todas"), area_, &QMdiArea::closeAllSubWindows);
    const QList<QMdiSubWindow*> subs = area_->subWindowList();
    if (!subs.isEmpty()) windowMenu_->addSeparator();
    int n = 1;
    for (QMdiSubWindow* sub : subs) {
        if (!sub->isVisible()) continue;
        // Numbers count visible frames only: with the second of three hidden, the others get 1 and
        // 2. The title is substituted last, so a "%1" inside it stays literal.
        QAction* a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(n++).arg(sub->windowTitle()));
        a->setCheckable(true);
        a->setChecked(sub == area_->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, sub] { area_->setActiveSubWindow(sub); });
    }
}

// Each module window decides on its own close; the shell ends only when all agreed.
void MainWindow::closeEvent(QCloseEvent* e) {
    // Iterates over a copy, as closing forms may change the application's list.
    const std::vector<form::Form*> open = form::app().forms();
    for (form::Form* f : open) {
        if (f->modal()) continue;
        form::user::closeForm(*f);
    }
    // A refusal shows as a form still open and shown. Forms that agreed before it stay closed even
    // though the shell remains.
    for (form::Form* f : form::app().forms())
        if (!f->modal() && !f->closed() && f->shown()) {
            e->ignore();
            return;
        }
    e->accept();
}

}  // namespace ctb::desktop
