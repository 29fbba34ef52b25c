/*
 * Builds the field lists that give the batch window's record sets and look-ups their columns:
 * name, type, size, caption, visibility, width and edit mask. The local helpers convert the
 * literals and call the text, date and number factories, and two wrappers then adjust a finished
 * definition. The public functions return a new list on each call, so a caller may alter its own
 * without touching another's; recordFields picks one of them by component name. Order within a
 * list matters, since record sets also address fields by index and pick lists show the columns in
 * it.
 */
#include "Records.h"

#include <QHash>

namespace ctb {

namespace {

// Captions go through fromUtf8 because they hold accents, as in "Observação", which Latin-1
// decoding would garble; the field names are plain ASCII. The size is a limit as well: an
// assignment through FieldRef cuts a longer text to it, so shrinking one loses characters.
FieldDef text(const char* name, int size, const char* label = "", bool hidden = false) {
    return textField(QString::fromLatin1(name), size, QString::fromUtf8(label), hidden);
}
FieldDef hiddenText(const char* name, int size) { return text(name, size, "", true); }
FieldDef date(const char* name, const char* label = "", bool hidden = false) {
    return dateField(QString::fromLatin1(name), QString::fromUtf8(label), hidden);
}
FieldDef number(const char* name, const char* label = "", bool hidden = false) {
    return numberField(QString::fromLatin1(name), QString::fromUtf8(label), hidden);
}
// Changes its own copy and returns it, so the wrappers can nest around any helper. Width is
// independent of size: in lancLoteFields NRDOCULOTE holds 20 characters but is displayed at 23,
// while NMCONTCTBL holds 40 and is displayed at 30.
FieldDef withDisplay(FieldDef f, int width) {
    f.displayWidth = width;
    return f;
}
FieldDef withMask(FieldDef f, const char* mask) {
    f.editMask = QString::fromLatin1(mask);
    return f;
}

}  // namespace

FieldDefs capaLoteFields() {
    return {
        withDisplay(text("CDLOTE", 20, "Lote"), 20),
        text("IDLOTE", 1, "Status"),
        number("QTERROLOTE", "Erros"),
        date("DTINICLOTE", "Dt.Inicial"),
        date("DTFINALOTE", "Dt. Final"),
        withDisplay(text("DSOBSELOTE", 100, "Observação"), 100),
        number("VRTOTCRDIGI", "Total Crédito"),
        number("VRTOTDBDIGI", "Total Débito"),
        hiddenText("CDEMPRESA", 2),
        number("VRTOTAINFO", "", true),
        text("IDTPMOVLOTE", 2, "Tipo de Movimento"),
    };
}

// CDEMPRESA, CDLOTE, NRLANCLOTE and NRSEQLANLOTE have the same sizes here as in rateCCustoFields
// (2, 20, 6 and 5), so a value copied between the two sets is not cut. Change them together.
FieldDefs lancLoteFields() {
    return {
        withDisplay(text("CDLOTE", 20), 20),
        text("CDEMPRESA", 2),
        text("NRLANCLOTE", 6),
        text("NRSEQLANLOTE", 5),
        date("DTLANCLOTE"),
        text("CDHISTPADR", 4),
        withDisplay(text("NRDOCULOTE", 20), 23),
        text("DSHISTLOTE", 200),
        number("VRLANCLOTE", "Valor"),
        text("CDCONTCTBL", 20),
        text("IDLLOTCOME", 1),
        withDisplay(text("NMCONTCTBL", 40), 30),
        text("CDCONTREDU", 20, "Código Reduzido"),
        text("CDLLOTCOME", 21),
        hiddenText("IDTIPOCOME", 1),
        hiddenText("IDCONTCCUS", 1),
        text("IDTPLANCLOTE", 2, "Tipo Lançamento"),
    };
}

// CDFILIAL and CDCENTCUST share one mask because both are four-character codes. DTCOMPRATECCUS
// remains a date field whatever its mask, so its value is a whole day.
FieldDefs rateCCustoFields() {
    return {
        text("CDEMPRESA", 2),
        text("CDLOTE", 20),
        text("NRLANCLOTE", 6),
        text("NRSEQLANLOTE", 5),
        withMask(text("CDFILIAL", 4), kCodFilialMask),
        withMask(text("CDCENTCUST", 4), kCodFilialMask),
        number("VRRATECCUS", "Valor"),
        text("NMFILIAL", 30),
        text("NMCENTCUST", 40),
        withMask(date("DTCOMPRATECCUS"), kCompetenciaMask),
    };
}

// Delegates instead of repeating the list, so the two sets keep the same fields at the same
// indices when one is changed.
FieldDefs rateCCustoEspelhoFields() { return rateCCustoFields(); }

// Nearly the fields of lancLoteFields, but in display order, so indices do not carry over:
// NRLANCLOTE is 0 here and 2 there. Match the two by name. DSHISTLOTE is also shorter, 60 against
// 200, so this set cannot serve as the source of the full text. IDTPMOVLOTE is hidden although it
// has a caption.
FieldDefs lancLoteVisualFields() {
    return {
        text("NRLANCLOTE", 6, "Lançamento"),
        text("CDCONTCTBL", 20, "Conta Contábil"),
        date("DTLANCLOTE", "Dt. Lanc."),
        number("VRLANCLOTE", "Valor"),
        text("DSHISTLOTE", 60, "Histórico"),
        hiddenText("CDEMPRESA", 2),
        hiddenText("CDHISTPADR", 4),
        hiddenText("CDLOTE", 20),
        withDisplay(hiddenText("NRDOCULOTE", 20), 23),
        hiddenText("NRSEQLANLOTE", 5),
        hiddenText("IDLLOTCOME", 1),
        hiddenText("NMCONTCTBL", 40),
        hiddenText("CDLLOTCOME", 21),
        text("IDTPMOVLOTE", 2, "Tipo de Movimento", true),
        text("IDTPLANCLOTE", 1, "Tipo Lançamento"),
    };
}

FieldDefs pesqLoteFields() { return {text("CDLOTE", 20)}; }

FieldDefs dtIniFiltroFields() { return {date("DTINICCONT"), date("DTFINACONT")}; }

// NMERRO takes 150 characters; a longer message assigned to it loses its end.
FieldDefs erroFields() {
    return {
        text("CDEMPRESA", 2), text("CDLOTE", 20), number("CDERRO"),
        text("NMERRO", 150),  number("TOTDEB"),   number("TOTCRED"),
    };
}

FieldDefs contOpeFields() {
    return {
        date("DTINICLANC"), date("DTFINALANC"), text("CDEMPRESA", 2), text("IDCONTCOME", 1), text("IDCONTGERE", 1),
    };
}

// The code is declared wider than its four characters so that a picked code is never cut.
FieldDefs loteFields() { return {withDisplay(text("CDLOTE", 20, "Código"), 25), text("DSOBSELOTE", 30, "Descrição")}; }

FieldDefs loteVazioFields() { return {text("CDLOTE", 20)}; }

FieldDefs empresaFields() { return {text("CDEMPRESA", 2, "Código"), text("NMEMPRESA", 40, "Nome")}; }

// The sizes of CDCONTCTBL, NMCONTCTBL, CDCONTREDU, IDCONTCCUS and IDTIPOCOME equal those in
// lancLoteFields, so a picked account's values fit an entry uncut. The hidden fields travel with
// the row without appearing as columns.
FieldDefs contCtblFields() {
    return {
        text("CDCONTCTBL", 20, "Código"), text("NMCONTCTBL", 40, "Nome"), hiddenText("CDNVCONTCTBL", 1),
        hiddenText("CDCONTREDU", 20),     hiddenText("IDCONTCCUS", 1),    hiddenText("CDRATEIO", 3),
        hiddenText("IDTIPOCOME", 1),
    };
}

FieldDefs contCtblFiltroFields() {
    return {text("CDCONTCTBL", 20, "Código"), text("NMCONTCTBL", 40, "Nome"), hiddenText("CDNVCONTCTBL", 1)};
}

// NMCONTCTBL is 50 wide here and 40 in the other account lists, so a name of 45 characters is
// whole in this set but would be cut when assigned in those.
FieldDefs contCtblFContFields() {
    return {text("CDCONTCTBL", 20, "Código"), text("NMCONTCTBL", 50, "Nome"), hiddenText("CDNVCONTCTBL", 1)};
}

// Not interchangeable by index with contOpeFields: IDCONTCOME is at 2 here and at 3 there, where
// CDEMPRESA comes before it.
FieldDefs contOpFiltroFields() { return {date("DTINICLANC"), date("DTFINALANC"), text("IDCONTCOME", 1)}; }

FieldDefs histPadrFields() { return {text("CDHISTPADR", 4, "Código"), text("DSHISTPADR", 60, "Nome")}; }

FieldDefs filialFields() { return {text("CDFILIAL", 4, "Código"), text("NMFILIAL", 30, "Nome")}; }

FieldDefs centCustFields() { return {text("CDCENTCUST", 4, "Código"), text("NMCENTCUST", 40, "Nome")}; }

FieldDefs clienteFields() {
    return {
        hiddenText("CDCLIENTE", 21),
        hiddenText("IDTPIJURCLIE", 1),
        text("NRINSJURCLIE", 20, "Inscrição"),
        text("NMRAZSOCCLIE", 50, "Nome"),
    };
}

// Keeps the positions of clienteFields (code, person type flag, inscription, name), with the two
// hidden fields first, so the first visible column is index 2 in both.
FieldDefs fornecedorFields() {
    return {
        hiddenText("CDFORNECED", 21),
        hiddenText("IDTPIJURFORN", 1),
        text("NRINSJURFORN", 20, "Inscrição"),
        text("NMRAZSOCFORN", 40, "Nome"),
    };
}

FieldDefs bancoFields() {
    return {
        text("CDREDUCONT", 3, "Cód. Red."),       text("NMBANCO", 30, "Banco"), text("CDAGENCIA", 5, "Agência"),
        text("CDCONTCORR", 10, "Conta Corrente"), hiddenText("CDBANCO", 3),     hiddenText("DSCONTCORR", 20),
    };
}

// NRSEQLANLOTE is declared 6 wide here and 5 in the batch lists; a value from those fits, but one
// of six characters would be cut going back.
FieldDefs confRatcCusFields() {
    return {text("NRLANCLOTE", 6), text("CDLOTE", 20), text("CDCONTCTBL", 20), text("NRSEQLANLOTE", 6)};
}

FieldDefs confValorRateioFields() { return confRatcCusFields(); }

FieldDefs confFilialNaoRelacFields() {
    return {
        text("CDLOTE", 20),     text("NRLANCLOTE", 6), text("NRSEQLANLOTE", 5), text("CDCONTCTBL", 20),
        text("NMCONTCTBL", 40), text("CDFILIAL", 4),   text("NMFILIAL", 30),
    };
}

FieldDefs confCentCustFilFields() {
    return {text("NRLANCLOTE", 6), text("CDCONTCTBL", 20), text("CDFILIAL", 4), text("CDCENTCUST", 4)};
}

FieldDefs confIdentFields() { return {text("CDCONTCTBL", 20), text("NRSEQLANLOTE", 6), text("NRLANCLOTE", 6)}; }

FieldDefs confCodComerFields() {
    return {
        text("CDLOTE", 20),    text("NRLANCLOTE", 6),  text("CDCONTCTBL", 20),
        text("IDLLOTCOME", 1), text("CDLLOTCOME", 21), text("NRSEQLANLOTE", 6),
    };
}

// Shares the list of confCodComerFields, so a field added for one check appears in the other's
// result set too.
FieldDefs confLancIdentFields() { return confCodComerFields(); }

FieldDefs confFornFields() {
    return {
        text("CDLOTE", 20),     text("NRLANCLOTE", 6),   text("CDCONTCTBL", 20),
        text("CDLLOTCOME", 21), text("NRSEQLANLOTE", 6),
    };
}

FieldDefs confClieFields() {
    return {text("NRLANCLOTE", 6), text("CDLOTE", 20), text("CDCONTCTBL", 20), text("CDLLOTCOME", 21)};
}

// The same four fields as confClieFields, but CDLOTE comes before NRLANCLOTE here, so code that
// handles both must go by name.
FieldDefs confBancoFields() {
    return {text("CDLOTE", 20), text("NRLANCLOTE", 6), text("CDCONTCTBL", 20), text("CDLLOTCOME", 21)};
}

FieldDefs confDtLancFields() { return {text("NRLANCLOTE", 6)}; }

FieldDefs confLancLoteFields() { return {text("NRLANCLOTE", 6), number("VRLANCLOTE")}; }

FieldDefs confTodosLancFields() { return {number("CREDITO"), number("DEBITO"), number("TOTALGERAL")}; }

// An unknown name gives an empty list rather than an error, so callers have to check for it.
// "qryContCtbl" gives contCtblFields; the dialogs' variants of that component,
// contCtblFiltroFields and contCtblFContFields, must be called directly.
FieldDefs recordFields(QStringView componentName) {
    using Maker = FieldDefs (*)();
    // Built once, on the first call. Keys must be written in lower case, because the name is
    // lowered before the search and a key with a capital would never match. The values are
    // functions, so a list is made only when asked for.
    static const QHash<QString, Maker> byName = {
        {"cdscapalote", capaLoteFields},
        {"cdslanclote", lancLoteFields},
        {"cdsrateccusto", rateCCustoFields},
        {"cdsrateccustoespelho", rateCCustoEspelhoFields},
        {"cdslanclotevisual", lancLoteVisualFields},
        {"cdspesqlote", pesqLoteFields},
        {"cdsdtinifiltro", dtIniFiltroFields},
        {"qryerro", erroFields},
        {"qrycontope", contOpeFields},
        {"cdslote", loteFields},
        {"cdslotevazio", loteVazioFields},
        {"qryempresa", empresaFields},
        {"qrycontctbl", contCtblFields},
        {"qryhistpadr", histPadrFields},
        {"qryfilial", filialFields},
        {"qrycentcust", centCustFields},
        {"qrycliente", clienteFields},
        {"qryfornecedor", fornecedorFields},
        {"qrybanco", bancoFields},
        {"cdsconfratccus", confRatcCusFields},
        {"cdsconfvalorrateio", confValorRateioFields},
        {"cdsconffilialnaorelac", confFilialNaoRelacFields},
        {"cdsconfcentcustfil", confCentCustFilFields},
        {"cdsconfident", confIdentFields},
        {"cdsconfcodcomer", confCodComerFields},
        {"cdsconflancident", confLancIdentFields},
        {"cdsconfforn", confFornFields},
        {"cdsconfclie", confClieFields},
        {"cdsconfbanco", confBancoFields},
        {"cdsconfdtlanc", confDtLancFields},
        {"cdsconflanclote", confLancLoteFields},
        {"cdsconftodoslanc", confTodosLancFields},
    };
    // "cdsCapaLote" becomes "cdscapalote", which finds capaLoteFields and returns its 11 fields.
    const auto it = byName.constFind(componentName.toString().toLower());
    return it == byName.constEnd() ? FieldDefs{} : (*it)();
}

}  // namespace ctb
