/*
 * Presents a form's grid as a Qt table in which the grid object stays the master. Texts, headings
 * and row marks are read from it on demand, while keys and clicks are turned into operations on it
 * and never edit the table directly. A refresh compares the grid's shape with the one last shown,
 * remeasures the columns if it differs, and then moves Qt's current cell to the grid's. The
 * delegate paints the open editor, the cell button and the handler's own drawing over that state.
 * After detaching, the grid pointer is null and the entry points return early.
 */
#include "GridView.h"
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include "platform/Settings.h"
#include "FormView.h"
#include "KeyMap.h"
#include "platform/form/Application.h"
#include "platform/form/Form.h"
#include "platform/form/UserInput.h"

namespace ctb::qt {

namespace {

const QColor infoBackground(255, 255, 225);

// Whether the left button is down on the header: a section resized meanwhile is the user's.
class HeaderDrag : public QObject {
public:
    // The flag belongs to the creator and is held by reference, so it must stay valid while events
    // can still reach this filter.
    HeaderDrag(bool& dragging, QObject* parent) : QObject(parent), dragging_(dragging) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            dragging_ = true;
        else if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            dragging_ = false;
        // The event is only observed: returning true would swallow it and the header could no
        // longer be dragged.
        return false;
    }

private:
    bool& dragging_;
};
const QColor readOnlyBackground(244, 244, 244);

// Gives a column's width in characters. An explicit width is returned as it is; otherwise the
// field decides and the result is held between 3 and 40. A text field of size 60 gives 40, one of
// size 1 gives 3, and a column with no matching field gives 10.
int columnChars(const form::Grid& g, const form::Column& c) {
    if (c.width > 0) return c.width;
    RecordSet* rs = g.recordSet();
    int f = rs ? rs->fieldIndex(c.field) : -1;
    int n = 10;
    if (f >= 0) {
        const FieldDef& def = rs->fieldDef(f);
        if (def.displayWidth > 0) n = def.displayWidth;
        else if (def.type == FieldType::Text) n = def.size;
        else if (def.type == FieldType::Number) n = 14;
        else if (def.type == FieldType::Date) n = 10;
        else n = 5;
    }
    return std::clamp(n, 3, 40);
}

// An amount the user types into an empty grid shows whole: the column is never narrower
// than a seven-digit amount with its sign suffix.
int typedAmountWidth(const form::Grid& g, const form::Column& c, const QFontMetrics& fm) {
    // Zero means no minimum, so the caller can put the result straight into a maximum. Only a
    // number column the user can really type into gets the reserve: grid, column and field must
    // all allow editing.
    RecordSet* rs = g.recordSet();
    const int f = rs ? rs->fieldIndex(c.field) : -1;
    if (f < 0 || rs->fieldDef(f).type != FieldType::Number || !g.editing || g.readOnly() || c.readOnly ||
        rs->fieldDef(f).readOnly)
        return 0;
    return fm.horizontalAdvance(QStringLiteral("0.000.000,00 DB"));
}

}  // namespace

// Model ---------------------------------------------------------------------------------------

GridModel::GridModel(form::Grid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(&grid) {
    // Row and column counts are copies, not live reads. Qt requires a changed shape to be
    // announced, so the old counts stay in force until refresh() or detach() replaces them inside
    // a reset.
    rows_ = grid.rowCount();
    cols_ = int(grid.columns().size());
    signature_ = signature();
}

// The pointer and counts change between the begin and end of a reset, so the view drops its
// indexes and sees an empty table instead of asking for cells of a grid that is gone.
void GridModel::detach() {
    beginResetModel();
    grid_ = nullptr;
    rows_ = cols_ = 0;
    endResetModel();
}

// Condenses what decides the table's layout into one string for refresh() to compare. Cell values
// are left out on purpose, as they change without needing a reset.
QString GridModel::signature() const {
    if (!grid_) return {};
    QString s;
    RecordSet* rs = grid_->recordSet();
    // The record set's address is included so that swapping it for another with the same columns
    // and row count still counts as a change.
    s += rs ? QString::number(quintptr(rs)) : QStringLiteral("-");
    for (const form::Column& c : grid_->columns())
        s += QStringLiteral("|%1:%2:%3:%4:%5").arg(c.field, c.title).arg(c.visible).arg(c.alignRight).arg(c.width);
    return s;
}

// Returns true only after a reset, which tells the view to measure its columns again. With an
// unchanged shape it announces new contents instead, which keeps the view's selection and scroll
// position.
bool GridModel::refresh() {
    if (!grid_) return false;
    const int rows = grid_->rowCount();
    const int cols = int(grid_->columns().size());
    const QString sig = signature();
    if (rows != rows_ || cols != cols_ || sig != signature_) {
        beginResetModel();
        rows_ = rows;
        cols_ = cols;
        signature_ = sig;
        endResetModel();
        return true;
    }
    // An empty table has no first or last cell, so there is no valid range to announce.
    if (rows_ > 0 && cols_ > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
        // The row marks depend on the current row and on the record set's state, so they are
        // redrawn along with the cells.
        emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    }
    return false;
}

// Under a valid parent the count is zero, as Qt expects of a table whose cells have no children.
int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // The column is checked against the live list as well as the cached count, because the grid
    // may have lost columns since the last refresh.
    if (!grid_ || !index.isValid() || index.row() >= rows_ || index.column() >= cols_ ||
        index.column() >= int(grid_->columns().size()))
        return {};
    const form::Column& c = grid_->columns()[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return grid_->cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int((c.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // The information colour covers the whole grid and so wins over the grey of a read-only
        // column.
        if (grid_->infoColor()) return infoBackground;
        if (c.readOnly) return readOnlyBackground;
        return {};
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!grid_) return {};
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole) return {};
        if (section != grid_->currentRow()) return QString();
        RecordSet* rs = grid_->recordSet();
        if (rs && rs->state() == RecordSet::State::Insert) return QStringLiteral("*");
        if (rs && rs->state() == RecordSet::State::Edit) return QStringLiteral("I");
        return QStringLiteral("▶");
    }
    if (section < 0 || section >= cols_ || section >= int(grid_->columns().size())) return {};
    const form::Column& c = grid_->columns()[section];
    if (role == Qt::DisplayRole) {
        // The heading is the column's own title, then the label of its field, then the bare field
        // name.
        if (!c.title.isEmpty()) return c.title;
        RecordSet* rs = grid_->recordSet();
        int f = rs ? rs->fieldIndex(c.field) : -1;
        if (f >= 0 && !rs->fieldDef(f).label.isEmpty()) return rs->fieldDef(f).label;
        return c.field;
    }
    if (role == Qt::TextAlignmentRole)
        return int((c.titleAlignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

// View ----------------------------------------------------------------------------------------

GridView::GridView(form::Grid& grid, FormView& view, QWidget* parent)
    : QTableView(parent), view_(view), model_(new GridModel(grid, this)) {
    setModel(model_);
    setItemDelegate(new GridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(grid.rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // Qt's own cell editors stay shut; typing reaches the grid through keyPressEvent() and the
    // delegate draws the editor's text.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Every row gets the same height, the font's plus six pixels, so rows need no measuring of
    // their own.
    const int rowHeight = fontMetrics().height() + 6;
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setFixedWidth(18);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    // The selection stays visible when the grid does not have the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    // A width dragged by hand is kept, for this grid and this operator, in the user's settings.
    horizontalHeader()->viewport()->installEventFilter(new HeaderDrag(dragging_, horizontalHeader()));
    // Layout changes also emit this signal. A width is stored only with the button held down on
    // the header and outside fitColumns(), otherwise automatic widths would be frozen as the
    // user's choice.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!fitting_ && dragging_) saveWidth(column, width);
    });
    applyColumns();
    syncCurrent();
}

void GridView::detach() { model_->detach(); }

// Per operator, per window and grid, per field: the widths the user set by hand.
QString GridView::settingsGroup() const {
    const form::Grid* g = grid();
    const QString formName = g && g->form() ? g->form()->className() : QString();
    const QString user = Settings::instance().operador();
    // The slashes form nested settings groups. With no operator set, an underscore stands in so
    // that the path has no empty level.
    return QStringLiteral("larguras/%1/%2.%3").arg(user.isEmpty() ? QStringLiteral("_") : user, formName, objectName());
}

// Measures each column and records its natural width, its least width, whether it holds text and
// any stored width; fitColumns() then divides the room. The four lists share the column index and
// must keep the same length.
void GridView::applyColumns() {
    form::Grid* g = grid();
    if (!g) return;
    const QFontMetrics fm = fontMetrics();
    const QFontMetrics bold(horizontalHeader()->font());
    const int cw = fm.horizontalAdvance(QLatin1Char('0'));
    const int n = int(g->columns().size());
    // The widest value of the rows on show decides; a long list is measured on its first rows.
    const int rows = std::min(model_->rowCount(), 500);
    naturalWidths_.assign(size_t(n), 0);
    leastWidths_.assign(size_t(n), 0);
    textColumn_.assign(size_t(n), false);
    savedWidths_.assign(size_t(n), 0);
    QSettings settings(QSettings::UserScope, QStringLiteral("ctb12100"), QStringLiteral("grades"));
    settings.beginGroup(settingsGroup());
    for (int i = 0; i < n; ++i) {
        const form::Column& c = g->columns()[i];
        setColumnHidden(i, !c.visible);
        const QString title = model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        // Room for the cell's margins, plus 18 pixels where a button can appear, so that the
        // button does not cover the widest value.
        const int extra = 14 + (hasCellButton(i) ? 18 : 0);
        int widest = bold.horizontalAdvance(title) + 8;
        for (int r = 0; r < rows; ++r)
            widest =
                std::max(widest, fm.horizontalAdvance(model_->data(model_->index(r, i), Qt::DisplayRole).toString()));
        // Names and descriptions (histories, remarks: NM and DS fields) are text columns: they
        // get the room. Codes, dates, numbers and code-table words stay as wide as their widest
        // value.
        const bool text = !c.alignRight && (c.field.startsWith(u"NM") || c.field.startsWith(u"DS"));
        textColumn_[size_t(i)] = text;
        // With digits 7 pixels wide, a text field of size 60 counts as 40 characters, is cut to 30
        // and claims 210 pixels. If its widest value takes 150, the natural width becomes 210 + 14
        // = 224.
        const int fromField = (text ? std::min(columnChars(*g, c), 30) : 0) * cw;
        naturalWidths_[size_t(i)] = std::max({widest, fromField, typedAmountWidth(*g, c, fm)}) + extra;
        // For that same column with a title 60 pixels wide, the least width is the larger of 68
        // and 84, plus 14, so 98. Other columns have no slack here: their least width equals their
        // natural one.
        leastWidths_[size_t(i)] =
            text ? std::min(naturalWidths_[size_t(i)], std::max(bold.horizontalAdvance(title) + 8, 12 * cw) + extra)
                 : naturalWidths_[size_t(i)];
        // Zero stands for a width never set by hand, which leaves the column to automatic sizing.
        savedWidths_[size_t(i)] = settings.value(c.field, 0).toInt();
    }
    fitColumns();
}

int GridView::savedWidth(int column) const {
    return column < int(savedWidths_.size()) ? savedWidths_[size_t(column)] : 0;
}

void GridView::saveWidth(int column, int width) {
    form::Grid* g = grid();
    if (!g || column < 0 || column >= int(g->columns().size())) return;
    // The copy in memory is updated too, so the next fitColumns() keeps the dragged width without
    // reading the settings again.
    if (column < int(savedWidths_.size())) savedWidths_[size_t(column)] = width;
    QSettings settings(QSettings::UserScope, QStringLiteral("ctb12100"), QStringLiteral("grades"));
    settings.beginGroup(settingsGroup());
    settings.setValue(g->columns()[size_t(column)].field, width);
}

// Columns as wide as their widest value; when they do not all fit, the text columns give up
// room first (the widest first, down to their title or twelve characters), the others only
// after them. Spare room goes to the text columns. Widths the user set stay as set.
void GridView::fitColumns() {
    // A resize can arrive before the columns are measured, or after the model was emptied; the
    // lists would then not match the columns.
    if (naturalWidths_.size() != size_t(model_->columnCount())) return;
    std::vector<int> w = naturalWidths_;
    int total = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        if (savedWidths_[i] > 0) w[i] = savedWidths_[i];
        if (!isColumnHidden(int(i))) total += w[i];
    }
    // Positive means pixels to take away, negative means pixels to give out. Hidden columns are
    // not in the total.
    int excess = total - viewport()->width();
    // The first pass shrinks text columns to their least width. The second runs only if that was
    // not enough and lets every visible column without a stored width go down to six digits, or to
    // its least width if smaller.
    for (bool textOnly : {true, false}) {
        while (excess > 0) {
            // Finds the widest column that can still shrink and, in next, the width of the
            // runner-up, which is how far it may drop in one step.
            int widest = -1, next = 0;
            for (size_t i = 0; i < w.size(); ++i) {
                if (isColumnHidden(int(i)) || savedWidths_[i] > 0 || (textOnly && !textColumn_[i])) continue;
                const int least =
                    textOnly ? leastWidths_[i]
                             : std::min(leastWidths_[i], 6 * fontMetrics().horizontalAdvance(QLatin1Char('0')));
                if (w[i] <= least) continue;
                if (widest < 0 || w[i] > w[size_t(widest)]) {
                    if (widest >= 0) next = std::max(next, w[size_t(widest)]);
                    widest = int(i);
                } else {
                    next = std::max(next, w[i]);
                }
            }
            // Nothing can shrink further in this pass, so what remains of the excess is left to
            // the next pass or stays.
            if (widest < 0) break;
            int& cur = w[size_t(widest)];
            const int least = textOnly ? leastWidths_[size_t(widest)]
                                       : std::min(leastWidths_[size_t(widest)],
                                                  6 * fontMetrics().horizontalAdvance(QLatin1Char('0')));
            // Columns of equal width take turns, one pixel at a time.
            const int to = std::max(least, std::min(cur - 1, std::max(next, cur - excess)));
            excess -= cur - to;
            cur = to;
        }
    }
    if (excess < 0) {
        // Spare room: shared by the text columns the user did not size.
        std::vector<size_t> texts;
        for (size_t i = 0; i < w.size(); ++i)
            if (!isColumnHidden(int(i)) && textColumn_[i] && savedWidths_[i] <= 0) texts.push_back(i);
        // The sum is taken before any width grows, so the shares stay proportional: 90 spare
        // pixels over widths 100 and 200 give 30 and 60. Fractions are dropped, and the header's
        // stretched last section takes up the remainder.
        int weight = 0;
        for (size_t i : texts) weight += w[i];
        // In proportion to what each holds.
        for (size_t i : texts) w[i] += int(qint64(-excess) * w[i] / std::max(weight, 1));
    }
    // setColumnWidth() emits sectionResized at once, so the flag must surround the whole loop.
    fitting_ = true;
    for (size_t i = 0; i < w.size(); ++i) setColumnWidth(int(i), w[i]);
    fitting_ = false;
}

void GridView::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    fitColumns();
}

void GridView::refresh() {
    if (!grid()) return;
    // Columns are measured again only after a reset; new values alone leave the widths steady
    // while the user works.
    if (model_->refresh()) applyColumns();
    setSelectionBehavior(grid()->rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    syncCurrent();
    viewport()->update();
}

// Copies the grid's current cell to Qt, never the other way round. A position outside the table,
// as in an empty grid, clears the selection.
void GridView::syncCurrent() {
    form::Grid* g = grid();
    if (!g) return;
    const int row = g->currentRow();
    const int col = g->selectedIndex();
    if (row < 0 || row >= model_->rowCount() || col < 0 || col >= model_->columnCount()) {
        if (selectionModel()) selectionModel()->clear();
        return;
    }
    QModelIndex idx = model_->index(row, col);
    if (currentIndex() != idx) {
        // NoUpdate is zero and adds nothing: it merely fills the other branch when single cells
        // are selected.
        auto flags = QItemSelectionModel::ClearAndSelect |
                     (g->rowSelect ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
        selectionModel()->setCurrentIndex(idx, flags);
    }
    scrollTo(idx);
}

bool GridView::hasCellButton(int column) const {
    form::Grid* g = grid();
    if (!g || column < 0 || column >= int(g->columns().size())) return false;
    const form::Column& c = g->columns()[column];
    return c.ellipsis || !c.pickList.isEmpty();
}

QRect GridView::cellButtonRect(const QModelIndex& index) const {
    QRect r = visualRect(index);
    // In a cell spanning x 100 to 199 the button covers 182 to 198, leaving one pixel free at the
    // edge. A cell narrower than 36 pixels gives it at most half its width.
    const int w = std::min(18, r.width() / 2);
    return QRect(r.right() - w + 1, r.top() + 1, w - 1, r.height() - 2);
}

bool GridView::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // QWidget would use Tab and Backtab to move the focus before keyPressEvent() saw them, so
        // they are handed over here and reported as handled.
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QTableView::event(e);
}

void GridView::keyPressEvent(QKeyEvent* e) {
    form::Grid* g = grid();
    form::KeyPress k;
    if (!g || !toKeyPress(*e, k)) {
        // An ignored key travels on to the parent widget, which may have a use for it.
        e->ignore();
        return;
    }
    // The pick list of the current column opens on Alt+Down, as a combo box does.
    if (k.key == form::key::Down && k.mods.alt && hasCellButton(g->selectedIndex()) &&
        !g->columns()[g->selectedIndex()].pickList.isEmpty()) {
        showPickList(currentIndex());
        return;
    }
    view_.userKey(*g, k);
    e->accept();
}

// The base class is not called, so Qt never selects a cell by itself. The grid may refuse the
// focus or the move, and the display must not run ahead of it.
void GridView::mousePressEvent(QMouseEvent* e) {
    form::Grid* g = grid();
    if (!g || !view_.form() || e->button() != Qt::LeftButton) return;
    // The press gave the focus first (or it was refused and stayed elsewhere).
    if (!g->focused()) {
        view_.userFocus(*g);
        if (!g->focused()) return;
    }
    QModelIndex idx = indexAt(e->position().toPoint());
    if (!idx.isValid()) return;
    const int row = idx.row();
    const int col = idx.column();
    // The button is painted only on the current cell, so only there does it react. A first click
    // elsewhere selects the cell and a second one presses the button.
    if (row == g->currentRow() && col == g->selectedIndex() && hasCellButton(col) &&
        cellButtonRect(idx).contains(e->position().toPoint())) {
        const form::Column& c = g->columns()[col];
        if (c.ellipsis) {
            form::user::editButton(*g, c.field);
            view_.afterUser();
        } else {
            showPickList(idx);
        }
        return;
    }
    if (form::user::reach(*g) != form::user::Outcome::Done) return;
    form::app().userAction([&] {
        if (row != g->currentRow()) g->userMove(row);
        // The row count is checked again because the move itself can remove rows. A target now
        // past the end is not taken for a refusal.
        if (g->currentRow() != row && row < g->rowCount()) return;  // the move was refused
        if (col != g->selectedIndex()) g->setSelectedIndex(col);
        g->userCellClick();
    });
    view_.afterUser();
}

void GridView::mouseDoubleClickEvent(QMouseEvent* e) {
    form::Grid* g = grid();
    if (!g || !view_.form() || e->button() != Qt::LeftButton) return;
    QModelIndex idx = indexAt(e->position().toPoint());
    // The first press has already moved to this row. If the grid refused that move, the rows
    // differ and the double click is dropped.
    if (!idx.isValid() || idx.row() != g->currentRow()) return;
    if (hasCellButton(idx.column()) && cellButtonRect(idx).contains(e->position().toPoint())) return;
    form::user::dblClick(*g, g->columns()[idx.column()].field);
    view_.afterUser();
}

void GridView::showPickList(const QModelIndex& index) {
    form::Grid* g = grid();
    if (!g || !index.isValid()) return;
    // The name is copied because the menu runs its own event loop, during which the columns may
    // change.
    const QString field = g->columns()[index.column()].field;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pickList"));
    for (const QString& item : g->columns()[index.column()].pickList) menu.addAction(item);
    QRect r = visualRect(index);
    QAction* chosen = menu.exec(viewport()->mapToGlobal(r.bottomLeft()));
    // The form may have been detached while the menu was open, so the grid is looked up again
    // before the choice is entered.
    if (!chosen || !grid()) return;
    form::user::typeCell(*g, field, chosen->text());
    view_.afterUser();
}

// Delegate ------------------------------------------------------------------------------------

namespace {

// A window's drawing of one cell, on the delegate's painter (origin at the cell's top left).
class PainterCanvas : public form::CellCanvas {
public:
    // Both arguments are kept by reference, so a canvas must not outlive the paint call that made
    // it.
    PainterCanvas(QPainter& p, const QStyleOptionViewItem& opt) : p_(p), opt_(opt) {}
    int width() const override { return opt_.rect.width(); }
    int height() const override { return opt_.rect.height(); }
    // Uses the cell's own background where the model supplied one, so a handler that clears and
    // redraws keeps the information and read-only colours.
    void clear() override {
        const bool selected = opt_.state & QStyle::State_Selected;
        const QBrush plain =
            opt_.backgroundBrush.style() != Qt::NoBrush ? opt_.backgroundBrush : opt_.palette.brush(QPalette::Base);
        p_.fillRect(QRect(0, 0, width(), height()), selected ? opt_.palette.brush(QPalette::Highlight) : plain);
    }
    void drawPicture(const form::Picture& pic, int x, int y, uint32_t transparent) override {
        QImage img(pic.width, pic.height, QImage::Format_ARGB32);
        for (int r = 0; r < pic.height; ++r)
            for (int c = 0; c < pic.width; ++c) {
                // The top byte is dropped before comparing, so a transparent value above 0xFFFFFF
                // matches no pixel and the picture is drawn fully opaque.
                const uint32_t rgb = pic.pixels[size_t(r * pic.width + c)] & 0xFFFFFFu;
                img.setPixel(c, r, rgb == transparent ? 0u : (0xFF000000u | rgb));
            }
        p_.drawImage(QPoint(x, y), img);
    }
    void drawText(const QString& text, int x, int y, int clipLeft, int clipWidth) override {
        p_.save();
        // Intersecting keeps the clip already set for the cell; a text area wider than the cell
        // cannot spill into its neighbour.
        p_.setClipRect(QRect(clipLeft, 0, std::max(0, clipWidth), height()), Qt::IntersectClip);
        const bool selected = opt_.state & QStyle::State_Selected;
        p_.setPen(opt_.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p_.setFont(opt_.font);
        // The caller gives the top of the text, while QPainter draws from the baseline, hence the
        // added ascent.
        p_.drawText(QPoint(x, y + QFontMetrics(opt_.font).ascent()), text);
        p_.restore();
    }

private:
    QPainter& p_;
    const QStyleOptionViewItem& opt_;
};

}  // namespace

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    form::Grid* g = view_->grid();
    if (!g) return;
    const bool current = index.row() == g->currentRow() && index.column() == g->selectedIndex();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    if (current && g->editorMode()) {
        // The open cell editor: the model's editor text on the edit colours.
        painter->fillRect(opt.rect, opt.palette.brush(QPalette::Base));
        painter->setPen(opt.palette.color(QPalette::Text));
        painter->drawText(opt.rect.adjusted(3, 0, -3, 0), opt.displayAlignment, text);
        painter->setPen(opt.palette.color(QPalette::Highlight));
        // An outline drawn by QPainter reaches one pixel beyond the rectangle's width and height,
        // so it is reduced to stay inside the cell.
        painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
    } else {
        QStyledItemDelegate::paint(painter, opt, index);
    }
    if (current && view_->hasCellButton(index.column())) {
        QRect b = view_->cellButtonRect(index);
        QStyleOptionButton button;
        button.rect = b;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        const form::Column& c = g->columns()[index.column()];
        button.text = c.ellipsis ? QStringLiteral("…") : QStringLiteral("▾");
        view_->style()->drawControl(QStyle::CE_PushButton, &button, painter, view_);
    }
    // The handler draws over the finished default cell, except where the editor is open, as it
    // would cover the text being typed.
    if (g->onDrawColumnCell && index.column() < int(g->columns().size()) && !(current && g->editorMode())) {
        painter->save();
        // Moves the origin to the cell's corner, as the canvas counts from 0,0. The restore below
        // runs even after an exception, so the shift and clip do not reach the next cell.
        painter->translate(opt.rect.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), opt.rect.size()));
        PainterCanvas canvas(*painter, opt);
        try {
            g->onDrawColumnCell(*g, canvas, g->columns()[index.column()], index.row(), text);
        } catch (...) {
            // A paint event has no one to report to; the cell keeps its default drawing.
        }
        painter->restore();
    }
}

}  // namespace ctb::qt
