#pragma once
#include <QHash>
#include <functional>
#include <memory>
#include <vector>
#include "Control.h"
#include "Controls.h"
#include "Grid.h"

namespace ctb::form {

enum class CloseAction { None, Hide, Free };

// A window: it owns its named controls, keeps the tab order and the focus, and runs the
// enter/exit events of controls and of the containers around them when the focus moves.
//
// Focus moves from A to B: exit of A, then of each container of A that does not hold B
// (innermost first), then enter of each container of B that does not hold A (outermost first),
// then of B. An exception from an exit handler keeps the focus where the handler left it
// (normally A) and passes on. A handler that moves the focus itself supersedes the move under
// way: the focus ends where the handler put it.
class Form : public Control {
public:
    explicit Form(QString className, QString caption = {});
    ~Form() override;

    const QString& className() const { return name(); }

    // Building: controls are created by the form and live as long as it does.
    template <class T, class... Args>
    T* add(Control* parent, Args&&... args) {
        auto c = std::make_unique<T>(this, parent ? parent : this, std::forward<Args>(args)...);
        T* raw = c.get();
        adopt(std::move(c));
        return raw;
    }
    // Page sheets are created inside their page control.
    TabSheet* addPage(PageControl* pc, QString name, QString caption);

    Control* find(QStringView name) const;  // null when the form has no such control
    // Record sets the window owns, by component name, for look-ups by the scenario runner.
    void addRecordSet(RecordSet* rs, QString name = {});
    RecordSet* findRecordSet(QStringView name) const;
    // Destroys the controls now: a window whose data sources are its own members calls it
    // in its destructor, so that no grid outlives the source it observes.
    void destroyControls();
    template <class T>
    T* findAs(QStringView name) const {
        return dynamic_cast<T*>(find(name));
    }
    const std::vector<Control*>& allControls() const { return order_; }  // creation order

    // Tab order: creation order unless set.
    void setTabOrder(std::vector<Control*> order);
    Control* nextInTabOrder(Control* from, bool backwards = false) const;

    Control* focusedControl() const { return focused_; }
    // While a focus move runs the exit handlers, the control it is heading for; else null.
    // (An exit handler sees the focused control still on the one being left.)
    Control* focusTarget() const { return target_; }
    void focus(Control* target);             // as Control::setFocus
    void focusNext(bool backwards = false);  // the user's Tab
    // Focuses the grid showing the field of a record set and selects its column (the
    // Field.FocusControl of the windows); nothing when no grid of the form shows it.
    void focusField(const FieldRef& field);

    // The control that takes the focus when the form is shown and none has it.
    Control* activeControl = nullptr;
    // Enter presses the default button, Escape the cancel button, when the focused control
    // leaves the key alone.
    Control* defaultButton = nullptr;
    Control* cancelButton = nullptr;

    // Life.
    std::function<void(Form&)> onCreate, onActivate, onShow;
    std::function<void(Form&, CloseAction&)> onClose;
    bool shown() const { return shown_; }
    bool modal() const { return modal_; }
    void show();       // as a child window of the shell; brings it to the front
    void showModal();  // nested loop until the form closes
    // As showModal, with work done a step at a time while the form is up: the user may act
    // between two steps, and the work ends when a step returns false, fails (its message is
    // shown) or the form was closed (the user's Cancel). The form stays up after its work
    // until it is closed.
    void showModal(const std::function<bool()>& work);
    // The user's or the code's close: the close event decides hide or free (default free for
    // child windows, hide for modal dialogs).
    void close();
    bool closed() const { return closed_; }
    int modalResult = 0;

    // Keyboard shortcuts of menu items ("Ctrl+N") are looked up here when a key is not
    // swallowed by the focused control.
    MenuItem* menuItemForShortcut(int key, Modifiers mods) const;

    // Effects of this form as the user sees them.
    void repaint();

    // The user's focus move (a click, Tab): as focus(), but the caller may see whether the
    // focus arrived.
    bool userFocus(Control* target);

private:
    friend class Control;
    void adopt(std::unique_ptr<Control> c);
    void focusInitial();
    QHash<QString, RecordSet*> recordSets_;
    std::vector<std::unique_ptr<Control>> owned_;
    std::vector<Control*> order_;
    std::vector<Control*> tabOrder_;
    QHash<QString, Control*> byName_;  // lower-case names
    Control* focused_ = nullptr;
    Control* exitPoint_ = nullptr;  // the container whose exit is running
    Control* target_ = nullptr;     // where the move under way is heading
    int focusGeneration_ = 0;
    bool shown_ = false, modal_ = false, closed_ = false;
};

}  // namespace ctb::form
