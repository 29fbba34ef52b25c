/*
 * Turns keys, typed characters and clicks into column changes, cursor moves and edits on the
 * record set behind a data source. Typed text gathers in a one-cell editor buffer and reaches the
 * field only through writeEditor; the row itself is saved later, when settle posts it before a
 * move. Moves therefore keep one order: close the editor with write, settle the pending row, then
 * move the cursor, and an exception from an early step stops the later ones. Changes in the record
 * set come back through recordSetChanged, which writes or drops the buffer so that it does not
 * outlive its row.
 */
#include "Grid.h"
#include "records/MessageTables.h"
#include "Application.h"
#include "Form.h"
#include "Keys.h"

namespace ctb::form {

using State = RecordSet::State;

// The source may be null, and the grid then shows no rows. Otherwise the grid registers as
// observer here and unregisters in its destructor, so the source has to outlive the grid.
Grid::Grid(Form* f, Control* parent, QString name, DataSource* source)
    : Control(f, parent, Kind::Grid, name), source_(source) {
    if (source_) source_->addObserver(this);
}

Grid::~Grid() {
    if (source_) source_->removeObserver(this);
}

// The text is fetched on the first call and then shared: assigning through the returned reference
// changes the question for all grids.
QString& Grid::deleteQuestion() {
    static QString text = msgMensagensPadroes().msg(u"GridExcl");
    return text;
}

RecordSet* Grid::recordSet() const {
    // A disabled source counts as no record set at all, so the grid shows no rows and takes no
    // edits.
    if (!source_ || !source_->enabled()) return nullptr;
    return source_->dataSet();
}

// The methods ask for the set afresh instead of keeping a pointer, because event handlers may
// close it or change the source between two operations.
RecordSet* Grid::activeSet() const {
    RecordSet* rs = recordSet();
    return rs && rs->active() ? rs : nullptr;
}

// Columns -------------------------------------------------------------------------------------

void Grid::setColumns(std::vector<Column> cols) {
    editorMode_ = false;
    columns_ = std::move(cols);
    // Keeps the selected position where it can: with column 4 selected and 3 new columns it
    // becomes 2. A hidden column there gives way to the first visible one, or to 0 when none is
    // visible.
    selected_ = columns_.empty() ? 0 : std::min<int>(selected_, int(columns_.size()) - 1);
    if (!columns_.empty() && !columns_[selected_].visible) selected_ = std::max(0, visibleColumn(-1, 1));
    changed();
}

// Ignores case; when two columns show the same field, the first one is found.
int Grid::columnIndex(QStringView field) const {
    for (int i = 0; i < int(columns_.size()); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void Grid::removeColumn(int index) {
    if (index < 0 || index >= int(columns_.size())) return;
    if (index == selected_) editorMode_ = false;
    columns_.erase(columns_.begin() + index);
    // Keeps the same column selected when one before it goes: with 2 selected, removing 0 gives 1.
    // Removing the selected last column selects its left neighbour, and an emptied grid ends at 0.
    if (selected_ > index || selected_ >= int(columns_.size())) selected_ = std::max(0, selected_ - 1);
    changed();
}

void Grid::insertColumn(int index, Column c) {
    index = std::clamp(index, 0, int(columns_.size()));
    columns_.insert(columns_.begin() + index, std::move(c));
    // The selection follows its column: with 1 selected, an insert at 0 makes it 2. The size test
    // leaves the selection at 0 when the first column enters an empty grid.
    if (!columns_.empty() && selected_ >= index && columns_.size() > 1) ++selected_;
    changed();
}

QString Grid::selectedField() const {
    return selected_ >= 0 && selected_ < int(columns_.size()) ? columns_[selected_].field : QString();
}

// The column changes after the editor is written; a refused column exit keeps the column.
void Grid::setSelectedIndex(int index) {
    if (index < 0 || index >= int(columns_.size()) || index == selected_) return;
    closeEditor(true);
    if (onColExit) onColExit(*this);
    selected_ = index;
    changed();
    if (onColEnter) onColEnter(*this);
}

void Grid::setSelectedField(QStringView field) {
    int i = columnIndex(field);
    if (i >= 0) setSelectedIndex(i);
}

// The search starts beside from, not on it, so -1 with step 1 finds the first visible column and
// the column count with step -1 the last. Returns -1 when there is none.
int Grid::visibleColumn(int from, int step) const {
    for (int i = from + step; i >= 0 && i < int(columns_.size()); i += step)
        if (columns_[i].visible) return i;
    return -1;
}

// Rows ----------------------------------------------------------------------------------------

int Grid::rowCount() const {
    RecordSet* rs = activeSet();
    if (!rs) return 0;
    // recordCount leaves out the pending insertion: 5 records and a new row give 6 rows, with
    // indexes 0 to 5.
    return rs->recordCount() + (rs->state() == State::Insert ? 1 : 0);
}

int Grid::currentRow() const {
    RecordSet* rs = activeSet();
    return rs ? rs->currentIndex() : -1;
}

QString Grid::cellText(int visibleIndex, int column) {
    RecordSet* rs = activeSet();
    if (!rs || column < 0 || column >= int(columns_.size())) return {};
    // The buffer may not have reached the field yet, so the open cell is shown from it.
    if (editorMode_ && column == selected_ && visibleIndex == rs->currentIndex()) return editorText_;
    int f = rs->fieldIndex(columns_[column].field);
    if (f < 0 || visibleIndex < 0 || visibleIndex >= rowCount()) return {};
    return rs->displayTextAt(visibleIndex, f);
}

bool Grid::cellEditable() const {
    RecordSet* rs = activeSet();
    if (!rs || !editing || readOnly() || selected_ < 0 || selected_ >= int(columns_.size())) return false;
    const Column& col = columns_[selected_];
    int f = rs->fieldIndex(col.field);
    if (col.readOnly || f < 0) return false;
    return !rs->fieldDef(f).readOnly;
}

// A browsing record set goes into edit (an empty one into insert) before a cell takes a key;
// its before-edit may refuse.
void Grid::beginEdit(RecordSet& rs) {
    if (rs.editing()) return;
    if (rs.isEmpty()) rs.insert();
    else rs.edit();
}

// Leaves the pending row before a move, as a data grid does: written and saved when changed,
// dropped when not. An untouched insertion disappears, so a target row after it moves up.
void Grid::settle(RecordSet& rs, int* target) {
    if (!rs.editing()) return;
    if (rs.modified()) {
        // If the save throws, the caller's move does not happen and the row stays pending.
        rs.post();
        return;
    }
    bool inserting = rs.state() == State::Insert;
    int pos = rs.currentIndex();
    rs.cancel();
    // With an insertion at 2 and a target of 5, dropping the new row shifts the wanted row to 4. A
    // target before the insertion keeps its index.
    if (inserting && target && *target > pos) --*target;
}

void Grid::moveRow(int delta, bool appendAtEnd) {
    RecordSet* rs = activeSet();
    if (!rs) return;
    closeEditor(true);
    if (rs->state() == State::Insert && !rs->modified() && delta > 0 && rs->currentIndex() >= rs->recordCount())
        return;  // Down on an untouched new last row stays on it
    settle(*rs);
    bool atLast = rs->recordCount() == 0 || rs->currentIndex() >= rs->recordCount() - 1;
    if (delta > 0 && atLast) {
        // Plain Down and a forward Tab out of the last visible column ask for the append; PageDown
        // does not, and stops at the last row.
        if (appendAtEnd && appendOnDown && editing && !readOnly()) rs->append();
        return;
    }
    // Clamps to the existing rows: on row 7 of 10, a delta of 10 gives 17, cut to 9, so the cursor
    // moves by 2.
    int target = std::clamp(rs->currentIndex() + delta, 0, std::max(0, rs->recordCount() - 1));
    if (target != rs->currentIndex()) rs->moveBy(target - rs->currentIndex());
}

void Grid::moveTo(int visibleIndex) {
    RecordSet* rs = activeSet();
    if (!rs || visibleIndex < 0 || visibleIndex >= rowCount()) return;
    // A click on the current row must not settle it, or a pending edit would be saved or dropped
    // without any move.
    if (visibleIndex == rs->currentIndex()) return;
    closeEditor(true);
    int target = visibleIndex;
    settle(*rs, &target);
    // Settling can leave fewer rows than the check above counted, so the target is held to the
    // last one.
    if (target >= rs->recordCount()) target = rs->recordCount() - 1;
    if (target >= 0 && target != rs->currentIndex()) rs->moveBy(target - rs->currentIndex());
}

void Grid::nextCell(bool backwards) {
    int next = visibleColumn(selected_, backwards ? -1 : 1);
    if (next >= 0) {
        setSelectedIndex(next);
        return;
    }
    RecordSet* rs = activeSet();
    int before = rs ? rs->currentIndex() : -1;
    State stateBefore = rs ? rs->state() : State::Inactive;
    moveRow(backwards ? -1 : 1, !backwards);
    // The column wraps only if the row or the state changed. Tab in the last cell of an untouched
    // new last row changes neither, so the selection stays there.
    bool moved = rs && (rs->currentIndex() != before || rs->state() != stateBefore);
    if (moved) {
        int edge = backwards ? visibleColumn(int(columns_.size()), -1) : visibleColumn(-1, 1);
        if (edge >= 0) setSelectedIndex(edge);
    }
}

// The editor ----------------------------------------------------------------------------------

bool Grid::editorMasked(EditMask& mask) const {
    RecordSet* rs = activeSet();
    if (!rs || selected_ < 0 || selected_ >= int(columns_.size())) return false;
    int f = rs->fieldIndex(columns_[selected_].field);
    if (f < 0) return false;
    QString m = rs->field(f).editMask();
    if (m.isEmpty()) return false;
    mask = EditMask(m);
    return true;
}

void Grid::openEditor() {
    RecordSet* rs = activeSet();
    if (!rs || editorMode_ || selected_ < 0 || selected_ >= int(columns_.size())) return;
    int f = rs->fieldIndex(columns_[selected_].field);
    if (f < 0) return;
    editorText_ = rs->isEmpty() ? QString() : rs->field(f).editText();
    EditMask mask;
    if (editorMasked(mask)) editorText_ = mask.applyTyped(editorText_);
    editorMode_ = true;
    // An editor opened and closed without typing writes nothing, so merely looking at a cell does
    // not modify the row.
    editorModified_ = false;
    // Marks the whole text as selected: the first typed character replaces it instead of being
    // added.
    editorSelectAll_ = true;
    changed();
}

void Grid::closeEditor(bool write) {
    if (!editorMode_) return;
    // If the write throws, the lines below are skipped and the editor stays open with the user's
    // text.
    if (write) writeEditor();
    editorMode_ = false;
    editorModified_ = false;
    editorText_.clear();
    changed();
}

void Grid::writeEditor() {
    RecordSet* rs = activeSet();
    // Does nothing unless the text was changed and the record set is in edit or insert. The
    // writing_ test stops a second write when setText leads back here.
    if (!editorMode_ || !editorModified_ || writing_ || !rs || !rs->editing()) return;
    int f = rs->fieldIndex(selectedField());
    if (f < 0) return;
    EditMask mask;
    QString text = editorMasked(mask) ? mask.saved(editorText_) : editorText_;
    // While this is set, recordSetChanged leaves the editor open on row and reset notices caused
    // by setText. It has to be cleared on the exception path too, or later writes would be
    // skipped.
    writing_ = true;
    try {
        rs->field(f).setText(text);
    } catch (...) {
        writing_ = false;
        throw;
    }
    writing_ = false;
    editorModified_ = false;
}

// The grid's cancel-on-exit: an untouched new row is dropped when the focus leaves.
void Grid::leaving() {
    RecordSet* rs = activeSet();
    if (rs && rs->state() == State::Insert && !rs->modified() && !editorModified_) {
        closeEditor(false);
        rs->cancel();
        return;
    }
    // Writes the open cell but does not post the row, which stays pending after the focus has
    // left.
    closeEditor(true);
}

void Grid::recordSetChanged(RecordSet& rs, const RecordSetChange& change) {
    switch (change.kind) {
    case RecordSetChange::UpdateRecord:
        // A save is starting: the open cell is part of the row being saved.
        if (editorMode_ && !writing_) {
            writeEditor();
            editorMode_ = false;
            editorText_.clear();
        }
        break;
    case RecordSetChange::Reset:
    case RecordSetChange::CursorMoved:
    case RecordSetChange::RowInserted:
    case RecordSetChange::RowRemoved:
        // The buffer belongs to the row that was current before; kept open, it could be written
        // into another one.
        if (!writing_) {
            editorMode_ = false;
            editorModified_ = false;
            editorText_.clear();
        }
        break;
    case RecordSetChange::StateChanged:
        // Only the end of editing closes the editor. Going into edit keeps it, since an editor
        // opened while browsing is still open when the first key starts the edit.
        if (!rs.editing()) {
            editorMode_ = false;
            editorModified_ = false;
            editorText_.clear();
        }
        break;
    default:
        break;
    }
    changed();
}

// The user ------------------------------------------------------------------------------------

bool Grid::userKey(int keyCode, Modifiers mods) {
    int k = keyCode;
    if (onKeyDown) onKeyDown(*this, k, mods);
    // The handler swallows a key by setting it to 0; neither shortcuts nor the grid see it then.
    if (k == 0) return false;
    RecordSet* rs = activeSet();
    // A grid that takes new rows keeps the Insert key for itself, whatever menu item has it.
    const bool insertsRow = k == key::Insert && rs && !mods.ctrl && !mods.shift && editing && !readOnly();
    // A menu shortcut goes before the grid's own keys and uses up the key even if the item has no
    // click handler.
    if (MenuItem* item = insertsRow ? nullptr : form()->menuItemForShortcut(k, mods)) {
        if (item->onClick) item->onClick(*item);
        return true;
    }
    switch (k) {
    case key::Down:
        if (!mods.ctrl) moveRow(1, true);
        break;
    case key::Up:
        // Cancelling is the whole effect of Up here; moveRow would drop the new row and then step
        // up one more.
        if (rs && rs->state() == State::Insert && !rs->modified() && !editorModified_) {
            closeEditor(false);
            rs->cancel();
        } else {
            moveRow(-1, false);
        }
        break;
    case key::PageDown:
        moveRow(10, false);
        break;
    case key::PageUp:
        moveRow(-10, false);
        break;
    case key::Home:
        if (mods.ctrl) moveTo(0);
        else if (!editorMode_ && visibleColumn(-1, 1) >= 0) setSelectedIndex(visibleColumn(-1, 1));
        break;
    case key::End:
        // The last index includes a pending insertion. Without rows it is -1, which moveTo
        // ignores.
        if (mods.ctrl) moveTo(rowCount() - 1);
        else if (!editorMode_ && visibleColumn(int(columns_.size()), -1) >= 0)
            setSelectedIndex(visibleColumn(int(columns_.size()), -1));
        break;
    case key::Left:
    case key::Right:
        if (!editorMode_) {
            int c = visibleColumn(selected_, k == key::Left ? -1 : 1);
            if (c >= 0) setSelectedIndex(c);
        }
        break;
    case key::Tab:
        if (!tabs || mods.ctrl) form()->focusNext(mods.shift);
        else nextCell(mods.shift);
        break;
    case key::Insert:
        if (insertsRow) {
            closeEditor(true);
            settle(*rs);
            rs->insert();
        }
        break;
    case key::Delete:
        if (mods.ctrl) {
            if (!rs || rs->isEmpty() || readOnly()) break;
            closeEditor(false);
            if (confirmDelete && !app().backend().question(deleteQuestion())) break;
            // A pending insertion is not a record yet, so it is cancelled rather than removed.
            if (rs->state() == State::Insert) rs->cancel();
            else rs->remove();
        } else if (editorMode_ && editorSelectAll_) {
            editorText_.clear();
            editorModified_ = true;
            editorSelectAll_ = false;
            changed();
        }
        break;
    case key::Escape:
        // Escape works in two steps: the first drops only the changed cell text, the next cancels
        // the edit of the whole row.
        if (editorMode_ && editorModified_) {
            closeEditor(false);
        } else {
            closeEditor(false);
            if (rs && rs->editing()) rs->cancel();
        }
        break;
    case key::Enter:
        // Closing stores the cell in the field but leaves the row unsaved.
        if (editorMode_) closeEditor(true);
        else if (cellEditable()) openEditor();
        break;
    case key::F2:
        if (!editorMode_ && cellEditable()) openEditor();
        break;
    default:
        break;
    }
    return true;
}

void Grid::userChar(QChar ch) {
    QChar c = ch;
    if (onKeyPress) onKeyPress(*this, c);
    if (c.isNull()) return;
    RecordSet* rs = activeSet();
    if (!rs) return;
    bool backspace = c == QChar('\b');
    if (!backspace && c < QChar(' ')) return;
    if (!cellEditable()) return;
    // Has to come before the buffer is filled: the notices of a starting insertion pass through
    // recordSetChanged, which clears the editor.
    beginEdit(*rs);
    EditMask mask;
    bool masked = editorMasked(mask);
    // The first key on a closed or fully selected cell starts from blank: over "abc", typing x and
    // then y gives "xy". Backspace only blanks the cell.
    if (!editorMode_ || editorSelectAll_) {
        editorText_ = masked ? mask.blankDisplay() : QString();
        if (!editorMode_) changed();
        editorMode_ = true;
        editorSelectAll_ = false;
        editorModified_ = true;
        if (backspace) return;
    }
    if (backspace) {
        if (masked) {
            int caret = mask.endCaret(editorText_);
            mask.backspace(editorText_, caret);
        } else {
            editorText_.chop(1);
        }
    } else if (masked) {
        int caret = mask.endCaret(editorText_);
        if (!mask.typeChar(editorText_, caret, c)) return;
    } else {
        const FieldDef& def = rs->fieldDef(rs->fieldIndex(selectedField()));
        // A text field of size 5 ignores the sixth character; other field types have no length
        // limit here.
        if (def.type == FieldType::Text && def.size > 0 && editorText_.size() >= def.size) return;
        editorText_ += c;
    }
    editorModified_ = true;
    changed();
}

void Grid::userTypeCell(QStringView field, const QString& text) {
    int index = columnIndex(field);
    if (index < 0) return;
    setSelectedIndex(index);
    // A column exit or enter handler may have sent the selection elsewhere; the text must not land
    // in that column.
    if (selected_ != index) return;
    // Makes the new text replace what an already open editor holds.
    if (editorMode_) editorSelectAll_ = true;
    if (text.isEmpty()) {
        userKey(key::Delete);
        RecordSet* rs = activeSet();
        // Delete clears only an editor that is already open, so the blank, modified editor is set
        // up here; closing it then stores the blank in the field.
        if (rs && cellEditable()) {
            beginEdit(*rs);
            editorText_.clear();
            EditMask mask;
            if (editorMasked(mask)) editorText_ = mask.blankDisplay();
            editorMode_ = true;
            editorModified_ = true;
            editorSelectAll_ = false;
            changed();
        }
        return;
    }
    // Each character goes through key-down and then key-press, so both handlers run as they do for
    // real typing.
    for (QChar ch : text) {
        KeyPress kp = keyPressForChar(ch);
        userKey(kp.key, kp.mods);
        userChar(ch);
    }
}

void Grid::userMove(int visibleIndex) { moveTo(visibleIndex); }

void Grid::userCellClick() {
    if (onCellClick && selected_ >= 0 && selected_ < int(columns_.size())) onCellClick(*this, columns_[selected_]);
}

void Grid::userDblClick() {
    if (onDblClick) onDblClick(*this);
}

void Grid::userEditButton() {
    if (onEditButtonClick) onEditButtonClick(*this);
}

}  // namespace ctb::form
