#pragma once
#include <QIcon>
#include <QString>

class QStyle;

namespace ctb::qt {

// The icon of a toolbar or search button, by component name (the framework's buttons and the
// batch window's); a null icon for names it does not know, which then show their hint.
QIcon iconFor(const QString& name, const QStyle* style);

}  // namespace ctb::qt
