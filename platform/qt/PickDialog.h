#pragma once
#include <QDialog>
#include "platform/form/Application.h"

class QTableView;

namespace ctb::qt {

// The framework's search list on screen: a modal dialog titled as the list, with its columns
// over the record set's visible rows (read where they are, not copied). Enter or a double
// click picks; Escape cancels.
class PickDialog : public QDialog {
public:
    PickDialog(const form::PickList& list, QWidget* parent);
    form::PickResult result() const;
    QTableView* table() const { return table_; }

private:
    const form::PickList& list_;
    QTableView* table_;
};

}  // namespace ctb::qt
