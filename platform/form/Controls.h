#pragma once
#include <optional>
#include "Control.h"
#include "EditMask.h"
#include "records/DataSource.h"

namespace ctb::form {

class Button : public Control {
public:
    Button(Form* f, Control* parent, QString name);  // sbt...: no focus; btn...: focus
};

// Edits: the framework's masked edit keeps its mask; text() is what the mask saves
// (literals included or not, as the mask says), displayText() what the user sees.
class Edit : public Control {
public:
    Edit(Form* f, Control* parent, QString name, Kind kind = Kind::Edit);
    const QString& editMask() const { return mask_.source(); }
    void setEditMask(const QString& mask);
    const EditMask& mask() const { return mask_; }
    QString displayText() const;
    void setText(const QString& text) override;

    // Whole text selected (after the focus arrives): the next typed character replaces it.
    bool allSelected() const { return allSelected_; }
    void setAllSelected(bool on) { allSelected_ = on; }
    // The user's keys on the text: a character placed (by the mask, within maxLength) or the
    // one before the caret removed; false when nothing changed. Read-only edits take none.
    bool typeChar(QChar ch);
    bool backspace();
    bool deleteSelection();

protected:
    virtual bool accepts(QChar ch) const { return true; }

private:
    EditMask mask_;
    bool allSelected_ = false;
};

class DateEdit : public Edit {
public:
    DateEdit(Form* f, Control* parent, QString name);
    QDate date() const;            // invalid when the text is empty or not a date
    void setDate(const QDate& d);  // an invalid date empties the text
    void checkValidDate() const;   // shows the framework's message and abandons when invalid
    QString weekDay() const;       // the day named beside the edit; empty without a date
};

class NumberEdit : public Edit {
public:
    NumberEdit(Form* f, Control* parent, QString name, int decimals = 2);
    double number() const;  // 0 when empty
    void setNumber(double value);
    int decimals() const { return decimals_; }
    // What the user sees: the typed text while focused or empty, else the number in its
    // decimals with a decimal comma.
    QString shownText() const;

protected:
    bool accepts(QChar ch) const override;

private:
    int decimals_;
};

class TabSheet;

class PageControl : public Control {
public:
    PageControl(Form* f, Control* parent, QString name);
    TabSheet* activePage() const { return active_; }
    // As the code does it: no change event.
    void setActivePage(TabSheet* page);
    std::vector<TabSheet*> pages() const;
    std::function<void(PageControl&, bool& allow)> onChanging;

private:
    friend class TabSheet;
    TabSheet* active_ = nullptr;
};

class TabSheet : public Control {
public:
    TabSheet(Form* f, PageControl* parent, QString name, QString caption);
    PageControl* pageControl() const;
};

class MenuItem : public Control {
public:
    MenuItem(Form* f, Control* parent, QString name, QString caption, QString shortcut = {});
    const QString& shortcut() const { return shortcut_; }  // "Ctrl+N"
    bool separator() const { return caption() == "-"; }

private:
    QString shortcut_;
};

class RadioGroup : public Control {
public:
    RadioGroup(Form* f, Control* parent, QString name, QString caption, QStringList items);
    const QStringList& items() const { return items_; }
    void setItems(QStringList items);
    int itemIndex() const { return index_; }
    void setItemIndex(int i);  // a change runs the click event
    int columns = 1;

private:
    QStringList items_;
    int index_ = -1;
};

// A radio button unchecks the other radio buttons of its container when it is checked.
class RadioButton : public Control {
public:
    RadioButton(Form* f, Control* parent, QString name, QString caption);
    void setChecked(bool on) override;
};

// Checking a check box, by code or by the user, runs its click event.
class CheckBox : public Control {
public:
    CheckBox(Form* f, Control* parent, QString name, QString caption);
    void setChecked(bool on) override;
};

// Shows one field of the current row of a data source (read-only).
class DbText : public Control, public RecordSetObserver {
public:
    DbText(Form* f, Control* parent, QString name, DataSource* source, QString field);
    ~DbText() override;
    void recordSetChanged(RecordSet& rs, const RecordSetChange& change) override;
    DataSource* source() const { return source_; }

private:
    void refresh();
    DataSource* source_;
    QString field_;
};

// The framework's navigator: first, prior, next, last over its data source.
class Navigator : public Control {
public:
    Navigator(Form* f, Control* parent, QString name, DataSource* source);
    DataSource* source() const { return source_; }
    enum class Btn { First, Prior, Next, Last };
    // The user pressed a button: the move, then the click event.
    std::function<void(Navigator&, Btn)> onNavClick;
    void press(Btn b);

private:
    DataSource* source_;
};

// How far a long operation has come: a position between 0 and a maximum.
class ProgressBar : public Control {
public:
    ProgressBar(Form* f, Control* parent, QString name);
    int maximum() const { return maximum_; }
    int position() const { return position_; }
    void setMaximum(int m);
    void setPosition(int p);  // kept between 0 and the maximum

private:
    int maximum_ = 100, position_ = 0;
};

class Animation : public Control {
public:
    Animation(Form* f, Control* parent, QString name);
    bool active = false;
};

}  // namespace ctb::form
