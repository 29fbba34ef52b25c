#pragma once
#include <QDate>
#include <QString>
#include <memory>
#include <optional>
#include "platform/Search.h"
#include "platform/base/TfrmPadrao.h"
#include "platform/form/CellCanvas.h"
#include "platform/form/Form.h"
#include "platform/net/NetConnection.h"
#include "platform/query/TADOIBQuery.h"
#include "records/DataSource.h"
#include "records/RecordSet.h"
#include "records/Records.h"

namespace ctb {

class TfrmFiltroCapa;
class TfrmLoteFiltro;

// The batch window: headers of one company on the first page, the read-only entry overview on
// the second, one entry with its lines and apportionment on the third. One class, its code
// split by concern over the Cli_Ctb12100_*.cpp files.
class TfrmCapaLote : public base::TfrmPadrao {
public:
    TfrmCapaLote();
    ~TfrmCapaLote() override;

    // Record sets. Declared before the data sources that observe them.
    RecordSet cdsCapaLote;
    RecordSet cdsLancLote;
    RecordSet cdsRateCCusto;
    RecordSet cdsRateCCustoEspelho;
    RecordSet cdsLancLoteVisual;
    RecordSet cdsPesqLote;
    RecordSet cdsDtIniFiltro;
    RecordSet qryErro;

    // Look-ups on the suite's database.
    std::unique_ptr<TADOIBQuery> qryEmpresa, qryContOpe, qryContCtbl, qryHistPadr, qryFilial, qryCentCust, qryCliente,
        qryFornecedor, qryBanco;

    DataSource dtsCapaLote{"dtsCapaLote"};
    DataSource dtsLancLote{"dtsLancLote"};
    DataSource dtsRateCCusto{"dtsRateCCusto"};
    DataSource dtsLancLoteVisual{"dtsLancLoteVisual"};
    DataSource dtsEmpresa{"dtsEmpresa"};
    DataSource dtsContCtbl{"dtsContCtbl"};
    DataSource dtsHistPadr{"dtsHistPadr"};
    DataSource dtsFilial{"dtsFilial"};
    DataSource dtsCentCust{"dtsCentCust"};
    DataSource dtsCliente{"dtsCliente"};
    DataSource dtsFornecedor{"dtsFornecedor"};
    DataSource dtsBanco{"dtsBanco"};

    NetConnection NetCapaLote;

    // Toolbar buttons of the window.
    form::Button *sbtConferencia, *sbtLiberacao, *sbtReverLote, *sbtFiltro, *sbtOrdena;

    // Company bar.
    form::Control* PanContaContabil1;
    form::Control* LblPlanoConta;
    form::Edit* medCdEmpresa;
    TBtnPesquisa* btnEmpresa;
    form::Edit* edtEmpresa;

    // Pages.
    form::TabSheet* tshLancLote;
    form::Grid* dbgLancLote;  // overview
    form::Control *ScrollBox1, *panInfor, *panDocumento, *lblNDoc, *lblDtLanc;
    form::Edit* edtNDoc;
    form::DateEdit* depLancLote;
    form::Grid* dbgLancLoteEdit;
    form::Control* splLancamento;
    form::Control* panCentCust;
    form::Grid* dbgLancCusto;

    // Navigator bar.
    form::Control* lblLote;
    form::DbText *dbtNome, *dbtObsCapalote;

    // Progress panel of the conference, release and reversal.
    form::Control *panConf, *lblConf;
    form::Animation *AnmVer, *anmRevLib;

    // Menus.
    form::MenuItem *mnuOperacao, *mnuFolhaDados, *mnuFormulario, *mnuLancamentos, *r2, *mnuImportar;
    form::MenuItem *r1, *mnuConferencia, *mnuLiberacao, *mnuReversao, *mnuFiltro, *mnuOrdena;
    form::MenuItem* mnuHistLote;  // the current batch's audit trail (HistoricoLote)
    form::MenuItem *Grid11, *Grid21;

    // Window state.
    QString stEmpresa;
    bool boConfirmado = false;
    bool boFiltro = false;
    bool boFiltroManu = false;
    bool boGetDelPartida = false;
    bool boConferencia = false;
    std::optional<form::Column> ColunaId, ColunaCd, Coluna;
    QString stBloqCapaCDLOTE;
    // The company in the field was accepted and the field has not been entered or changed
    // since: leaving it again (the focus never arrived anywhere else) selects nothing anew.
    bool boEmpresaAceita = false;
    // The company whose headers cdsCapaLote holds; empty while no list is loaded.
    QString stEmpresaCapa;
    QString stTipoRel;

    // Header filter, written by the header filter dialog and sent by GetCapaLote.
    QString vsLoteIn, vsLoteFin, vsTLote = QStringLiteral("T");
    QDate vsDtINi, vsDtFin;
    double vsVrTotalIni = 0, vsVrTotalFin = 0;
    QString vsTTotal = QStringLiteral("T");
    QString vsIdLote, vsTIdLote = QStringLiteral("T");
    struct HeaderFilter {
        QString loteIn, loteFin, tLote;
        QDate dtIni, dtFin;
        double vrTotalIni, vrTotalFin;
        QString tTotal, idLote, tIdLote;
    };
    HeaderFilter headerFilter() const;
    void setHeaderFilter(const HeaderFilter& f);

    // Entry filter of the overview.
    QString vsCDEMPRESA, vsCDLOTE, vsCDCONTINI, vsCDCONTFIM, vsCDCONT;
    QDate vsDTCONTINI, vsDTCONTFIM;
    QString vsDTCONT, vsCDHISTPADR, vsTCDHISTPADR;
    double vsVRLANCLOTEINI = 0, vsVRLANCLOTEFIM = 0;
    QString vsTVRLOTE, vsCDLLOTCOME, vsTCDLLOTCOME, vsNRDOCULOTE, vsTNRDOCULOTE, vsNRLANCLOTE, vsTNRLANCLOTE, vsTipoMov,
        vsTTipoMov;

    // Entry context of the entry page.
    QString stCDEMPRESA, stCDLOTE, stNRLANCLOTE, stLancamento;

    // The header filter dialog, created on first use and reused.
    std::unique_ptr<TfrmFiltroCapa> frmFiltroCapa;
    void CriaFiltroCapa();
    // The entry filter dialog, created on first use and reused.
    std::unique_ptr<TfrmLoteFiltro> frmLoteFiltro;
    void CriaFiltro();

    // Life and company (Cli_Ctb12100_Life.cpp).
    void FormCreate() override;
    void FormActivate();
    void FormClose(form::CloseAction& action) override;
    void NetCapaLoteBeforeConnect();
    void medCdEmpresaEnter();
    void medCdEmpresaChange();
    void medCdEmpresaExit();
    void btnEmpresaBeforePesq(bool& allowPesq);
    void btnEmpresaAfterPesq();
    void GetCapaLote();
    // The shell's status-bar lines: what the last workflow step did, and the header filter.
    void tellStatus(const QString& place, const QString& text);
    // The status line of the lock: who holds which batch as the answer names them, or nothing.
    void tellHolder(const ServerAnswer& answer);
    QString headerFilterText() const;
    // Whether the header list is that of the company in the company field: every command on a
    // header acts only then (a list of another company is never acted on).
    bool capaDaEmpresa() const;
    // Quietly abandons the caller unless capaDaEmpresa().
    void requireCapaDaEmpresa() const;

    // Header editing and the lock (Cli_Ctb12100_Header.cpp).
    void sbtIncluirClick() override;
    void sbtAlterarClick() override;
    void sbtExcluirClick() override;
    void sbtCancelarClick() override;
    void sbtConfirmarClick() override;
    void sbtVerificarClick() override;
    void cdsCapaLoteBeforeInsert();
    void cdsCapaLoteNewRecord();
    void cdsCapaLoteBeforeEdit();
    void cdsCapaLoteAfterEdit();
    void cdsCapaLoteBeforePost();
    void cdsCapaLoteAfterPost();
    void cdsCapaLoteAfterCancel();
    void cdsCapaLoteBeforeDelete();
    void cdsCapaLoteAfterDelete();
    void cdsCapaLoteBeforeScroll();
    void cdsCapaLoteAfterScroll();
    void cdsCapaLoteDTINICLOTESetText(FieldRef field, const QString& text);
    void cdsCapaLoteDTFINALOTESetText(FieldRef field, const QString& text);
    void Bloq_CapaLote(bool boStart);
    // The header's dates lie in the company's keying period, else the date is refused with the
    // focus on it; on return qryContOpe stands on the company's row.
    void checkBatchPeriod();

    // Views and enabling (Cli_Ctb12100_Views.cpp).
    void pgcPadraoChange();
    void Hab_Des(bool b);
    void dtsPadraoStateChange() override;
    void dtsCapaLoteStateChange();
    void dbgPadraoCellClick();
    void dbgPadraoKeyPress(QChar& ch);
    void dbgPadraoColEnter();
    void sbtFiltroClick();
    void sbtOrdenaClick();
    void sbtImprimirClick() override;
    void sbtProcurarClick() override;
    void dbnPadraoClick();
    void tshFormularioEnter();
    void ScrollBox1Enter();

    // The entry overview (Cli_Ctb12100_Overview.cpp).
    void GetLancLoteVisual(bool boOrdena, const QString& Ordem);
    void cdsLancLoteVisualAfterOpen();
    void dtsLancLoteVisualStateChange();
    void dbgLancLoteKeyDown(int& key, form::Modifiers mods);
    void wireOverviewEvents();
    // Whether the overview stands on the current entry line of the current batch.
    bool overviewOnCurrentEntry();
    // Resets the entry filter to every line of the current batch.
    void resetEntryFilter();

    // Loading one entry for the entry page (Cli_Ctb12100_EntryLoad.cpp).
    void GetLancLote(bool Atualiza, const QString& P_NRDOCULOTE, const QDate& P_DTLANCLOTE);
    void GetRateCCusto();
    void loadEntryPage();

    // Entry editing on the entry page: window fields of the line being keyed.
    QString stSequencia, stCDHIST, stDSHISTLOTE;
    double reValor = 0;
    bool inLineWalk = false;  // the code moves over the lines: no per-line scroll work
    bool inLinePost = false;  // a line's save is being checked

    // The line record set's events (Cli_Ctb12100_Entry.cpp).
    void wireEntryEvents();
    void cdsLancLoteBeforeInsert();
    void cdsLancLoteAfterInsert();
    void cdsLancLoteBeforeEdit();
    void cdsLancLoteBeforePost();
    void cdsLancLoteAfterPost();
    void cdsLancLoteBeforeDelete();
    void cdsLancLoteAfterDelete();
    void cdsLancLoteBeforeScroll();
    void cdsLancLoteAfterScroll();
    void cdsLancLoteAfterCancel();
    // Restricts the apportionment to the current line's rows.
    void filterRateCCusto();
    // Reads the account of the current line into qryContCtbl; false when it is not found.
    bool loadLineAccount();
    bool lancLoteRows() const { return cdsLancLote.active() && !cdsLancLote.isEmpty(); }
    // The focus is in the control, or a move under way is taking it there.
    bool focusIn(const form::Control* c) const {
        const form::Control* t = focusTarget();
        return c->contains(t ? t : focusedControl());
    }
    // The company parameters of the company in the field; false when it has none.
    bool companyParam(QStringView field, QStringView value);

    // The line grid and the document fields (Cli_Ctb12100_EntryGrid.cpp).
    void wireEntryGridEvents();
    void dbgLancLoteEditColEnter();
    void dbgLancLoteEditColExit();
    void checkLineColumn(const QString& column);
    void dbgLancLoteEditKeyDown(int& key, form::Modifiers mods);
    void dbgLancLoteEditKeyPress(QChar& ch);
    void dbgLancLoteEditCellClick(const form::Column& column);
    void dbgLancLoteEditDblClick();
    void dbgLancLoteEditDrawColumnCell(form::CellCanvas& canvas, const form::Column& column, const QString& text);
    void dbgLancLoteEditExit();
    void edtNDocKeyDown(int& key);
    void documentKeyPress(form::Control& field, QChar& ch);
    // The last column a user types into: the commercial code with 9 columns, the value with 7.
    QString lastEditableField() const;
    // The marker drawn in a history cell whose text goes on beyond what the cell shows.
    form::Picture imgEsp;

    // Look-ups of accounts, histories and commercial codes (Cli_Ctb12100_Lookups.cpp).
    void dbgLancLoteEditEditButtonClick();
    void pesquisaCredito_Debito();
    void pesquisaCod_Redu();
    void pesquisaHistorico();
    void pesquisaBancos();
    void Vd_IdentComer();
    void Vd_CodComer();
    void PesquisaTipoConta();

    // The commands, the document panel and the enabling of the entry page
    // (Cli_Ctb12100_EntryCommands.cpp).
    void wireEntryCommandEvents();
    void incluirLanc();
    void alterarLanc();
    void excluirLanc();
    void cancelarLanc();
    void confirmarLanc();
    void depLancLoteExit();
    void panDocumentoExit();
    void panInforExit();
    void dtsLancLoteStateChange();

    // The apportionment of the current line (Cli_Ctb12100_Apportionment.cpp).
    QString stFilial, stCentCust;
    bool boGerencial = false;
    void wireApportionmentEvents();
    void Habilita_Rateio();
    void ValidaLancCusto();
    // ValidaLancCusto for every line of the entry, from the first, in one pass over the rows;
    // the cursor is left on a line refused.
    void checkEntryApportionment();
    void cdsRateCCustoBeforeInsert();
    void cdsRateCCustoNewRecord();
    void cdsRateCCustoBeforeEdit();
    void cdsRateCCustoBeforePost();
    void cdsRateCCustoAfterPost();
    void cdsRateCCustoBeforeDelete();
    void cdsRateCCustoAfterDelete();
    void dbgLancCustoEnter();
    void dbgLancCustoColEnter();
    void dbgLancCustoColExit();
    void dbgLancCustoKeyDown(int& key, form::Modifiers mods);
    void dbgLancCustoEditButtonClick();
    void panCentCustExit();
    void qryCentCustBeforeOpen();
    void dtsRateCCustoStateChange();
    void copyToMirror();
    void saveOpenLine();

    // A server call whose answer must succeed: a failure is shown and abandons.
    std::string callServer(const QString& method, const RpcParams& params = {});

    // The conference (Cli_Ctb12100_Conference.cpp): the answers of the thirteen checks.
    RecordSet cdsConfRatcCus{QStringLiteral("cdsConfRatcCus"), confRatcCusFields()};
    RecordSet cdsConfValorRateio{QStringLiteral("cdsConfValorRateio"), confValorRateioFields()};
    RecordSet cdsConfFilialNaoRelac{QStringLiteral("cdsConfFilialNaoRelac"), confFilialNaoRelacFields()};
    RecordSet cdsConfCentCustFil{QStringLiteral("cdsConfCentCustFil"), confCentCustFilFields()};
    RecordSet cdsConfIdent{QStringLiteral("cdsConfIdent"), confIdentFields()};
    RecordSet cdsConfCodComer{QStringLiteral("cdsConfCodComer"), confCodComerFields()};
    RecordSet cdsConfLancIdent{QStringLiteral("cdsConfLancIdent"), confLancIdentFields()};
    RecordSet cdsConfForn{QStringLiteral("cdsConfForn"), confFornFields()};
    RecordSet cdsConfClie{QStringLiteral("cdsConfClie"), confClieFields()};
    RecordSet cdsConfBanco{QStringLiteral("cdsConfBanco"), confBancoFields()};
    RecordSet cdsConfDtLanc{QStringLiteral("cdsConfDtLanc"), confDtLancFields()};
    RecordSet cdsConfLancLote{QStringLiteral("cdsConfLancLote"), confLancLoteFields()};
    RecordSet cdsConfTodosLanc{QStringLiteral("cdsConfTodosLanc"), confTodosLancFields()};
    void sbtConferenciaClick();
    void mnuConferenciaClick();
    void wireConferenceEvents();
    // The workflow-button rule: conference, release and reversal by status and page.
    void habWorkflow();
    // Opens the report dialog in the mode of stTipoRel (Cli_Ctb12120).
    void showReportDialog();

    // The current batch's history, read-only (HistoricoLote).
    void mnuHistLoteClick();

    // Release and reversal (Cli_Ctb12100_Release.cpp).
    QString stData, stNrLanc, stCDNLOTE, stErro;
    void sbtLiberacaoClick();
    void sbtReverLoteClick();
    void mnuLiberacaoClick();
    void mnuReversaoClick();
    void wireReleaseEvents();
    bool relocateBatch();
    void relocateBatchOrAbandon();
    QString workflowCall(const QString& method, const RpcParams& params);

    // Import of a spreadsheet's file into the current batch (Cli_Ctb12100_Import.cpp).
    void wireImportEvents();
    // On the header page, for a batch of the company in the field, in keying status.
    void habImportar();
    void mnuImportarClick();

    // Whether an entry line is being inserted or edited.
    bool lancLoteEditing() const { return cdsLancLote.editing(); }

private:
    // The import's menu item follows every move and change of the header list.
    struct ImportEnabling final : RecordSetObserver {
        TfrmCapaLote* window = nullptr;
        void recordSetChanged(RecordSet&, const RecordSetChange&) override { window->habImportar(); }
    } importEnabling_;
    void buildLayout();             // Cli_Ctb12100_Layout.cpp
    void wireEvents();              // Cli_Ctb12100_Life.cpp
    void wireHeaderEvents();        // Cli_Ctb12100_Header.cpp
    void wireViewEvents();          // Cli_Ctb12100_Views.cpp
    void sendCapaLote(bool saved);  // saved: a row was saved, not deleted
    void enableWorkflowAfterLoad();
    bool onPage(form::TabSheet* page) const { return pgcPadrao->activePage() == page; }
    QString currentIdLote();
    bool capaBrowse() const { return cdsCapaLote.state() == RecordSet::State::Browse; }
    bool capaRows() const { return cdsCapaLote.active() && cdsCapaLote.recordCount() > 0; }
    bool noErrors();
    void followMenus();
    // The current row's value of a field as text; empty for a closed or empty record set.
    static QString currentText(RecordSet& rs, QStringView field) {
        return rs.active() && !rs.isEmpty() ? rs.field(field).asString() : QString();
    }
};

}  // namespace ctb
