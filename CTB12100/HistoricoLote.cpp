/*
 * Shows the recorded changes of one batch in a read-only modal list. The constructor builds the
 * grid over a data source that has no records yet; FormCreate then fetches the history from the
 * server, sets how times are displayed and connects the records. MostraHistoricoLote runs these
 * steps in the order they need.
 */
#include "HistoricoLote.h"
#include <QDateTime>
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"

namespace ctb {

TfrmHistoricoLote::TfrmHistoricoLote(TfrmCapaLote& owner, const QString& company, const QString& batch)
    : base::TfrmRotiGeral(QStringLiteral("TfrmHistoricoLote"), QStringLiteral("Histórico do Lote %1").arg(batch),
                          QStringLiteral("CTB12100")),
      owner_(owner),
      company_(company),
      batch_(batch) {
    dbgHistLote = add<form::Grid>(grbDadosRel, QStringLiteral("dbgHistLote"), &dtsHistLote);
    dbgHistLote->editing = false;
    dbgHistLote->rowSelect = true;
    dbgHistLote->appendOnDown = false;
    dbgHistLote->setColumns(
        {{.field = QStringLiteral("DTEVENTO"), .title = QStringLiteral("Quando"), .width = 19},
         {.field = QStringLiteral("NMUSUARIO"), .title = QStringLiteral("Usuário"), .width = 12},
         {.field = QStringLiteral("NMMETODO"), .title = QStringLiteral("Método"), .width = 14},
         {.field = QStringLiteral("NMTABELA"), .title = QStringLiteral("Tabela"), .width = 12},
         {.field = QStringLiteral("DSOPERACAO"), .title = QStringLiteral("Operação"), .width = 9},
         {.field = QStringLiteral("DSCHAVE"), .title = QStringLiteral("Chave"), .width = 22},
         {.field = QStringLiteral("DSDETALHE"), .title = QStringLiteral("O que mudou"), .width = 60}});
    // Applied after setColumns, as the loop reaches only columns that already exist.
    for (form::Column& c : dbgHistLote->columns()) c.readOnly = true;
    dbgHistLote->layout.widthChars = 150;  // room for what changed beside who and when
    finishLayout();
    // A list to read: Escape or the one button closes it.
    sbtConfirma->setVisible(false);
    sbtCancel->setHint(QStringLiteral("Fechar"));
    defaultButton = sbtCancel;
    activeControl = dbgHistLote;
}

// The grid reads through dtsHistLote, so it is destroyed first; the source is then detached from
// the record set before the members themselves go.
TfrmHistoricoLote::~TfrmHistoricoLote() {
    destroyControls();
    dtsHistLote.setDataSet(nullptr);
}

void TfrmHistoricoLote::FormCreate() {
    // The call uses the company and batch given at construction, so the list does not depend on
    // the window's current header.
    const ServerAnswer answer = owner_.NetCapaLote.call(QStringLiteral("GetHistLote"), {company_, batch_});
    cdsHistLote = RecordSet::fromPacket(QStringLiteral("cdsHistLote"), CheckResultServ(answer, true, 0));
    // The server's times are UTC; the list shows them in the user's own time zone.
    cdsHistLote->setGetText(u"DTEVENTO", [](FieldRef field, bool) {
        // A time of 15:30:00Z shows as 12:30:00 for a user three hours behind UTC. Text that does
        // not parse as ISO is shown unchanged rather than blank.
        const QDateTime t = QDateTime::fromString(field.asString(), Qt::ISODate);
        return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : field.asString();
    });
    cdsHistLote->first();
    addRecordSet(cdsHistLote.get());
    // Connected last, so the grid first sees the records with the time display set and the first
    // row current.
    dtsHistLote.setDataSet(cdsHistLote.get());
}

void MostraHistoricoLote(TfrmCapaLote& owner, const QString& company, const QString& batch) {
    TfrmHistoricoLote dialog(owner, company, batch);
    dialog.FormCreate();
    dialog.showModal();
}

}  // namespace ctb
