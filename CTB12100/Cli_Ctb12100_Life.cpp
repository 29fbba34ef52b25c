// The batch window's life: creation, activation, close, the server connection, the company
// selection and the header list load.
#include <QLocale>
#include "Cli_Ctb12100.h"
#include "CTB12100/Cli_Ctb12150.h"
#include "CTB12100/Pkg_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/Picture.h"
#include "platform/Settings.h"
#include "platform/ShowAvi.h"
#include "platform/form/Application.h"
#include "records/CodeTables.h"

namespace ctb {

using form::Control;

// The company field drives the window: entering it resets, typing withdraws the acceptance, and
// leaving it validates the code and loads the headers. The lambdas capture this, so the window has
// to outlive the events of these controls.
void TfrmCapaLote::wireEvents() {
    onActivate = [this](form::Form&) { FormActivate(); };
    medCdEmpresa->onEnter = [this](Control&) { medCdEmpresaEnter(); };
    medCdEmpresa->onChange = [this](Control&) { medCdEmpresaChange(); };
    medCdEmpresa->onExit = [this](Control&) { medCdEmpresaExit(); };
    btnEmpresa->OnBeforePesq = [this](TBtnPesquisa&, bool& allow) { btnEmpresaBeforePesq(allow); };
    btnEmpresa->OnAfterPesq = [this](TBtnPesquisa&) { btnEmpresaAfterPesq(); };
}

// Takes the server call, the notice to a batch's holder and the check of the answer in one path.
// The returned packet is what the callers hand to loadPacket.
std::string TfrmCapaLote::callServer(const QString& method, const RpcParams& params) {
    const ServerAnswer answer = NetCapaLote.call(method, params);
    // A write refused for a batch another session holds (a grid's deletion takes no lock first).
    if (!answer.data.empty()) tellHolder(answer);
    return CheckResultServ(answer, true, 0);
}

// The connection comes before the window's own state: a failed open or login throws Failure, and
// nothing below that block runs.
void TfrmCapaLote::FormCreate() {
    base::TfrmPadrao::FormCreate();

    {
        // The inner block ends the wait indicator as soon as the connection and login are through.
        WaitIndicator wait(this, avi::Conectando);
        // Host, port and long methods have to be set before open, which connects with them.
        NetCapaLoteBeforeConnect();
        ServerAnswer opened = NetCapaLote.open();
        if (!opened.ok) throw Failure(opened.error);
        // The login is optional. When the module environment supplies none, an opened connection
        // is enough.
        if (const auto& login = moduleEnvironment().login) {
            ServerAnswer in = login(NetCapaLote);
            if (!in.ok) throw Failure(in.error);
        }
    }

    // False here means that the filter dialog has not been built yet; CriaFiltroCapa builds it on
    // first use.
    boFiltro = false;
    boFiltroManu = false;
    boGetDelPartida = false;

    // One picture serves the account code in the entry lines, the overview and the account query,
    // so a code looks the same in all three.
    const QString pict = DBPict(ptContCtbl);
    cdsLancLote.field(u"CDCONTCTBL").setEditMask(pict);
    cdsLancLoteVisual.field(u"CDCONTCTBL").setEditMask(pict);
    qryContCtbl->Query().field(u"CDCONTCTBL").setEditMask(pict);
    cdsLancLote.field(u"CDLLOTCOME").setEditMask(QString());

    depLancLote->setDate(QDate::currentDate());

    // Both grids stay empty until a company is accepted.
    dtsPadrao.setEnabled(false);
    dtsLancLoteVisual.setEnabled(false);

    pgcPadrao->setActivePage(tshFolhaDados);
    qryErro.createEmpty();
    // Opened once and kept open: medCdEmpresaExit locates each company's row in it to decide on
    // the commercial columns and the apportionment panel.
    qryContOpe->Open();
    boConferencia = false;
}

// The date masks are set again at each activation, not just at creation, so they follow what
// DateMask returns at that moment.
void TfrmCapaLote::FormActivate() {
    repaint();
    cdsCapaLote.field(u"DTINICLOTE").setEditMask(DateMask());
    cdsCapaLote.field(u"DTFINALOTE").setEditMask(DateMask());
}

void TfrmCapaLote::FormClose(form::CloseAction& action) {
    bostCriado = false;
    // The entry filter dialog belongs to this window; it goes with it.
    boFiltroManu = false;
    // Both status texts are emptied before the base class closes the window, so neither the
    // message nor the filter stays on display after it.
    tellStatus(QStringLiteral("mensagem"), QString());
    tellStatus(QStringLiteral("filtro"), QString());
    base::TfrmPadrao::FormClose(action);
}

// The window's calls that go through a whole batch: release, reversal, the conference's
// checks, the overview, the report's list and the writes that may cascade over a batch.
static QSet<QString> wholeBatchCalls() {
    // The names have to match the method strings given to the server calls exactly. A new call
    // that works through a whole batch must be added here to be treated as long; GetCapaLote and
    // GetDtIniFiltro are not in the set.
    return {QStringLiteral("Liberar"),           QStringLiteral("ReverteLote"),
            QStringLiteral("GetConfRatcCus"),    QStringLiteral("GetConfValorRateio"),
            QStringLiteral("getFilialNaoRelac"), QStringLiteral("getConfCentCustFil"),
            QStringLiteral("GetConfIdent"),      QStringLiteral("GetConfCodComer"),
            QStringLiteral("GetConfLancIdent"),  QStringLiteral("GetConfForn"),
            QStringLiteral("GetConfClie"),       QStringLiteral("GetConfBanco"),
            QStringLiteral("GetConfDtLanc"),     QStringLiteral("GetConfLancLote"),
            QStringLiteral("GetConfTodosLanc"),  QStringLiteral("GetLancLoteVisual"),
            QStringLiteral("ImpLancLoteFim"),    QStringLiteral("GetRelCapaLote"),
            QStringLiteral("SetCapaLote"),       QStringLiteral("SetLancLote"),
            QStringLiteral("SetRateCCusto")};
}

// FormCreate calls this itself, just before it opens the connection.
void TfrmCapaLote::NetCapaLoteBeforeConnect() {
    NetCapaLote.setLongMethods(wholeBatchCalls());
    NetCapaLote.setPort(WebPort());
    NetCapaLote.setHost(WebURL());
}

// Returns the window to its state without a company. The line lists are closed, but the header
// list and stEmpresaCapa are kept, so that medCdEmpresaExit can tell whether the same company
// comes back.
void TfrmCapaLote::medCdEmpresaEnter() {
    // Without this, medCdEmpresaExit would return at its first test and not validate the code
    // again.
    boEmpresaAceita = false;
    dtsPadrao.setEnabled(false);
    dtsLancLoteVisual.setEnabled(false);
    sbtConferencia->setEnabled(false);
    mnuConferencia->setEnabled(false);
    cdsLancLote.close();
    cdsLancLoteVisual.close();

    pgcPadrao->setActivePage(tshFolhaDados);
    pgcPadraoChange();

    tshFolhaDados->setEnabled(true);
    tshFormulario->setEnabled(false);
    tshLancLote->setEnabled(false);
    // The menu entries copy the state of their tabs, so the tabs have to be set first.
    mnuFolhaDados->setEnabled(tshFolhaDados->enabled());
    mnuFormulario->setEnabled(tshFormulario->enabled());
    mnuLancamentos->setEnabled(tshLancLote->enabled());

    for (form::MenuItem* m : {mnuCancelar, mnuConfirmar, mnuIncluir, mnuAlterar, mnuExcluir, mnuProcurar, mnuVerificar,
                              mnuOrdenar, mnuReversao, mnuConferencia, mnuLiberacao})
        m->setEnabled(false);
    // The menu items hold the state and the buttons copy it. sbtLiberacao and sbtReverLote go grey
    // through this loop alone.
    for (auto [b, m] : {std::pair{sbtLiberacao, mnuLiberacao},
                        {sbtReverLote, mnuReversao},
                        {sbtConferencia, mnuConferencia},
                        {sbtCancelar, mnuCancelar},
                        {sbtConfirmar, mnuConfirmar},
                        {sbtIncluir, mnuIncluir},
                        {sbtAlterar, mnuAlterar},
                        {sbtExcluir, mnuExcluir},
                        {sbtProcurar, mnuProcurar},
                        {sbtVerificar, mnuVerificar},
                        {sbtOrdenar, mnuOrdenar}})
        b->setEnabled(m->enabled());
}

// The shown name belongs to the previous code, so any edit of the code removes it along with the
// acceptance.
void TfrmCapaLote::medCdEmpresaChange() {
    boEmpresaAceita = false;
    edtEmpresa->setText(QString());
    habImportar();
}

void TfrmCapaLote::btnEmpresaBeforePesq(bool&) {
    qryEmpresa->Close();
    // Only the flag is set for the search list. medCdEmpresaExit sets both the code and the flag,
    // so the two uses of the query do not depend on which ran last.
    qryEmpresa->ParamByName(u"P_TCDEMPRESA").setAsString(QStringLiteral("T"));
    qryEmpresa->Open();
}

void TfrmCapaLote::btnEmpresaAfterPesq() {
    // The code goes in before the name. medCdEmpresaChange empties the name, so the other order
    // could lose it.
    medCdEmpresa->setText(qryEmpresa->FieldByName(u"CDEMPRESA").asString());
    edtEmpresa->setText(qryEmpresa->FieldByName(u"NMEMPRESA").asString());
}

// Accepts the company in steps: normalise and look up the code, ask for the filter, load the
// headers, then fit columns, panel and commands to the result. boEmpresaAceita turns true on the
// last line only, so an exception or a cancelled dialog on the way leaves the company unaccepted
// and the next exit starts over.
void TfrmCapaLote::medCdEmpresaExit() {
    // With an empty header list the grid cannot take the focus, so it stays here; the first
    // Incluir then moves it to the grid, which must not open the filter dialog again.
    if (boEmpresaAceita) return;
    if (EmptyString(medCdEmpresa->text())) {
        medCdEmpresa->setFocus();
        MensErro(msgPadrao.msg(u"Empresa_Vaz"), true);
    }
    const QString code = Ajusta(medCdEmpresa->text(), 2);
    // The adjusted code is written back because capaDaEmpresa compares the field's text with
    // stEmpresaCapa character by character.
    medCdEmpresa->setText(code);
    // Another company's headers go at once, whatever the checks and the filter dialog answer.
    if (code != stEmpresaCapa) {
        cdsCapaLote.close();
        stEmpresaCapa.clear();
        // Both lists are empty now: nothing to filter.
        mnuFiltro->setEnabled(false);
        sbtFiltro->setEnabled(false);
    }

    qryEmpresa->Close();
    qryEmpresa->ParamByName(u"P_CDEMPRESA").setAsString(code);
    qryEmpresa->ParamByName(u"P_TCDEMPRESA").setAsString(QString());
    qryEmpresa->Open();
    if (qryEmpresa->IsEmpty()) {
        medCdEmpresa->setFocus();
        MensErro(msgPadrao.msg(u"Empresa_Inv"), true);
    }
    // The query now stands on the company found, so the search's own handler can fill in the code
    // and the name.
    btnEmpresaAfterPesq();
    dtsPadrao.setEnabled(true);
    dtsLancLoteVisual.setEnabled(true);

    cdsDtIniFiltro.loadPacket(callServer(QStringLiteral("GetDtIniFiltro"), {code}));
    // Set only after the server has delivered the period; a failed call leaves the former company
    // in stEmpresa. GetCapaLote sends this value.
    stEmpresa = code;

    // The filter the shown list was loaded with, for a cancelled dialog to leave it in force.
    const HeaderFilter listed = headerFilter();
    // The dialog starts from the server's period and no other limit. The flags at T keep batch
    // range, total and status out of headerFilterText, which lists them at N.
    vsLoteIn.clear();
    vsLoteFin.clear();
    vsTLote = QStringLiteral("T");
    vsDtINi = cdsDtIniFiltro.field(u"DTINICCONT").asDate();
    vsDtFin = cdsDtIniFiltro.field(u"DTFINACONT").asDate();
    vsVrTotalIni = 0;
    vsVrTotalFin = 0;
    vsTTotal = QStringLiteral("T");
    vsIdLote.clear();
    vsTIdLote = QStringLiteral("T");

    CriaFiltroCapa();
    if (!boConfirmado) {
        // The old filter returns only if the list on screen still belongs to this company. After a
        // change of company the list was closed above, so there is nothing the old values would
        // describe.
        if (capaDaEmpresa()) setHeaderFilter(listed);
        medCdEmpresa->setFocus();
        return;
    }
    GetCapaLote();

    if (qryContOpe->Locate(QStringLiteral("CDEMPRESA"), Value(code), {.caseInsensitive = true})) {
        const QString come = qryContOpe->FieldByName(u"IDCONTCOME").asString();
        auto& entry = dbgLancLoteEdit->columns();
        // Nine columns is the entry grid with both commercial columns. Removing them leaves seven,
        // so a second company with N skips this branch instead of looking for columns that are
        // gone.
        if (come == u"N" && entry.size() == 9) {
            const int id = IndiceCol(*dbgLancLoteEdit, u"IDLLOTCOME");
            const int cd = IndiceCol(*dbgLancLoteEdit, u"CDLLOTCOME");
            const int ov = IndiceCol(*dbgLancLote, u"CDLLOTCOME");
            ColunaId = entry[id];
            ColunaCd = entry[cd];
            Coluna = dbgLancLote->columns()[ov];
            // All indices were taken before the first removal. The code column goes first: with
            // the kind at 6 and the code at 7, removing 7 leaves 6 valid, whereas removing 6 first
            // would shift the code to 6.
            dbgLancLoteEdit->removeColumn(cd);
            dbgLancLoteEdit->removeColumn(id);
            dbgLancLote->removeColumn(ov);
        } else if (come == u"S" && entry.size() != 9 && ColunaId && ColunaCd && Coluna) {
            // Insertion runs in ascending order, 6 then 7, which brings seven columns back to
            // nine. The kept columns exist only after an earlier removal, hence the test on all
            // three.
            dbgLancLoteEdit->insertColumn(6, *ColunaId);
            dbgLancLoteEdit->insertColumn(7, *ColunaCd);
            dbgLancLote->insertColumn(6, *Coluna);
        }
        const bool gerencial = qryContOpe->FieldByName(u"IDCONTGERE").asString() == u"S";
        // This visibility is more than display: PesquisaTipoConta treats a line as apportioned
        // only while the panel is visible.
        panCentCust->setVisible(gerencial);
        splLancamento->setVisible(gerencial);
    }

    const bool rows = capaRows();
    // A batch with status L can be neither altered nor deleted. With no rows this is false too,
    // while mnuIncluir stays enabled so that a first batch can be keyed.
    const bool notReleased = rows && currentIdLote() != u"L";
    mnuIncluir->setEnabled(true);
    mnuAlterar->setEnabled(notReleased);
    mnuExcluir->setEnabled(notReleased);
    mnuProcurar->setEnabled(rows);
    mnuVerificar->setEnabled(rows);
    mnuOrdenar->setEnabled(rows);
    mnuHistLote->setEnabled(rows);
    for (auto [b, m] : {std::pair{sbtIncluir, mnuIncluir},
                        {sbtAlterar, mnuAlterar},
                        {sbtExcluir, mnuExcluir},
                        {sbtProcurar, mnuProcurar},
                        {sbtVerificar, mnuVerificar},
                        {sbtOrdenar, mnuOrdenar}})
        b->setEnabled(m->enabled());

    tshFolhaDados->setEnabled(rows);
    tshFormulario->setEnabled(rows);
    mnuFolhaDados->setEnabled(tshFolhaDados->enabled());
    mnuFormulario->setEnabled(tshFormulario->enabled());

    if (onPage(tshFolhaDados) || onPage(tshFormulario)) {
        // The filter stays available while either list has rows: with no headers but an open
        // overview holding lines, none is false.
        const bool none = !rows && (!cdsLancLoteVisual.active() || cdsLancLoteVisual.isEmpty());
        mnuFiltro->setEnabled(!none);
        sbtFiltro->setEnabled(!none);
        if (none) {
            sbtVerificar->setEnabled(false);
            mnuVerificar->setEnabled(false);
        }
    } else {
        // The explicit element type is needed because menu items and buttons are different
        // classes, and a plain braced list could not deduce a common one.
        for (Control* c : std::initializer_list<Control*>{mnuFiltro, sbtFiltro, sbtVerificar, mnuVerificar})
            c->setEnabled(false);
    }
    boEmpresaAceita = true;
}

// Loads the headers of stEmpresa under the current filter values and records whose headers they
// are.
void TfrmCapaLote::GetCapaLote() {
    WaitIndicator wait(this, avi::Carregando);
    // The old rows go before the call, so they are not on show while the server works. The list is
    // left open and empty.
    if (capaRows()) {
        cdsCapaLote.emptyDataSet();
        cdsCapaLote.close();
        cdsCapaLote.createEmpty();
    }
    // The arguments go by position: the company, an empty second one, then the ten filter values
    // in the same order as in headerFilter.
    const std::string packet =
        callServer(QStringLiteral("GetCapaLote"), {stEmpresa, QString(), vsLoteIn, vsLoteFin, vsTLote, vsDtINi, vsDtFin,
                                                   vsVrTotalIni, vsVrTotalFin, vsTTotal, vsIdLote, vsTIdLote});
    // Loading reopens the list, so that its grids and commands see it open with its rows.
    cdsCapaLote.close();
    // The owner is blank while the packet loads. If loading throws, capaDaEmpresa answers false
    // instead of crediting the list to a company.
    stEmpresaCapa.clear();
    cdsCapaLote.loadPacket(packet);
    stEmpresaCapa = stEmpresa;
    enableWorkflowAfterLoad();
    tellStatus(QStringLiteral("filtro"), headerFilterText());
}

void TfrmCapaLote::tellStatus(const QString& place, const QString& text) {
    if (form::app().hasBackend()) form::app().backend().statusText(*this, place, text);
}

// Builds the status line from the filter parts in force, for example "Filtro: lotes 10 a 20; total
// 1.234,50 a 2.000,00". An unconfirmed filter or one without parts gives an empty text.
QString TfrmCapaLote::headerFilterText() const {
    if (!boConfirmado) return {};
    const QString date = QStringLiteral("dd/MM/yyyy");
    QStringList parts;
    if (vsDtINi.isValid() || vsDtFin.isValid())
        parts << QStringLiteral("período %1 a %2").arg(vsDtINi.toString(date), vsDtFin.toString(date));
    if (vsTLote == u"N") parts << QStringLiteral("lotes %1 a %2").arg(vsLoteIn, vsLoteFin);
    if (vsTTotal == u"N")
        parts << QStringLiteral("total %1 a %2")
                     .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(vsVrTotalIni, 'f', 2),
                          QLocale(QLocale::Portuguese, QLocale::Brazil).toString(vsVrTotalFin, 'f', 2));
    if (vsTIdLote == u"N") {
        // The filter keeps its statuses as "_D_C_".
        QStringList statuses;
        // "_D_C_" yields D and C; skipping empty parts drops the pieces before the first and after
        // the last underscore. A code absent from loteStatusCodes is shown as it is.
        for (const QString& code : vsIdLote.split(u'_', Qt::SkipEmptyParts)) {
            QString status = code;
            for (const CodeEntry& e : loteStatusCodes())
                if (e.code == code) status = e.text;
            statuses << status;
        }
        parts << QStringLiteral("status %1").arg(statuses.join(QStringLiteral(", ")));
    }
    return parts.isEmpty() ? QString() : QStringLiteral("Filtro: ") + parts.join(QStringLiteral("; "));
}

// The test for a blank owner matters: after the list is dropped stEmpresaCapa is empty, and an
// empty company field would otherwise match it.
bool TfrmCapaLote::capaDaEmpresa() const {
    return cdsCapaLote.active() && !stEmpresaCapa.isEmpty() && stEmpresaCapa == medCdEmpresa->text();
}

// Leaves by exception, so a caller has to place it before its first change.
void TfrmCapaLote::requireCapaDaEmpresa() const {
    if (!capaDaEmpresa()) throw Abandon();
}

// The values fill the structure by position. Several neighbours share a type, so a swapped pair
// would still compile.
TfrmCapaLote::HeaderFilter TfrmCapaLote::headerFilter() const {
    return {vsLoteIn, vsLoteFin, vsTLote, vsDtINi, vsDtFin, vsVrTotalIni, vsVrTotalFin, vsTTotal, vsIdLote, vsTIdLote};
}

// Puts back the values only; the list is not reloaded. A filter value added to headerFilter has to
// be added here as well.
void TfrmCapaLote::setHeaderFilter(const HeaderFilter& f) {
    vsLoteIn = f.loteIn;
    vsLoteFin = f.loteFin;
    vsTLote = f.tLote;
    vsDtINi = f.dtIni;
    vsDtFin = f.dtFin;
    vsVrTotalIni = f.vrTotalIni;
    vsVrTotalFin = f.vrTotalFin;
    vsTTotal = f.tTotal;
    vsIdLote = f.idLote;
    vsTIdLote = f.tIdLote;
}

// Conference and release both need the header page and a header list in browse state. Conference
// is open to any status but L; release wants status C and no errors. A batch at C with QTERROLOTE
// 2 can therefore be checked again but not released.
void TfrmCapaLote::enableWorkflowAfterLoad() {
    const bool header = onPage(tshFolhaDados);
    const QString id = currentIdLote();
    mnuConferencia->setEnabled(header && id != u"L" && capaBrowse() && capaRows());
    sbtConferencia->setEnabled(mnuConferencia->enabled());
    mnuLiberacao->setEnabled(id == u"C" && header && capaBrowse() && noErrors());
    sbtLiberacao->setEnabled(mnuLiberacao->enabled());
}

QString TfrmCapaLote::currentIdLote() { return currentText(cdsCapaLote, u"IDLOTE"); }

// A closed or empty list and a null count all pass as no errors, so the caller must test the
// status as well.
bool TfrmCapaLote::noErrors() {
    if (!cdsCapaLote.active() || cdsCapaLote.isEmpty()) return true;
    FieldRef f = cdsCapaLote.field(u"QTERROLOTE");
    return f.isNull() || f.asNumber() == 0;
}

// The dialog is built once and reused; prepare runs before each showing. showModal returns after
// the dialog closes, so the caller can read boConfirmado straight away.
void TfrmCapaLote::CriaFiltroCapa() {
    if (!boFiltro) {
        frmFiltroCapa = std::make_unique<TfrmFiltroCapa>(*this);
        boFiltro = true;
    }
    frmFiltroCapa->prepare();
    frmFiltroCapa->showModal();
}

}  // namespace ctb
