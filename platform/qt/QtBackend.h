#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include "platform/form/Application.h"

class QEventLoop;

namespace ctb::qt {

class FormView;
class ReportViewer;

// The form model on screen: each open form becomes a FormView (one widget per control, named
// after it) inside a frame: a child window of the shell, a top-level window, or a modal
// dialog. Messages, questions and pick lists are modal dialogs; modal forms run a nested event
// loop, so the handler that opened one continues after it closes.
class QtBackend : public form::Backend {
public:
    QtBackend();
    ~QtBackend() override;

    // Where a non-modal form goes: the shell puts the view into its MDI area and returns the
    // sub-window. Without it the form is a window of its own.
    std::function<QWidget*(QWidget* view, form::Form& form)> hostChild;
    // The wait indicator's text ("Carregando..."), empty when it goes off.
    std::function<void(const QString& text)> onStatus;
    // The forms' status-bar lines (Backend::statusText), for the shell to show.
    std::function<void(const QString& place, const QString& text)> onStatusText;

    // What the user was shown, oldest first; tests and the shell's log read it.
    struct Seen {
        bool question = false;
        form::MsgKind kind = form::MsgKind::Info;
        QString text;
        bool yes = false;  // a question's answer
    };
    std::vector<Seen> seen;
    std::vector<form::ServerCall> calls;

    // The reports' preview, print and save dialogs: installed as the report viewer while this
    // backend lives.
    ReportViewer& reportViewer() const { return *reportViewer_; }

    FormView* viewOf(const form::Form& form) const;
    QWidget* frameOf(const form::Form& form) const;
    QWidget* widgetOf(const form::Control& c) const;  // null when its form is not on screen
    // The user brought the form's window to the front (an MDI activation).
    void userActivated(form::Form& form);

    // While the model's state is copied onto the widgets, their signals are not user input.
    bool syncing() const { return syncDepth_ > 0; }
    class Syncing {
    public:
        explicit Syncing(QtBackend& b) : b_(b) { ++b_.syncDepth_; }
        ~Syncing() { --b_.syncDepth_; }
        Syncing(const Syncing&) = delete;
        Syncing& operator=(const Syncing&) = delete;

    private:
        QtBackend& b_;
    };

    // The window dialogs and messages are shown over.
    QWidget* dialogParent() const;
    // After a modal window closed: the model's active form (else `below`) becomes the active
    // window before the code goes on, with the real focus on the model's focused control.
    void giveBackActivation(QWidget* below);

    void message(form::MsgKind kind, const QString& text) override;
    bool question(const QString& text) override;
    form::PickResult pick(const form::PickList& list) override;
    QString chooseFile(const form::FileChoice& choice) override;
    void letUserAct(form::Form& form) override;
    void runModal(form::Form& form) override;
    void formOpened(form::Form& form) override;
    void formRaised(form::Form& form) override;
    void formClosed(form::Form& form) override;
    void formDestroyed(form::Form& form) override;
    void controlChanged(form::Control& c) override;
    void focusChanged(form::Form& form, form::Control* now) override;
    void pageChanged(form::PageControl& pc) override;
    void waitIndicator(bool on, int kind) override;
    void busyCursor(bool on) override;
    void repaint(form::Form& form) override;
    void serverCall(const form::ServerCall& call) override;
    void statusText(form::Form&, const QString& place, const QString& text) override {
        if (onStatusText) onStatusText(place, text);
    }

    // Called by the frames: the title bar's close button.
    void userClose(form::Form& form);

private:
    struct Entry {
        FormView* view = nullptr;
        QPointer<QWidget> frame;
        bool closing = false;
    };
    void drop(const form::Form& form);
    void showFrame(form::Form& form, Entry& e);
    std::map<const form::Form*, Entry> forms_;
    std::map<const form::Form*, QEventLoop*> loops_;
    std::unique_ptr<ReportViewer> reportViewer_;
    int syncDepth_ = 0;
    QString lastFolder_;  // of the last file chosen
    bool waitOn_ = false;
    bool busyOn_ = false;
};

}  // namespace ctb::qt
