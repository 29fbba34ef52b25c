/*
 * Sets the default locale and swaps the single installed Qt translator for one matching it.
 */
#include "Translations.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ctb::qt {

void useLocale(const QLocale& locale) {
    QLocale::setDefault(locale);
    static QTranslator* installed = nullptr;
    // The old translator goes before the new one is tried, so a failed load leaves none installed,
    // not the previous language.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    auto* t = new QTranslator(QCoreApplication::instance());
    if (t->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(t)) {
        installed = t;
        return;
    }
    delete t;
}

}  // namespace ctb::qt
