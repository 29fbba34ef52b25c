/*
 * Turns a component name into the icon of its command. The name is reduced to a lower-case button
 * key, the key is looked up in a fixed table of theme names, and the theme name is resolved to PNG
 * files on Qt's icon search paths or to a funnel painted here. Finished icons are cached by theme
 * name for the life of the process, so commands with the same theme name share one icon. The cache
 * has no lock and pixmaps belong to the GUI thread, so icons have to be asked for there.
 */
#include "Icons.h"
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ctb::qt {

namespace {

// Adwaita's symbolic set, one style for every command. It has no funnel: the filter's is
// drawn below in the set's grey.
const QHash<QString, QString>& themeNames() {
    // Keys must be lower case, because commandOf() lowers a name before the lookup. An entry with
    // an empty theme name is known but has no file; it gets the drawn icon.
    static const QHash<QString, QString> names = {
        {"sbtincluir", "list-add"},
        {"sbtalterar", "document-edit"},
        {"sbtexcluir", "edit-delete"},
        {"sbtprocurar", "edit-find"},
        {"sbtverificar", "emblem-default"},
        {"sbtordenar", "view-sort-ascending"},
        {"sbtordena", "view-sort-ascending"},
        {"sbtcancelar", "edit-undo"},
        {"sbtconfirmar", "object-select"},
        {"sbtconferencia", "view-list-bullet"},
        {"sbtliberacao", "document-send"},
        {"sbtreverlote", "document-revert"},
        {"sbtfiltro", ""},
        {"sbtimprimir", "document-print"},
        {"sbtajuda", "help-browser"},
        {"sbthelp", "help-browser"},
        {"sbtfechar", "window-close"},
        {"sbtconfirma", "object-select"},
        {"sbtcancel", "edit-undo"},
        {"sbtpreview", "document-print-preview"},
        {"sbtprint", "document-print"},
        {"sbtsalvarcomo", "document-save-as"},
        {"btfsaveopc", "document-save"},
        {"btfloadopc", "document-open"},
        {"btnpesquisa", "edit-find"},
    };
    return names;
}

// The first root that has the file wins, whatever its context folder: "list-add" at 24 is looked
// for as Adwaita/24x24/<context>/list-add-symbolic.symbolic.png. The result is empty when no root
// has it.
QString fileOf(const QString& themeName, int size) {
    const QString dirName = QStringLiteral("Adwaita/%1x%1").arg(size);
    for (const QString& root : QIcon::themeSearchPaths()) {
        const QDir dir(QDir(root).filePath(dirName));
        if (!dir.exists()) continue;
        for (const QString& context : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString f =
                dir.filePath(context + QLatin1Char('/') + themeName + QStringLiteral("-symbolic.symbolic.png"));
            if (QFileInfo::exists(f)) return f;
        }
    }
    return {};
}

constexpr int kSizes[] = {16, 24, 32, 48};

// Sizes without a file are left out and Qt scales from the others. With no file at all the icon
// stays null.
QIcon themeIcon(const QString& themeName) {
    QIcon icon;
    for (int size : kSizes)
        if (const QString f = fileOf(themeName, size); !f.isEmpty()) icon.addFile(f, QSize(size, size));
    return icon;
}

// The grey of the set, taken from one of its icons so that the drawn one matches.
QColor setColour() {
    const QImage sample(fileOf(QStringLiteral("edit-find"), 24));
    // Only a fully opaque pixel shows the true colour, since smoothed edges are partly
    // transparent. A sample that failed to load has height 0, so the loop is skipped and the fixed
    // grey below is used.
    for (int y = 0; y < sample.height(); ++y)
        for (int x = 0; x < sample.width(); ++x)
            if (qAlpha(sample.pixel(x, y)) == 255) return QColor(sample.pixel(x, y));
    return QColor(0x2e, 0x34, 0x36);
}

QIcon funnel() {
    const QColor colour = setColour();
    QIcon icon;
    for (int size : kSizes) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The outline is given on a 16-unit square: at size 24 the scale is 1.5, so x = 14.5 lands
        // on 21.75.
        p.scale(size / 16.0, size / 16.0);
        QPainterPath path;
        path.moveTo(1.5, 2);
        path.lineTo(14.5, 2);
        path.lineTo(9.5, 8);
        path.lineTo(9.5, 14);
        path.lineTo(6.5, 12.5);
        path.lineTo(6.5, 8);
        path.closeSubpath();
        p.fillPath(path, colour);
        // Painting ends before the pixmap is handed over, so that no painter is still active on it
        // when the icon copies it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// A menu item carries the icon of the toolbar button of the same command.
QString commandOf(const QString& name) {
    QString key = name.toLower();
    // This has to come before the prefix rule, which would give "sbtreversao", a key the table
    // does not hold.
    if (key == u"mnureversao") return QStringLiteral("sbtreverlote");
    if (key.startsWith(u"mnu")) key.replace(0, 3, QStringLiteral("sbt"));
    return key;
}

}  // namespace

QString iconNameFor(const QString& name) {
    const auto& names = themeNames();
    const auto it = names.find(commandOf(name));
    if (it == names.end()) return {};
    // "filter" is a marker, not a file to look up: iconFor() compares against it to choose the
    // drawn funnel.
    return it->isEmpty() ? QStringLiteral("filter") : *it;
}

QIcon iconFor(const QString& name) {
    static QHash<QString, QIcon> cache;
    const QString themeName = iconNameFor(name);
    if (themeName.isEmpty()) return {};
    auto it = cache.find(themeName);
    // A null icon is cached too, so a theme file that was not found is not searched for again.
    if (it == cache.end()) it = cache.insert(themeName, themeName == u"filter" ? funnel() : themeIcon(themeName));
    return *it;
}

}  // namespace ctb::qt
