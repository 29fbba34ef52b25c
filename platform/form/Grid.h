#pragma once
#include <functional>
#include <vector>
#include "CellCanvas.h"
#include "Control.h"
#include "EditMask.h"
#include "records/DataSource.h"

namespace ctb::form {

struct Column {
    QString field;
    QString title{};  // empty: the field's label
    bool readOnly = false;
    bool visible = true;
    bool ellipsis = false;  // edit button in the cell
    bool alignRight = false;
    bool titleAlignRight = false;
    QStringList pickList{};
    int width = 0;  // characters; 0: the field's display width
};

// A data grid over a data source: it shares the record set's cursor (moving the grid moves
// the record set, with its scroll events, and the reverse) and never copies the rows.
//
// The user-level operations below are what both backends call for the user's keys and
// clicks; each runs the grid's and the record set's events in the order a data grid does, and
// an abandon from any of them leaves grid and record set as they were.
class Grid : public Control, public RecordSetObserver {
public:
    Grid(Form* f, Control* parent, QString name, DataSource* source);
    ~Grid() override;

    DataSource* source() const { return source_; }
    RecordSet* recordSet() const;  // null while the source is disabled or has no record set

    // Columns in display order; removable and insertable at run time.
    std::vector<Column>& columns() { return columns_; }
    const std::vector<Column>& columns() const { return columns_; }
    void setColumns(std::vector<Column> cols);
    int columnIndex(QStringView field) const;  // -1 when the field has no column
    void removeColumn(int index);
    void insertColumn(int index, Column c);

    // Current column (the selected field); setting it runs column exit and enter.
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    QString selectedField() const;
    void setSelectedField(QStringView field);

    // Options.
    bool editing = true;        // cells can be typed into
    bool confirmDelete = true;  // Ctrl+Delete asks before deleting
    bool rowSelect = false;
    bool tabs = true;          // Tab moves between cells
    bool appendOnDown = true;  // Down on the last row appends

    // The cell editor.
    bool editorMode() const { return editorMode_; }
    const QString& editorText() const { return editorText_; }
    void openEditor();             // shows the current cell's edit text in the editor
    void closeEditor(bool write);  // write: stores the editor text into the field (set-text)

    // User-level operations.
    void userTypeCell(QStringView field, const QString& text);  // select column, type text
    // Down, Up, Tab, Insert, ...: false when the key-down handler swallowed the key.
    bool userKey(int key, Modifiers mods = {});
    void userChar(QChar ch);
    void userMove(int visibleIndex);  // a click on another row
    void userCellClick();
    void userDblClick();
    void userEditButton();

    // Display text of a visible cell; while the editor is open on the current cell, its text.
    QString cellText(int visibleIndex, int column);
    // Rows the grid shows: the visible rows and a pending insertion.
    int rowCount() const;
    int currentRow() const;  // visible index of the current row, -1 when none
    bool cellEditable() const;

    // The question Ctrl+Delete asks when confirmDelete is on (the framework's standard text).
    static QString& deleteQuestion();

    std::function<void(Grid&)> onColEnter, onColExit, onEditButtonClick;
    std::function<void(Grid&, const Column&)> onCellClick;
    // Custom drawing of a column's cells (the Qt backend calls it after the default drawing;
    // headless ignores it). Not called for the cell whose editor is open.
    std::function<void(Grid&, CellCanvas& canvas, const Column&, int row, const QString& text)> onDrawColumnCell;

    void recordSetChanged(RecordSet& rs, const RecordSetChange& change) override;

protected:
    void leaving() override;

private:
    void writeEditor();  // an exception from the set-text keeps the editor open
    RecordSet* activeSet() const;
    void beginEdit(RecordSet& rs);
    void settle(RecordSet& rs, int* target = nullptr);
    void moveRow(int delta, bool appendAtEnd);
    void moveTo(int visibleIndex);
    void nextCell(bool backwards);
    int visibleColumn(int from, int step) const;
    bool editorMasked(EditMask& mask) const;
    DataSource* source_;
    std::vector<Column> columns_;
    int selected_ = 0;
    bool editorMode_ = false;
    bool editorModified_ = false;
    bool editorSelectAll_ = false;
    bool writing_ = false;
    QString editorText_;
};

}  // namespace ctb::form
