#pragma once
#include <QIcon>
#include <QString>

namespace ctb::qt {

// The icon of a toolbar button, a menu item or a search button, by component name (a menu
// item "mnuX" takes the icon of its button "sbtX"); a null icon for names it does not know,
// which then show their caption or hint.
QIcon iconFor(const QString& name);
// The name of that icon in the set (empty for names it does not know).
QString iconNameFor(const QString& name);

}  // namespace ctb::qt
