#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace ctb::form {

class Form;

enum class Kind {
    Form,
    Button,        // sbt, btn: toolbar buttons take no focus, ordinary buttons do
    SearchButton,  // TBtnPesquisa: opens a pick list, writes the pick into its associate
    Edit,          // edt
    MaskEdit,      // med: the framework's edit masks
    DateEdit,      // dep
    NumberEdit,    // numbers with fixed decimals
    Memo,          // mem
    Label,         // lbl
    DbText,        // dbt: shows one field of a data source
    Panel,         // pan, containers
    GroupBox,      // grb
    ScrollBox,
    PageControl,  // pgc
    TabSheet,     // tsh
    Grid,         // dbg
    Navigator,    // dbn
    Menu,         // mnuOperacao, pmnNavegar: holds menu items
    MenuItem,     // mnu
    RadioGroup,   // rdg, rgp
    RadioButton,  // rbt
    CheckBox,     // chb
    Splitter,
    Animation,
    ProgressBar,  // pbr
};

const char* kindName(Kind k);

// Windows virtual-key codes, as the handlers compare them (109 and 189 are the minus keys).
namespace key {
constexpr int Backspace = 8, Tab = 9, Enter = 13, Shift = 16, Ctrl = 17, Escape = 27, Space = 32, PageUp = 33,
              PageDown = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46,
              F1 = 112, F2 = 113, NumpadMinus = 109, Minus = 189;
}

// How a backend that draws lays a container's children out and sizes a control. Auto: a
// container holding only simple controls is a bar (horizontal), any other a column.
struct LayoutHint {
    enum class Flow { Auto, Vertical, Horizontal };
    Flow flow = Flow::Auto;
    // Where a child sits in a column: bars at the top in creation order, then the filling
    // parts, then the bottom bars. Auto: filling when it holds a grid, pages or a memo.
    // Float: outside the order, over the middle of its container and above its other children
    // while it is visible (a progress panel shown while an operation runs).
    enum class Dock { Auto, Top, Fill, Bottom, Float };
    Dock dock = Dock::Auto;
    int widthChars = 0;  // a control's width in characters; 0: from its mask or length
    int stretch = -1;    // share of the spare room in its container; -1: by kind
};

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// A named control of a form with the properties the module reads and sets and the events it
// handles. Effective enabled and visible states include every container above the control
// (a control on a page that is not active is not showing).
class Control {
public:
    Control(Form* form, Control* parent, Kind kind, QString name);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const QString& name() const { return name_; }
    Kind kind() const { return kind_; }
    Form* form() const { return form_; }
    Control* parent() const { return parent_; }
    const std::vector<Control*>& children() const { return children_; }
    bool contains(const Control* other) const;  // other is this or below it

    bool enabled() const { return enabled_; }
    virtual void setEnabled(bool on);
    bool visible() const { return visible_; }
    virtual void setVisible(bool on);
    bool isEnabled() const;  // this and every container above it enabled
    bool isShowing() const;  // this and every container above it visible, pages active
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool on);

    const QString& text() const { return text_; }
    // Sets the text as the code does (no key events); the change event runs when it changed.
    virtual void setText(const QString& text);
    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption);
    const QString& hint() const { return hint_; }
    void setHint(const QString& hint) { hint_ = hint; }
    bool checked() const { return checked_; }
    virtual void setChecked(bool on);

    bool tabStop() const { return tabStop_; }
    void setTabStop(bool on) { tabStop_ = on; }
    bool takesFocus() const { return takesFocus_; }  // a toolbar button takes none
    void setTakesFocus(bool on) { takesFocus_ = on; }
    // A dialog's button: Tab reaches it and Enter or Space presses it, but a click leaves the
    // focus where it is, so that a click runs no exit, as on a toolbar button.
    bool keyboardFocusOnly() const { return keyboardFocusOnly_; }
    void setKeyboardFocusOnly(bool on) {
        keyboardFocusOnly_ = on;
        if (on) tabStop_ = true;
    }
    int maxLength() const { return maxLength_; }
    void setMaxLength(int n) { maxLength_ = n; }
    bool bold() const { return bold_; }
    void setBold(bool on) { bold_ = on; }
    bool infoColor() const { return infoColor_; }  // the information background
    void setInfoColor(bool on) { infoColor_ = on; }
    LayoutHint layout;  // read by the Qt backend when the window is first shown

    bool focused() const;
    // Moves the focus here as the code does (exit of the focused control, then enter); a
    // control that cannot take focus (disabled, hidden) raises nothing and keeps it where it is.
    void setFocus();
    bool canFocus() const;

    // Events. A key-down handler swallows the key by setting it to 0, a key-press handler the
    // character by setting it to QChar().
    std::function<void(Control&)> onEnter, onExit, onChange, onClick, onDblClick;
    std::function<void(Control&, int& key, Modifiers mods)> onKeyDown;
    std::function<void(Control&, QChar& ch)> onKeyPress;

    // The backend that shows this control is told of every property change.
    void changed();

protected:
    friend class Form;
    // Runs before the exit handler when the focus leaves this control; an exception keeps the
    // focus here (a grid writes its cell editor or drops an untouched new row).
    virtual void leaving() {}
    Form* form_;
    Control* parent_;
    Kind kind_;
    QString name_;
    std::vector<Control*> children_;
    bool enabled_ = true, visible_ = true, readOnly_ = false, checked_ = false;
    bool tabStop_ = true, takesFocus_ = true, keyboardFocusOnly_ = false, bold_ = false, infoColor_ = false;
    int maxLength_ = 0;
    QString text_, caption_, hint_;
};

}  // namespace ctb::form
