// Loading one entry for the entry page: its lines and the apportionment of all of them.
#include "Cli_Ctb12100.h"
#include "platform/ShowAvi.h"

namespace ctb {

void TfrmCapaLote::GetLancLote(bool Atualiza, const QString& P_NRDOCULOTE, const QDate& P_DTLANCLOTE) {
    WaitIndicator wait(this, avi::Carregando);
    const std::string packet = callServer(QStringLiteral("GetLancLote"),
                                          {stCDEMPRESA, stCDLOTE, stNRLANCLOTE, Atualiza, P_NRDOCULOTE, P_DTLANCLOTE});
    cdsLancLote.close();
    cdsLancLote.loadPacket(packet);
}

void TfrmCapaLote::GetRateCCusto() {
    // An entry without lines has no apportionment to ask for.
    if (!cdsLancLote.active() || cdsLancLote.isEmpty()) {
        cdsRateCCusto.close();
        cdsRateCCusto.createEmpty();
        return;
    }
    WaitIndicator wait(this, avi::Carregando);
    const std::string packet =
        callServer(QStringLiteral("GetRateCCusto"),
                   {cdsLancLote.field(u"CDEMPRESA").asString(), cdsLancLote.field(u"CDLOTE").asString(),
                    cdsLancLote.field(u"NRLANCLOTE").asString()});
    cdsRateCCusto.close();
    cdsRateCCusto.loadPacket(packet);
}

void TfrmCapaLote::loadEntryPage() {
    stCDEMPRESA = medCdEmpresa->text();
    stCDLOTE = currentText(cdsCapaLote, u"CDLOTE");
    stNRLANCLOTE = currentText(cdsLancLoteVisual, u"NRLANCLOTE");
    // The lines still loaded may be another batch's: their entry number means nothing here.
    if (stNRLANCLOTE.trimmed().isEmpty() && currentText(cdsLancLote, u"CDEMPRESA") == stCDEMPRESA &&
        currentText(cdsLancLote, u"CDLOTE") == stCDLOTE)
        stNRLANCLOTE = currentText(cdsLancLote, u"NRLANCLOTE");
    stLancamento = currentText(cdsLancLote, u"NRLANCLOTE");
    GetLancLote(false, QString(), QDate());
    // Enabled again for an entry with lines, or the grid would stay off after an empty one.
    dbgLancLoteEdit->setEnabled(!cdsLancLote.isEmpty());
    GetRateCCusto();
    // The lines' load moved onto the first line before its rows arrived: they are filtered now.
    filterRateCCusto();
}

}  // namespace ctb
