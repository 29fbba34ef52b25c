#pragma once
#include <deque>
#include <functional>
#include <vector>
#include "Transcript.h"
#include "platform/form/Application.h"

namespace ctb::headless {

// The user interface kept in memory: every effect the user would see becomes a transcript
// line, and what was seen since the last action is kept for the checks. Whoever plays the
// user (the scenario runner, or a test) drives the nested loops through the hooks below.
class HeadlessBackend : public form::Backend {
public:
    explicit HeadlessBackend(Transcript& transcript) : transcript_(transcript) {}

    // Runs the user's side while a modal form is open; must return once form.closed().
    // Without one, a modal form is closed at once (as cancelled).
    std::function<void(form::Form&)> modalLoop;
    // The user's answer to a question; without one, answers queued by queueAnswer are used,
    // then "no".
    std::function<bool(const QString& question)> answerQuestion;
    // The user's choice in a search list; without one, the list is cancelled.
    std::function<form::PickResult(const form::PickList&)> pickHandler;
    // The user's file in a file dialog (empty: cancelled); without one, the dialog is cancelled.
    std::function<QString(const form::FileChoice&)> fileHandler;
    // The user's side between two steps of a modal form's work; without one, nothing.
    std::function<void(form::Form&)> betweenSteps;
    void queueAnswer(bool yes) { answers_.push_back(yes); }
    bool hasQueuedAnswer() const { return !answers_.empty(); }

    struct Message {
        form::MsgKind kind;
        QString text;
    };
    // Seen since the last clearSeen(): the checks look here.
    std::vector<Message> messages;
    QStringList questions;
    std::vector<form::ServerCall> calls;
    void clearSeen();

    void message(form::MsgKind kind, const QString& text) override;
    bool question(const QString& text) override;
    form::PickResult pick(const form::PickList& list) override;
    QString chooseFile(const form::FileChoice& choice) override;
    void letUserAct(form::Form& form) override {
        if (betweenSteps) betweenSteps(form);
    }
    void runModal(form::Form& form) override;
    void formOpened(form::Form& form) override;
    void formClosed(form::Form& form) override;
    void controlChanged(form::Control&) override {}
    void focusChanged(form::Form& form, form::Control* now) override;
    void pageChanged(form::PageControl& pc) override;
    void waitIndicator(bool on, int kind) override;
    void busyCursor(bool) override {}
    void repaint(form::Form&) override {}
    void serverCall(const form::ServerCall& call) override;

    Transcript& transcript() { return transcript_; }
    static const char* kindText(form::MsgKind kind);

private:
    Transcript& transcript_;
    std::deque<bool> answers_;
};

}  // namespace ctb::headless
