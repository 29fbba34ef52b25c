#include "Icons.h"
#include <QHash>
#include <QStyle>

namespace ctb::qt {

QIcon iconFor(const QString& name, const QStyle* style) {
    static const QHash<QString, QStyle::StandardPixmap> icons = {
        {"sbtincluir", QStyle::SP_FileDialogNewFolder},
        {"sbtalterar", QStyle::SP_FileDialogDetailedView},
        {"sbtexcluir", QStyle::SP_TrashIcon},
        {"sbtprocurar", QStyle::SP_FileDialogContentsView},
        {"sbtverificar", QStyle::SP_BrowserReload},
        {"sbtordenar", QStyle::SP_ArrowDown},
        {"sbtordena", QStyle::SP_ArrowDown},
        {"sbtcancelar", QStyle::SP_DialogCancelButton},
        {"sbtconfirmar", QStyle::SP_DialogApplyButton},
        {"sbtconferencia", QStyle::SP_FileDialogListView},
        {"sbtliberacao", QStyle::SP_ArrowForward},
        {"sbtreverlote", QStyle::SP_ArrowBack},
        {"sbtfiltro", QStyle::SP_FileDialogInfoView},
        {"sbtimprimir", QStyle::SP_DriveFDIcon},
        {"sbtajuda", QStyle::SP_DialogHelpButton},
        {"sbthelp", QStyle::SP_DialogHelpButton},
        {"sbtfechar", QStyle::SP_DialogCloseButton},
        {"sbtconfirma", QStyle::SP_DialogOkButton},
        {"sbtcancel", QStyle::SP_DialogCancelButton},
        {"btfsaveopc", QStyle::SP_DialogSaveButton},
        {"btfloadopc", QStyle::SP_DialogOpenButton},
        {"btnpesquisa", QStyle::SP_FileDialogContentsView},
    };
    auto it = icons.find(name.toLower());
    if (it == icons.end() || !style) return {};
    return style->standardIcon(*it);
}

}  // namespace ctb::qt
