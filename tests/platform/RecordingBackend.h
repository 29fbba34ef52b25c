#pragma once
#include <deque>
#include <gtest/gtest.h>
#include <vector>
#include "platform/form/Application.h"

namespace ctb::test {

// Stands in for the screen: records what the user would see, and answers questions and pick
// lists from queues filled by the test (an empty queue answers No / no pick).
class RecordingBackend : public form::Backend {
public:
    struct Shown {
        form::MsgKind kind;
        QString text;
    };
    std::vector<Shown> messages;
    std::vector<QString> questions;
    std::vector<form::PickList> lists;
    std::vector<std::pair<bool, int>> waits;
    std::deque<bool> answers;
    std::deque<form::PickResult> picks;

    QString lastMessage() const { return messages.empty() ? QString() : messages.back().text; }

    void message(form::MsgKind kind, const QString& text) override { messages.push_back({kind, text}); }
    bool question(const QString& text) override {
        questions.push_back(text);
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    form::PickResult pick(const form::PickList& list) override {
        lists.push_back(list);
        if (picks.empty()) return {};
        form::PickResult r = picks.front();
        picks.pop_front();
        return r;
    }
    void runModal(form::Form&) override {}
    void formOpened(form::Form&) override {}
    void formClosed(form::Form&) override {}
    void controlChanged(form::Control&) override {}
    void focusChanged(form::Form&, form::Control*) override {}
    void pageChanged(form::PageControl&) override {}
    void waitIndicator(bool on, int kind) override { waits.push_back({on, kind}); }
    void busyCursor(bool) override {}
    void repaint(form::Form&) override {}
    void serverCall(const form::ServerCall&) override {}
};

// Installs a fresh recording backend for each test.
class WithBackend : public ::testing::Test {
protected:
    void SetUp() override { form::app().setBackend(&screen); }
    void TearDown() override { form::app().setBackend(nullptr); }
    RecordingBackend screen;
};

inline form::PickResult picked(std::vector<int> rows) {
    form::PickResult r;
    r.picked = true;
    r.rows = std::move(rows);
    return r;
}

}  // namespace ctb::test
