#include "QtBackend.h"
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include "FormView.h"
#include "PickDialog.h"
#include "ReportViewer.h"
#include "Translations.h"
#include "platform/Settings.h"
#include "platform/paint/ReportPainter.h"
#include "platform/form/UserInput.h"

namespace ctb::qt {

namespace {

// Centred over the window that opened it, inside that window's screen: placed here, so that no
// window manager is needed for it.
void centreOver(QWidget* frame, QWidget* opener) {
    QWidget* over = opener ? opener->window() : nullptr;
    const QRect area = over ? over->frameGeometry() : QRect();
    QScreen* screen = over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const QPoint centre = area.isValid() ? area.center() : room.center();
    QRect r(QPoint(0, 0), frame->size());
    r.moveCenter(centre);
    if (room.isValid()) {
        r.moveRight(std::min(r.right(), room.right()));
        r.moveBottom(std::min(r.bottom(), room.bottom()));
        r.moveLeft(std::max(r.left(), room.left()));
        r.moveTop(std::max(r.top(), room.top()));
    }
    frame->move(r.topLeft());
}

// The window around a form that is not hosted by the shell: a dialog when modal. Its title
// bar's close goes to the form's close handling, which may refuse it.
class FrameWindow : public QWidget {
public:
    FrameWindow(QtBackend& backend, form::Form& form, bool modal, QWidget* parent)
        : QWidget(parent, modal ? Qt::Dialog : Qt::Window), backend_(backend), form_(&form) {
        setObjectName(form.className() + QStringLiteral("_frame"));
        if (modal) setWindowModality(Qt::ApplicationModal);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
    }
    void release() { form_ = nullptr; }
    // A dialog: over the middle of its opener, also when its contents grow it while it opens,
    // until the user moves it.
    void centreOn(QWidget* opener) {
        opener_ = opener;
        centred_ = true;
        place();
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        if (form_) {
            e->ignore();
            form::Form* f = form_;
            backend_.userClose(*f);
        } else {
            e->accept();
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (centred_) place();
    }
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        if (centred_ && e->spontaneous() && e->pos() != placedAt_) centred_ = false;
    }

private:
    void place() {
        centreOver(this, opener_);
        placedAt_ = pos();
    }
    QtBackend& backend_;
    form::Form* form_;
    QPointer<QWidget> opener_;
    QPoint placedAt_;
    bool centred_ = false;
};

// The same for a frame the shell made (an MDI sub-window).
class CloseGuard : public QObject {
public:
    CloseGuard(QtBackend& backend, form::Form& form, QObject* parent)
        : QObject(parent), backend_(backend), form_(&form) {}
    void release() { form_ = nullptr; }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Close || !form_) return false;
        e->ignore();
        backend_.userClose(*form_);
        return true;
    }

private:
    QtBackend& backend_;
    form::Form* form_;
};

const char* titleOf(form::MsgKind kind) {
    switch (kind) {
    case form::MsgKind::Error:
        return "Erro";
    case form::MsgKind::Warning:
        return "Aviso";
    case form::MsgKind::Confirmation:
        return "Confirmação";
    case form::MsgKind::Info:
        return "Informação";
    }
    return "Informação";
}

QMessageBox::Icon iconOf(form::MsgKind kind) {
    switch (kind) {
    case form::MsgKind::Error:
        return QMessageBox::Critical;
    case form::MsgKind::Warning:
        return QMessageBox::Warning;
    case form::MsgKind::Confirmation:
        return QMessageBox::Question;
    case form::MsgKind::Info:
        return QMessageBox::Information;
    }
    return QMessageBox::Information;
}

QString waitText(int kind) {
    switch (kind) {
    case 0:
        return QStringLiteral("Conectando...");
    case 1:
        return QStringLiteral("Enviando...");
    default:
        return QStringLiteral("Carregando...");
    }
}

// Makes the window of `frame` the active window before the code that closed a modal window
// goes on, as it is on the desktop the windows were written for: the handler that opened the
// modal continues with its window active and the real focus where the model has it. A window
// manager usually does the activation on its own, later; without one nobody does, so it is asked
// for here and waited for (window-system events only: no user input runs meanwhile).
void activateNow(QWidget* frame) {
    if (!frame || !frame->isVisible()) return;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame))
        if (QMdiArea* area = sub->mdiArea(); area && area->activeSubWindow() != sub) area->setActiveSubWindow(sub);
    QWidget* window = frame->window();
    // Asked for even when Qt already counts it active: the window system's focus may still be
    // on its way to the window just closed, and this request comes after that one.
    window->activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (QApplication::activeWindow() != window && window->isVisible() && waited.elapsed() < 2000) {
        QEventLoop pause;
        QTimer::singleShot(5, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

// A modal box shows the arrow even while the wait indicator is on, and gives the activation
// back to the window below when it closes.
class ArrowWhileModal {
public:
    ArrowWhileModal(QtBackend& backend, QWidget* below) : backend_(backend), below_(below) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileModal() {
        QApplication::restoreOverrideCursor();
        backend_.giveBackActivation(below_);
    }

private:
    QtBackend& backend_;
    QPointer<QWidget> below_;
};

void releaseFrame(QWidget* frame) {
    if (!frame) return;
    if (auto* f = dynamic_cast<FrameWindow*>(frame)) f->release();
    for (auto* g : frame->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* guard = dynamic_cast<CloseGuard*>(g)) guard->release();
}

}  // namespace

QtBackend::QtBackend() : reportViewer_(std::make_unique<ReportViewer>()) {
    useLocale(Settings::instance().locale());
    reportViewer_->parent = [this] { return dialogParent(); };
    reportViewer_->closed = [this](QWidget* below) { giveBackActivation(below); };
    report::setViewer(reportViewer_.get());
    paint::install();
}

QtBackend::~QtBackend() {
    if (&report::viewer() == reportViewer_.get()) report::setViewer(nullptr);
    for (auto& [form, e] : forms_) {
        if (e.view) e.view->detach();
        releaseFrame(e.frame);
        if (e.frame) delete e.frame.data();
    }
    if (waitOn_) QApplication::restoreOverrideCursor();
    if (busyOn_) QApplication::restoreOverrideCursor();
}

FormView* QtBackend::viewOf(const form::Form& form) const {
    auto it = forms_.find(&form);
    return it == forms_.end() ? nullptr : it->second.view;
}

QWidget* QtBackend::frameOf(const form::Form& form) const {
    auto it = forms_.find(&form);
    return it == forms_.end() ? nullptr : it->second.frame.data();
}

QWidget* QtBackend::widgetOf(const form::Control& c) const {
    if (c.kind() == form::Kind::Form) return viewOf(static_cast<const form::Form&>(c));
    FormView* v = c.form() ? viewOf(*c.form()) : nullptr;
    return v ? v->widgetOf(&c) : nullptr;
}

QWidget* QtBackend::dialogParent() const {
    if (form::Form* m = form::app().topModal())
        if (QWidget* f = frameOf(*m)) return f;
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    // A window just hidden may still be the active one until the window system says otherwise.
    if (QWidget* w = QApplication::activeWindow(); w && w->isVisible()) return w;
    if (form::Form* a = form::app().activeForm())
        if (QWidget* f = frameOf(*a)) return f->window();
    return nullptr;
}

// Forms ---------------------------------------------------------------------------------------

void QtBackend::formOpened(form::Form& form) {
    Entry& e = forms_[&form];
    if (!e.view) e.view = new FormView(form, *this);
    showFrame(form, e);
}

void QtBackend::showFrame(form::Form& form, Entry& e) {
    if (!e.frame) {
        if (!form.modal() && hostChild) {
            QWidget* frame = hostChild(e.view, form);
            if (frame) {
                frame->installEventFilter(new CloseGuard(*this, form, frame));
                e.frame = frame;
            }
        }
        if (!e.frame) {
            auto* frame = new FrameWindow(*this, form, form.modal(), form.modal() ? dialogParent() : nullptr);
            frame->layout()->addWidget(e.view);
            // Polished and laid out now, so that it is placed with the size it shows with.
            frame->ensurePolished();
            frame->layout()->activate();
            QSize hint = frame->sizeHint().expandedTo(QSize(480, 200));
            frame->resize(hint);
            if (form.modal()) frame->centreOn(dialogParent());
            e.frame = frame;
        }
        e.frame->setWindowTitle(form.caption());
    }
    e.frame->show();
    e.frame->raise();
    e.frame->activateWindow();
    e.view->syncFocus();
}

void QtBackend::formRaised(form::Form& form) {
    auto it = forms_.find(&form);
    if (it == forms_.end() || !it->second.frame) return;
    QWidget* frame = it->second.frame;
    if (frame->isMinimized() || frame->isMaximized()) frame->showNormal();
    frame->show();
    frame->raise();
    frame->activateWindow();
    if (it->second.view) it->second.view->syncFocus();
}

void QtBackend::drop(const form::Form& form) {
    auto it = forms_.find(&form);
    if (it == forms_.end()) return;
    Entry e = it->second;
    forms_.erase(it);
    if (e.view) e.view->detach();
    releaseFrame(e.frame);
    if (e.frame) {
        e.frame->hide();
        // A window of its own gives up its native window at once: an activation the window
        // system still owes it (it was shown a moment ago) then has nowhere to land, instead of
        // making a hidden window the active one, with the real focus in it.
        if (e.frame->isWindow())
            if (QWindow* native = e.frame->windowHandle()) native->destroy();
        e.frame->deleteLater();
    }
    // A hosted view belongs to the shell's frame; an unhosted one to ours.
    if (e.view && !e.view->parent()) e.view->deleteLater();
}

void QtBackend::formClosed(form::Form& form) {
    const bool modal = form.modal();
    drop(form);
    // The window below is the model's: the top modal form left, else the active form.
    if (modal) giveBackActivation(nullptr);
    if (auto it = loops_.find(&form); it != loops_.end()) it->second->quit();
}

void QtBackend::giveBackActivation(QWidget* below) {
    form::Form* top = form::app().activeForm();
    QWidget* frame = top ? frameOf(*top) : nullptr;
    if (!frame || !frame->isVisible()) frame = below;
    if (!frame || !frame->isVisible()) return;
    // A message box over a window that is itself still below another modal box (a question
    // asked while a message shows) leaves the activation to the box still open.
    if (QWidget* m = QApplication::activeModalWidget(); m && m->isVisible() && m != frame->window()) return;
    activateNow(frame);
    if (FormView* v = top && frame == frameOf(*top) ? viewOf(*top) : nullptr) v->syncFocus();
}

void QtBackend::formDestroyed(form::Form& form) {
    drop(form);
    if (auto it = loops_.find(&form); it != loops_.end()) it->second->quit();
}

void QtBackend::runModal(form::Form& form) {
    if (form.closed()) return;
    QEventLoop loop;
    QEventLoop* outer = nullptr;
    if (auto it = loops_.find(&form); it != loops_.end()) outer = it->second;
    loops_[&form] = &loop;
    loop.exec(QEventLoop::DialogExec);
    if (outer) loops_[&form] = outer;
    else loops_.erase(&form);
}

void QtBackend::userClose(form::Form& form) {
    form::user::closeForm(form);
    if (FormView* v = viewOf(form)) v->afterUser();
}

void QtBackend::userActivated(form::Form& form) {
    if (form::app().activeForm() == &form || form.modal() || form.closed()) return;
    form::app().setActive(&form);
    if (form.onActivate) form::app().userAction([&] { form.onActivate(form); });
    if (FormView* v = viewOf(form)) v->syncFocus();
}

// Model changes -------------------------------------------------------------------------------

void QtBackend::controlChanged(form::Control& c) {
    if (!c.form()) return;
    if (FormView* v = viewOf(*c.form())) v->sync(c);
}

void QtBackend::focusChanged(form::Form& form, form::Control*) {
    if (FormView* v = viewOf(form)) v->syncFocus();
}

void QtBackend::pageChanged(form::PageControl& pc) {
    if (FormView* v = pc.form() ? viewOf(*pc.form()) : nullptr) v->syncPage(pc);
}

void QtBackend::repaint(form::Form& form) {
    FormView* v = viewOf(form);
    if (!v) return;
    // The window is drawn now, before the long call that follows.
    if (v->layout()) v->layout()->activate();
    v->repaint();
}

// Effects -------------------------------------------------------------------------------------

void QtBackend::message(form::MsgKind kind, const QString& text) {
    seen.push_back({false, kind, text, false});
    QWidget* below = dialogParent();
    ArrowWhileModal arrow(*this, below);
    QMessageBox box(iconOf(kind), QString::fromUtf8(titleOf(kind)), text, QMessageBox::NoButton, below);
    box.setObjectName(QStringLiteral("message"));
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("messageOk"));
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

bool QtBackend::question(const QString& text) {
    QWidget* below = dialogParent();
    ArrowWhileModal arrow(*this, below);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"), text, QMessageBox::NoButton, below);
    box.setObjectName(QStringLiteral("question"));
    QPushButton* yes = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    yes->setObjectName(QStringLiteral("questionYes"));
    QPushButton* no = box.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
    no->setObjectName(QStringLiteral("questionNo"));
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    const bool answer = box.clickedButton() == yes;
    seen.push_back({true, form::MsgKind::Confirmation, text, answer});
    return answer;
}

form::PickResult QtBackend::pick(const form::PickList& list) {
    const int rows = list.rows && list.rows->active() ? list.rows->recordCount() : 0;
    if (rows == 0 && !list.emptyText.isEmpty()) {
        message(form::MsgKind::Info, list.emptyText);
        return {};
    }
    QWidget* below = dialogParent();
    ArrowWhileModal arrow(*this, below);
    PickDialog dialog(list, below);
    dialog.exec();
    return dialog.result();
}

QString QtBackend::chooseFile(const form::FileChoice& choice) {
    QString folder = choice.folder.isEmpty() ? lastFolder_ : choice.folder;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    QWidget* below = dialogParent();
    ArrowWhileModal arrow(*this, below);
    QFileDialog dialog(below, choice.title);
    dialog.setObjectName(QStringLiteral("fileChoice"));
    // Qt's own dialog, the same on every desktop and in the user's language.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!choice.filters.isEmpty()) dialog.setNameFilters(choice.filters);
    dialog.setDirectory(folder);
    if (!choice.proposed.isEmpty()) dialog.selectFile(choice.proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().constFirst();
    lastFolder_ = QFileInfo(path).absolutePath();
    return path;
}

void QtBackend::letUserAct(form::Form&) {
    // The form is modal: only its own controls take the user's input meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void QtBackend::waitIndicator(bool on, int kind) {
    if (on && !waitOn_) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!on && waitOn_) QApplication::restoreOverrideCursor();
    waitOn_ = on;
    if (onStatus) onStatus(on ? waitText(kind) : QString());
}

void QtBackend::busyCursor(bool on) {
    if (on && !busyOn_) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!on && busyOn_) QApplication::restoreOverrideCursor();
    busyOn_ = on;
}

void QtBackend::serverCall(const form::ServerCall& call) { calls.push_back(call); }

}  // namespace ctb::qt
