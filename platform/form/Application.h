#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "Form.h"

namespace ctb::form {

enum class MsgKind { Error, Info, Warning, Confirmation };

// A modal pick list: the search lists of the framework. Rows are the visible rows of a
// record set; columns name its fields (hidden fields are not shown).
struct PickList {
    QString title;
    QString emptyText;  // shown instead of the list when there are no rows
    RecordSet* rows = nullptr;
    std::vector<Column> columns;
    bool multiple = false;  // PesquisaLista: several rows picked
    bool tree = false;      // PesqArv: accounts as a tree by level
    QString codeField, nameField, levelField;
    QString current;  // PesqArv: code to start on
};

// A file dialog: a file to read (the first that exists is asked for) or a name to save under.
struct FileChoice {
    QString title;
    QStringList filters;  // "Arquivos CSV (*.csv)", the first chosen
    bool save = false;
    QString proposed;  // a save's file name
    QString folder;    // where it opens; empty: the user's documents folder
};

struct PickResult {
    bool picked = false;
    std::vector<int> rows;  // visible indices of the picked rows, in list order
};

// One call of the server as the transcript shows it.
struct ServerCall {
    QString method;
    std::string argsJson;  // the params array as sent
    QString answer;        // short form: "12 rows", "ok", "\"Capa_Bloq\""
    bool failed = false;   // answer then holds the server's message
};

// What the windows make the user see, carried out by a backend: Qt widgets on screen, or the
// headless runner that prints a transcript. Modal windows, questions and pick lists are nested
// loops: they return only when the user has answered.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void message(MsgKind kind, const QString& text) = 0;
    virtual bool question(const QString& text) = 0;  // true for Yes
    virtual PickResult pick(const PickList& list) = 0;
    // The path the user chose; empty when cancelled (a backend without one cancels).
    virtual QString chooseFile(const FileChoice&) { return {}; }
    // Between two steps of a modal form's work (Form::showModal with work): the user's input
    // so far is handled, so that a Cancel pressed meanwhile closes the form.
    virtual void letUserAct(Form&) {}
    virtual void runModal(Form& form) = 0;  // returns once form.closed()
    virtual void formOpened(Form& form) = 0;
    virtual void formClosed(Form& form) = 0;
    // A form already open was shown again: brought to the front.
    virtual void formRaised(Form&) {}
    // The form's controls are about to be destroyed: nothing of it may be touched after this.
    virtual void formDestroyed(Form&) {}
    virtual void controlChanged(Control& c) = 0;  // any property of c changed
    virtual void focusChanged(Form& form, Control* now) = 0;
    virtual void pageChanged(PageControl& pc) = 0;
    virtual void waitIndicator(bool on, int kind) = 0;
    virtual void busyCursor(bool on) = 0;
    virtual void repaint(Form& form) = 0;
    virtual void serverCall(const ServerCall& call) = 0;
    // A line for the shell's status bar, in one of its places ("mensagem": what the last step
    // did; "filtro": what the list shows); empty clears it. Nothing asks or waits for it.
    virtual void statusText(Form&, const QString& /*place*/, const QString& /*text*/) {}
};

// The shell's single user-interface thread: open forms, the modal stack, the screens the
// module offers, and the one place that catches the abandon exception.
class Application {
public:
    static Application& instance();

    void setBackend(Backend* b);
    Backend& backend() const;  // throws std::logic_error when none is set
    bool hasBackend() const { return backend_ != nullptr; }

    // Screens by code ("CTB12100" → IniProc, "CTB12160" → the FCONT tool).
    void registerScreen(const QString& code, std::function<void()> open);
    bool hasScreen(const QString& code) const;
    void openScreen(const QString& code);

    // Forms, newest last; the topmost modal form is where a user's action lands first.
    const std::vector<Form*>& forms() const { return forms_; }
    Form* activeForm() const;
    Form* topModal() const;
    Form* findForm(const QString& className) const;

    // Runs a user's action (a click, a key, a typed text) as the event loop does: an abandon
    // ends it silently (its message was shown), any other failure is shown as an error.
    // Returns false when the action ended by either.
    bool userAction(const std::function<void()>& action);

    // Called by Form.
    void formOpened(Form* f);
    void formClosed(Form* f);
    void formDestroyed(Form* f);
    void setActive(Form* f);

private:
    Application() = default;
    Backend* backend_ = nullptr;
    std::map<QString, std::function<void()>> screens_;
    std::vector<Form*> forms_;
    Form* active_ = nullptr;
};

inline Application& app() { return Application::instance(); }

}  // namespace ctb::form
