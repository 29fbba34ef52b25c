#pragma once
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>
#include "platform/form/Grid.h"

namespace ctb::qt {

class FormView;

// A grid's rows as a Qt model: every value is read from the record set when the view asks
// for it (only the rows on screen), so a grid over a million rows costs no copy. Row and
// column counts are cached and change only by a reset, which refresh() signals when the
// model's grid changed shape.
class GridModel : public QAbstractTableModel {
public:
    GridModel(form::Grid& grid, QObject* parent);

    form::Grid* grid() const { return grid_; }
    void detach();
    // Brings the model up to the grid: a reset when rows or columns changed, otherwise a
    // repaint of what is shown. True when it reset.
    bool refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString signature() const;
    form::Grid* grid_;
    int rows_ = 0;
    int cols_ = 0;
    QString signature_;
};

// The grid on screen. Its cell editor is the model's: keys go to the grid's user-level
// operations and the current cell shows the editor text while it is open; the current cell
// of a column with an edit button or a pick list shows the button.
class GridView : public QTableView {
public:
    GridView(form::Grid& grid, FormView& view, QWidget* parent);

    form::Grid* grid() const { return model_->grid(); }
    GridModel* gridModel() const { return model_; }
    void detach();
    void refresh();
    // The width the user set for a column by hand and that is kept for it; 0 for none.
    int savedWidth(int column) const;
    // A column that shares the room (names, histories, remarks) rather than keeping to its
    // widest value.
    bool textColumn(int column) const { return column < int(textColumn_.size()) && textColumn_[size_t(column)]; }
    // The button drawn in the current cell of a column with an edit button or a pick list.
    QRect cellButtonRect(const QModelIndex& index) const;
    bool hasCellButton(int column) const;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyColumns();
    void fitColumns();
    QString settingsGroup() const;
    void saveWidth(int column, int width);
    void syncCurrent();
    void showPickList(const QModelIndex& index);
    FormView& view_;
    GridModel* model_;
    // Widths from the fields' display widths, and the least each column is narrowed to.
    std::vector<int> naturalWidths_, leastWidths_, savedWidths_;
    std::vector<bool> textColumn_;
    bool fitting_ = false;
    bool dragging_ = false;
};

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(GridView* view) : QStyledItemDelegate(view), view_(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    GridView* view_;
};

}  // namespace ctb::qt
