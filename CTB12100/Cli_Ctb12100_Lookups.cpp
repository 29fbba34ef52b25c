// Look-ups of the line being keyed: accounts by list and by reduced code, standard histories,
// suppliers, banks and clients; the commercial kind taken from the account and the check of
// the commercial code; the apportionment kind of the line's account.
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/Picture.h"
#include "platform/Search.h"

namespace ctb {

namespace {

// The master table of a commercial kind: its query, the fields of its code parameters, the
// search texts and the not-found key. Kinds other than F, B and C have none.
struct CommercialKind {
    // Both pointers refer to members of the window, so a CommercialKind must not outlive it. The
    // functions here use it as a local value.
    TADOIBQuery* query;
    DataSource* source;
    // code is the field copied into the line, param and all are the query's parameters, and the
    // last three are msgPadrao keys.
    const char16_t *code, *param, *all, *title, *empty, *notFound;
};

}  // namespace

// Maps the one-letter kind to its master table. Any other text, a blank included, gives nullopt,
// and the callers then return without a message.
static std::optional<CommercialKind> commercialKind(TfrmCapaLote& w, const QString& kind) {
    if (kind == u"F")
        return CommercialKind{w.qryFornecedor.get(), &w.dtsFornecedor, u"CDFORNECED", u"P_CDFORNECED",
                              u"P_TCDFORNECED",      u"Forn",          u"Forn_NCad",  u"Forn_Cad"};
    // Banks are found by reduced account code, so the line's CDLLOTCOME holds a CDREDUCONT value
    // for this kind.
    if (kind == u"B")
        return CommercialKind{w.qryBanco.get(), &w.dtsBanco, u"CDREDUCONT",    u"P_CDREDUCONT",
                              u"P_TCDREDUCONT", u"ContCor",  u"ContCorr_NCad", u"Banc_Cad"};
    if (kind == u"C")
        return CommercialKind{w.qryCliente.get(), &w.dtsCliente, u"CDCLIENTE", u"P_CDCLIENTE",
                              u"P_TCDCLIENTE",    u"Client",     u"Clie_NCad", u"Clie_Cad"};
    return std::nullopt;
}

void TfrmCapaLote::dbgLancLoteEditEditButtonClick() {
    // The account and history searches return at once unless the line is being edited, so a line
    // in browse state is put into edit first. A line already being inserted keeps its state.
    if (cdsLancLote.state() == RecordSet::State::Browse) cdsLancLote.edit();
    const QString column = dbgLancLoteEdit->selectedField();
    if (column == u"CDCONTCTBL") pesquisaCredito_Debito();
    else if (column == u"CDCONTREDU") pesquisaCod_Redu();
    else if (column == u"CDHISTPADR") pesquisaHistorico();
    else if (column == u"CDLLOTCOME") pesquisaBancos();
}

// The account the query stands on goes into the line; then its commercial kind.
static void copyPickedAccount(TfrmCapaLote& w) {
    // The fields have the same names on both sides, so one list serves for reading and writing.
    // The query must still stand on the picked row, since Vd_IdentComer reads the kind from it as
    // well.
    for (const char16_t* f : {u"CDCONTCTBL", u"CDCONTREDU", u"NMCONTCTBL", u"IDTIPOCOME", u"IDCONTCCUS"})
        w.cdsLancLote.field(f).setAsString(w.qryContCtbl->FieldByName(f).asString());
    w.Vd_IdentComer();
}

// Reopens the account query for the whole list and lets the user pick. A cancelled search leaves
// the line as it was.
void TfrmCapaLote::pesquisaCredito_Debito() {
    if (!cdsLancLote.editing()) return;
    qryContCtbl->Close();
    qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QStringLiteral("T"));
    qryContCtbl->Open();
    if (Pesquisar(&dtsContCtbl, msgPadrao.msg(u"CTCTB") + u'|' + msgPadrao.msg(u"CONT_INV"), false, true))
        copyPickedAccount(*this);
}

// Uses the same query and copy as pesquisaCredito_Debito, but searches through the account tree
// and hands it the line's present reduced code.
void TfrmCapaLote::pesquisaCod_Redu() {
    if (!cdsLancLote.editing()) return;
    qryContCtbl->Close();
    qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QStringLiteral("T"));
    qryContCtbl->Open();
    if (PesqArv(&dtsContCtbl, DBPict(ptContCtbl), QStringLiteral("CDCONTCTBL;CDNVCONTCTBL;NMCONTCTBL1"),
                msgPadrao.msg(u"CDREDUZIDO"), cdsLancLote.field(u"CDCONTREDU").asString()))
        copyPickedAccount(*this);
}

void TfrmCapaLote::pesquisaHistorico() {
    if (!cdsLancLote.editing()) return;
    qryHistPadr->Close();
    qryHistPadr->ParamByName(u"P_TCDHISTPADR").setAsString(QStringLiteral("T"));
    qryHistPadr->Open();
    if (Pesquisar(&dtsHistPadr, msgPadrao.msg(u"HistPadr") + u'|' + msgPadrao.msg(u"HistPadr_NCad"), false, true)) {
        cdsLancLote.field(u"CDHISTPADR").setAsString(qryHistPadr->FieldByName(u"CDHISTPADR").asString());
        // The text of the standard history replaces whatever description the line had.
        cdsLancLote.field(u"DSHISTLOTE").setAsString(qryHistPadr->FieldByName(u"DSHISTPADR").asString());
    }
}

// The line's kind decides which master table is searched, so a line without a commercial kind
// opens no search.
void TfrmCapaLote::pesquisaBancos() {
    const auto kind = commercialKind(*this, currentText(cdsLancLote, u"IDLLOTCOME"));
    if (!kind) return;
    kind->query->Close();
    kind->query->ParamByName(kind->all).setAsString(QStringLiteral("T"));
    // The bank query gets a blank code besides the flag. The string_view makes this a comparison
    // of text; comparing the bare pointers would compare addresses.
    if (std::u16string_view(kind->param) == u"P_CDREDUCONT")
        kind->query->ParamByName(kind->param).setAsString(QStringLiteral(" "));
    kind->query->Open();
    if (Pesquisar(kind->source, msgPadrao.msg(kind->title) + u'|' + msgPadrao.msg(kind->empty), false, true)) {
        if (cdsLancLote.state() == RecordSet::State::Browse) cdsLancLote.edit();
        cdsLancLote.field(u"CDLLOTCOME").setAsString(kind->query->FieldByName(kind->code).asString());
    }
}

// Derives the commercial kind from the account that qryContCtbl stands on. A closed or empty query
// counts as an account without a kind, which clears both commercial fields.
void TfrmCapaLote::Vd_IdentComer() {
    if (cdsLancLote.editing()) {
        const QString kind = qryContCtbl->Active() && !qryContCtbl->IsEmpty()
                                 ? qryContCtbl->FieldByName(u"IDTIPOCOME").asString()
                                 : QString();
        if (EmptyString(kind)) {
            cdsLancLote.field(u"CDLLOTCOME").clear();
            cdsLancLote.field(u"IDLLOTCOME").clear();
        } else {
            // A code is valid only within its own kind. A supplier code under F is cleared when
            // the new account is of kind B, and kept when it is F again. The comparison has to
            // come before the next line overwrites the old kind.
            if (cdsLancLote.field(u"IDLLOTCOME").asString() != kind) cdsLancLote.field(u"CDLLOTCOME").clear();
            cdsLancLote.field(u"IDLLOTCOME").setAsString(kind);
        }
    }
    const QString column = dbgLancLoteEdit->selectedField();
    if (column == u"CDLLOTCOME" || column == u"VRLANCLOTE") Habilita_Rateio();
}

// Looks the keyed code up in the master table of its kind. Lines without a known kind pass
// unchecked.
void TfrmCapaLote::Vd_CodComer() {
    if (!cdsLancLote.active() || cdsLancLote.isEmpty()) return;
    const auto kind = commercialKind(*this, cdsLancLote.field(u"IDLLOTCOME").asString());
    if (!kind) return;
    const QString code = cdsLancLote.field(u"CDLLOTCOME").asString();
    kind->query->Close();
    kind->query->ParamByName(kind->param).setAsString(code);
    kind->query->ParamByName(kind->all).setAsString(QString());
    kind->query->Open();
    if (!kind->query->IsEmpty()) return;
    // The focus moves to the code before the message. A blank code is asked for with CodComer_Inf;
    // a filled but unknown one gets the not-found text of its kind.
    focusField(cdsLancLote.field(u"CDLLOTCOME"));
    MensErro(msgPadrao.msg(EmptyString(code) ? u"CodComer_Inf" : kind->notFound), true);
}

// Decides whether the current line is apportioned: its account must load, IDCONTCCUS must begin
// with G or R, and the panel must be visible for this company. Then boGerencial is set, the
// apportionment is enabled and the focus moves to its grid. In all other cases boGerencial is
// cleared and the focus stays.
void TfrmCapaLote::PesquisaTipoConta() {
    const bool found = lancLoteRows() && loadLineAccount();
    const QString kind = found ? qryContCtbl->FieldByName(u"IDCONTCCUS").asString() : QString();
    if ((kind.startsWith(u'G') || kind.startsWith(u'R')) && panCentCust->visible()) {
        boGerencial = true;
        Habilita_Rateio();
        dbgLancCusto->setFocus();
        return;
    }
    boGerencial = false;
}

}  // namespace ctb
