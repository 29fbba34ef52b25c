/*
 * Shows a pick list as a modal table and reports the rows chosen. A read-only model fetches each
 * cell from the list's record set when the table asks, while the dialog sets up the columns,
 * selects the current entry and closes on OK, Cancel or a double click. Dialog and model both keep
 * a reference to the same list, so the list must outlive the dialog. result() gives rows only
 * after the dialog was accepted, so it is called once exec() has returned.
 */
#include "PickDialog.h"
#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace ctb::qt {

namespace {

class PickModel : public QAbstractTableModel {
public:
    // The row count is taken once, so the record set must keep its rows while the dialog is open.
    // A missing or inactive record set counts as no rows.
    PickModel(const form::PickList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
        rs_ = list.rows;
        rows_ = rs_ && rs_->active() ? rs_->recordCount() : 0;
        // One entry per column, also when there is no record set, so that fields_ and list.columns
        // share their indexes. data() leaves a column with a negative entry blank.
        for (const form::Column& c : list.columns) fields_.push_back(rs_ ? rs_->fieldIndex(c.field) : -1);
        level_ = rs_ && list.tree ? rs_->fieldIndex(list.levelField) : -1;
        name_ = rs_ && list.tree ? rs_->fieldIndex(list.nameField) : -1;
    }
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(fields_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || !rs_) return {};
        int f = fields_[index.column()];
        if (f < 0) return {};
        QString text = rs_->displayTextAt(index.row(), f);
        // The tree of accounts: each name indented by its level.
        if (f == name_ && level_ >= 0) {
            // Three spaces for each level below the first: level 1 stays flush left and level 3
            // gets 6 spaces. Levels under 1 are clamped to no indent.
            int level = int(rs_->valueAt(index.row(), level_).toText().toInt());
            text = QString(std::max(0, level - 1) * 3, QLatin1Char(' ')) + text;
        }
        return text;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole || section >= int(list_.columns.size())) return {};
        const form::Column& c = list_.columns[section];
        if (!c.title.isEmpty()) return c.title;
        // The heading falls back from the column's title to the field's label, then to the bare
        // field name. Testing f also guards rs_, since every entry is -1 when there is no record
        // set.
        int f = fields_[section];
        if (f >= 0 && !rs_->fieldDef(f).label.isEmpty()) return rs_->fieldDef(f).label;
        return c.field;
    }

private:
    const form::PickList& list_;
    RecordSet* rs_ = nullptr;
    int rows_ = 0;
    std::vector<int> fields_;
    int level_ = -1, name_ = -1;
};

}  // namespace

PickDialog::PickDialog(const form::PickList& list, QWidget* parent) : QDialog(parent), list_(list) {
    setObjectName(QStringLiteral("PickDialog"));
    setWindowTitle(list.title);
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("pickTable"));
    // The table is the model's parent and deletes it.
    auto* model = new PickModel(list, table_);
    table_->setModel(model);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(list.multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    const int cw = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < int(list.columns.size()); ++i) {
        int chars = list.columns[i].width > 0 ? list.columns[i].width : 12;
        // Widths are counted in digits of the dialog's font, plus 14 pixels of room. A column
        // without a width gets 12 characters; one of 60 is cut to 40 and one of 3 is raised to 6.
        table_->setColumnWidth(i, std::clamp(chars, 6, 40) * cw + 14);
    }
    lay->addWidget(table_, 1);
    if (model->rowCount() == 0 && !list.emptyText.isEmpty()) {
        auto* empty = new QLabel(list.emptyText, this);
        empty->setObjectName(QStringLiteral("pickEmpty"));
        lay->addWidget(empty);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("pickOk"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("pickCancel"));
    // As the default button, OK takes Enter while the focus is in the table.
    ok->setDefault(true);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) accept();
    });

    // Finds the row to start on. The current code may be held as displayed or as stored, and
    // formatting can make these differ, so both are compared. The first match wins; with no match,
    // or an unknown code field, the start stays at row 0.
    int start = 0;
    if (list.rows && !list.current.isEmpty() && !list.codeField.isEmpty()) {
        int f = list.rows->fieldIndex(list.codeField);
        for (int r = 0; f >= 0 && r < model->rowCount(); ++r)
            if (list.rows->displayTextAt(r, f) == list.current || list.rows->valueAt(r, f).toText() == list.current) {
                start = r;
                break;
            }
    }
    if (model->rowCount() > 0) {
        table_->selectRow(start);
        table_->scrollTo(model->index(start, 0));
    }
    table_->setFocus();
    // The width follows the columns within limits: 300 pixels of columns give 340, raised to 420,
    // and 1000 are held to 900.
    resize(std::min(900, std::max(420, table_->horizontalHeader()->length() + 40)), 420);
}

form::PickResult PickDialog::result() const {
    form::PickResult r;
    // The base class is named because this method hides QDialog::result(). After a cancel the
    // result goes back with no rows added.
    if (this->QDialog::result() != QDialog::Accepted || !table_->selectionModel()) return r;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows()) r.rows.push_back(i.row());
    // The selection model need not list rows from top to bottom, so they are sorted into record
    // order.
    std::sort(r.rows.begin(), r.rows.end());
    // In a multiple list, OK with nothing selected still counts as an answer; a single list needs
    // a row.
    r.picked = !r.rows.empty() || list_.multiple;
    return r;
}

}  // namespace ctb::qt
