#pragma once
#include <QLocale>

namespace ctb::qt {

// Qt's own dialogs (file, print, preview, message boxes) in the user's language, and the
// locale's paper and date conventions as their default: Qt's translations for the locale are
// installed once per application; a locale without them leaves Qt's texts as they are.
void useLocale(const QLocale& locale);

}  // namespace ctb::qt
