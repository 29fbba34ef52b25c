/*
 * Plays the screen and the user in memory. Messages, questions and server calls become transcript
 * lines and also stay in lists that the scenario checks read until clearSeen() empties them.
 * Replies come from a hook or, for questions, first from the answer queue; with neither, the user
 * says no or cancels.
 */
#include "HeadlessBackend.h"

namespace ctb::headless {

using form::MsgKind;

const char* HeadlessBackend::kindText(MsgKind kind) {
    switch (kind) {
    case MsgKind::Error:
        return "error";
    case MsgKind::Info:
        return "info";
    case MsgKind::Warning:
        return "warning";
    case MsgKind::Confirmation:
        return "confirmation";
    }
    return "info";
}

// Queued answers and the transcript stay, so an answer queued before an action is still there when
// its question comes.
void HeadlessBackend::clearSeen() {
    messages.clear();
    questions.clear();
    calls.clear();
}

void HeadlessBackend::message(MsgKind kind, const QString& text) {
    messages.push_back({kind, text});
    // The two-argument arg() fills both places in one pass, so a %1 inside the text is printed as
    // it is.
    transcript_.line(QString("message %1 %2").arg(kindText(kind), Transcript::quoted(text)));
}

bool HeadlessBackend::question(const QString& text) {
    questions.append(text);
    bool yes = false;
    // A queued answer goes before the hook and serves one question: with one "yes" queued, the
    // second question goes to the hook.
    if (!answers_.empty()) {
        yes = answers_.front();
        answers_.pop_front();
    } else if (answerQuestion) {
        yes = answerQuestion(text);
    }
    transcript_.line(QString("question %1 -> %2").arg(Transcript::quoted(text), yes ? "yes" : "no"));
    return yes;
}

form::PickResult HeadlessBackend::pick(const form::PickList& list) {
    int rows = list.rows && list.rows->active() ? list.rows->recordCount() : 0;
    // A missing or inactive record set counts as 0 rows. With an emptyText the user gets that
    // message and pickHandler is not called; without one, the empty list still opens.
    if (rows == 0 && !list.emptyText.isEmpty()) {
        message(MsgKind::Info, list.emptyText);
        return {};
    }
    transcript_.line(QString("list open %1 (%2 rows)").arg(Transcript::quoted(list.title)).arg(rows));
    form::PickResult r = pickHandler ? pickHandler(list) : form::PickResult{};
    if (r.picked) {
        QStringList picked;
        // Rows are 0-based in the result and 1-based in the transcript: 0 and 2 print as "list
        // pick 1 3".
        for (int i : r.rows) picked << QString::number(i + 1);
        transcript_.line("list pick " + picked.join(' '));
    } else {
        transcript_.line("list cancel");
    }
    return r;
}

QString HeadlessBackend::chooseFile(const form::FileChoice& choice) {
    transcript_.line(QString("file %1 %2").arg(choice.save ? "save" : "open", Transcript::quoted(choice.title)));
    const QString path = fileHandler ? fileHandler(choice) : QString();
    transcript_.line(path.isEmpty() ? QStringLiteral("file cancel") : "file choose " + Transcript::quoted(path));
    return path;
}

void HeadlessBackend::runModal(form::Form& form) {
    if (modalLoop) modalLoop(form);
    if (!form.closed()) form.close();
}

void HeadlessBackend::formOpened(form::Form& form) { transcript_.line("window open " + form.className()); }

void HeadlessBackend::formClosed(form::Form& form) { transcript_.line("window close " + form.className()); }

void HeadlessBackend::focusChanged(form::Form&, form::Control* now) {
    if (now) transcript_.line("focus " + now->name());
}

void HeadlessBackend::pageChanged(form::PageControl& pc) {
    if (pc.activePage()) transcript_.line("page " + pc.activePage()->name());
}

void HeadlessBackend::waitIndicator(bool on, int) { transcript_.line(on ? "wait on" : "wait off"); }

void HeadlessBackend::serverCall(const form::ServerCall& call) {
    // Kept before the failure branch returns, so `expect call` finds failed calls too.
    calls.push_back(call);
    if (call.failed) {
        transcript_.line(QString("fail %1 %2").arg(call.method, Transcript::quoted(call.answer)));
        return;
    }
    QString line = "call " + call.method;
    if (!call.argsJson.empty()) line += ' ' + QString::fromStdString(call.argsJson);
    if (!call.answer.isEmpty()) line += " -> " + call.answer;
    transcript_.line(line);
}

}  // namespace ctb::headless
