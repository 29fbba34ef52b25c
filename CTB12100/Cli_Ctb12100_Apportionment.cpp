// The current line's apportionment over branches and cost centres: enabling its grid, the
// check of a line's rows (required, optional or refused by the account's kind), the row
// events with their checks and sends, the grid's look-ups and keys, leaving the panel and the
// enabling that follows the rows' state.
#include <cmath>
#include "Cli_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/Search.h"
#include "platform/ShowAvi.h"
#include "platform/form/Application.h"

namespace ctb {

using form::Control;
using State = RecordSet::State;
namespace key = form::key;

// Installs the handlers through which a row passes. Typing reaches the column handlers, posting
// runs the checks in cdsRateCCustoBeforePost and then the send in cdsRateCCustoAfterPost, and a
// delete reaches the server in the before handler, ahead of the local removal. Code that calls
// post() or remove() on the set triggers the same handlers as the user does.
void TfrmCapaLote::wireApportionmentEvents() {
    cdsRateCCusto.beforeInsert = [this](RecordSet&) { cdsRateCCustoBeforeInsert(); };
    cdsRateCCusto.onNewRecord = [this](RecordSet&) { cdsRateCCustoNewRecord(); };
    cdsRateCCusto.beforeEdit = [this](RecordSet&) { cdsRateCCustoBeforeEdit(); };
    cdsRateCCusto.beforePost = [this](RecordSet&) { cdsRateCCustoBeforePost(); };
    cdsRateCCusto.afterPost = [this](RecordSet&) { cdsRateCCustoAfterPost(); };
    cdsRateCCusto.beforeDelete = [this](RecordSet&) { cdsRateCCustoBeforeDelete(); };
    cdsRateCCusto.afterDelete = [this](RecordSet&) { cdsRateCCustoAfterDelete(); };
    // A cancel also drops what the change log still holds, so that no abandoned edit goes out with
    // the next row's change packet.
    cdsRateCCusto.afterCancel = [](RecordSet& rs) { rs.cancelUpdates(); };
    dtsRateCCusto.onStateChange = [this](DataSource&) { dtsRateCCustoStateChange(); };
    dbgLancCusto->onEnter = [this](Control&) { dbgLancCustoEnter(); };
    dbgLancCusto->onColEnter = [this](form::Grid&) { dbgLancCustoColEnter(); };
    dbgLancCusto->onColExit = [this](form::Grid&) { dbgLancCustoColExit(); };
    dbgLancCusto->onKeyDown = [this](Control&, int& k, form::Modifiers m) { dbgLancCustoKeyDown(k, m); };
    dbgLancCusto->onEditButtonClick = [this](form::Grid&) { dbgLancCustoEditButtonClick(); };
    panCentCust->onExit = [this](Control&) { panCentCustExit(); };
}

// Opens the apportionment grid only for a line that can carry rows: its account's kind is not O
// and its value is not zero at two decimals. A value of 0.004 rounds to 0.00 and leaves the grid
// off. The account is read first, which leaves qryContCtbl on the current line's account.
void TfrmCapaLote::Habilita_Rateio() {
    if (lancLoteRows() || cdsLancLote.editing()) loadLineAccount();
    const bool on = lancLoteRows() && cdsLancLote.field(u"IDCONTCCUS").asString() != u"O" &&
                    RoundDec(cdsLancLote.field(u"VRLANCLOTE").asNumber(), 2) != 0;
    dbgLancCusto->setEnabled(on);
}

// Checks the current line's rows by the kind of its account. O removes them, G and R demand that
// they add up to the line's value, and L demands it only once the total is not zero. With any
// other kind, or an account that is not found, nothing is checked. A refusal leaves through
// MensErro and does not return to the caller.
void TfrmCapaLote::ValidaLancCusto() {
    const QString kind = loadLineAccount() ? qryContCtbl->FieldByName(u"IDCONTCCUS").asString() : QString();
    boGerencial = kind == u"G" || kind == u"R";
    if (!cdsRateCCusto.active()) return;
    // The filter has to be in place before the kind is acted on: the loop for kind O empties
    // whatever the set shows, and the total below adds up every visible row.
    filterRateCCusto();
    if (kind == u"O") {
        // The line keeps none: its rows go here and on the server, so that none comes back.
        while (!cdsRateCCusto.isEmpty()) {
            // A row still being keyed is given up first. If it was the only one, newly inserted,
            // the cancel itself empties the set, hence the second test before the removal.
            if (cdsRateCCusto.editing()) cdsRateCCusto.cancel();
            if (cdsRateCCusto.isEmpty()) break;
            cdsRateCCusto.first();
            // The removal runs cdsRateCCustoBeforeDelete, which deletes the row on the server. In
            // a batch with status L that handler refuses, which also ends this loop.
            cdsRateCCusto.remove();
        }
        return;
    }
    if (kind != u"G" && kind != u"L" && kind != u"R") return;
    // An open row is posted so that its value counts in the total; its own checks may refuse it
    // here.
    if (cdsRateCCusto.editing()) cdsRateCCusto.post();

    const int rows = cdsRateCCusto.recordCount();
    const auto col = [this](const char* f) { return cdsRateCCusto.fieldIndex(f); };
    const int value = col("VRRATECCUS"), filial = col("CDFILIAL"), centro = col("CDCENTCUST"),
              date = col("DTCOMPRATECCUS");
    QSet<QString> stlValidacao;
    // The total is kept in whole cents so that the comparison is exact. Rows of 33.33, 33.33 and
    // 33.34 give 3333 + 3333 + 3334 = 10000, equal to a line of 100.00, where a sum of doubles
    // could miss by a tiny fraction.
    long long cents = 0;
    for (int i = 0; i < rows; ++i) {
        cents += std::llround(cdsRateCCusto.valueAt(i, value).toNumber() * 100.0);
        QString k;
        for (const char* f : {"CDEMPRESA", "CDLOTE", "NRLANCLOTE", "NRSEQLANLOTE", "CDFILIAL"})
            k += cdsRateCCusto.valueAt(i, col(f)).toText();
        // The date is part of this key, so the same branch and cost centre on two different dates
        // pass here. The search in cdsRateCCustoBeforePost compares the pair without the date.
        k += cdsRateCCusto.displayTextAt(i, date) + cdsRateCCusto.valueAt(i, centro).toText();
        if (stlValidacao.contains(k)) {
            // Row indexes start at 0 and record numbers at 1. The cursor is put on the second of
            // the two equal rows before the message.
            cdsRateCCusto.setRecNo(i + 1);
            MensErro(msgPadrao.format(u"Chave2", {cdsRateCCusto.valueAt(i, filial).toText(),
                                                  cdsRateCCusto.valueAt(i, centro).toText()}),
                     true);
        }
        stlValidacao.insert(k);
    }
    if (rows > 0) cdsRateCCusto.first();
    // A line of 150.00 without rows has a total of 0: under kind L it passes, while under G or R
    // the comparison of 0 with 15000 refuses it.
    if (cents != 0 || boGerencial) {
        const long long line = std::llround(RoundDec(cdsLancLote.field(u"VRLANCLOTE").asNumber(), 2) * 100.0);
        if (cents != line) {
            pgcPadrao->setActivePage(tshLancLote);
            focusField(cdsRateCCusto.field(u"VRRATECCUS"));
            MensErro(msgPadrao.msg(u"TOTAL"), true);
        }
    }
}

// The rows of the entry are read once and grouped by line, and each account's kind is asked
// for once, instead of filtering the rows and reading the account for every line. A line that
// fails (or a kind O line that still has rows) is handed to ValidaLancCusto with the
// cursor on it, so that what the user sees is exactly that check's.
void TfrmCapaLote::checkEntryApportionment() {
    // Without an open row set or without lines there is nothing to check, and boGerencial keeps
    // its value.
    if (!cdsRateCCusto.active() || !lancLoteRows()) return;
    if (cdsRateCCusto.editing()) cdsRateCCusto.post();
    struct LineRows {
        long long cents = 0;
        bool duplicate = false;
        bool any = false;
    };
    QHash<QString, LineRows> byLine;
    const QString batch = currentText(cdsCapaLote, u"CDLOTE");
    // The separator keeps two lines apart whose numbers would run together: entry 1 with sequence
    // 23 and entry 12 with sequence 3 would both read 123.
    auto lineKey = [](const QString& nr, const QString& seq) { return nr + QChar(0x1f) + seq; };
    auto indexRows = [&] {
        byLine.clear();
        QSet<QString> keys;
        // The set normally shows only the current line's rows; the filter is lifted so that one
        // pass sees the rows of every line.
        cdsRateCCusto.setFiltered(false);
        const auto col = [this](const char* f) { return cdsRateCCusto.fieldIndex(f); };
        const int nr = col("NRLANCLOTE"), seq = col("NRSEQLANLOTE"), lote = col("CDLOTE"), value = col("VRRATECCUS"),
                  empresa = col("CDEMPRESA"), filial = col("CDFILIAL"), centro = col("CDCENTCUST"),
                  date = col("DTCOMPRATECCUS");
        for (int i = 0, n = cdsRateCCusto.recordCount(); i < n; ++i) {
            // The line key does not hold the batch, so rows of another batch are skipped before
            // they could be added to a line with the same numbers.
            if (cdsRateCCusto.valueAt(i, lote).toText() != batch) continue;
            const QString line = lineKey(cdsRateCCusto.valueAt(i, nr).toText(), cdsRateCCusto.valueAt(i, seq).toText());
            LineRows& r = byLine[line];
            r.any = true;
            r.cents += std::llround(cdsRateCCusto.valueAt(i, value).toNumber() * 100.0);
            // Built from the same columns as the key in ValidaLancCusto. If one of the two keys
            // changes, the other must follow, or this pass would overlook a duplicate that the
            // single check refuses.
            const QString key = line + QChar(0x1f) + cdsRateCCusto.valueAt(i, empresa).toText() +
                                cdsRateCCusto.valueAt(i, filial).toText() + cdsRateCCusto.displayTextAt(i, date) +
                                cdsRateCCusto.valueAt(i, centro).toText();
            if (keys.contains(key)) r.duplicate = true;
            keys.insert(key);
        }
    };
    QHash<QString, QString> kinds;
    // Asks for an account's kind once and remembers it, an account that is not found included:
    // that gives an empty kind, for which the loop below checks nothing. It moves qryContCtbl, so
    // after the loop that query need not stand on the current line's account.
    auto kindOf = [&](const QString& account) {
        auto it = kinds.constFind(account);
        if (it != kinds.constEnd()) return *it;
        qryContCtbl->Close();
        qryContCtbl->ParamByName(u"P_CDCONTCTBL").setAsString(account);
        qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QString());
        qryContCtbl->Open();
        QString kind = qryContCtbl->IsEmpty() ? QString() : qryContCtbl->FieldByName(u"IDCONTCCUS").asString();
        kinds.insert(account, kind);
        return kind;
    };
    indexRows();
    const int nr = cdsLancLote.fieldIndex("NRLANCLOTE"), seq = cdsLancLote.fieldIndex("NRSEQLANLOTE"),
              conta = cdsLancLote.fieldIndex("CDCONTCTBL"), valor = cdsLancLote.fieldIndex("VRLANCLOTE");
    QString kind;
    for (int i = 0, n = cdsLancLote.recordCount(); i < n; ++i) {
        kind = kindOf(cdsLancLote.valueAt(i, conta).toText());
        const auto found =
            byLine.constFind(lineKey(cdsLancLote.valueAt(i, nr).toText(), cdsLancLote.valueAt(i, seq).toText()));
        // A line absent from the index counts as one with a total of zero, no duplicate and no
        // rows, so a G or R line lacking its apportionment is still caught.
        const LineRows rows = found == byLine.constEnd() ? LineRows{} : *found;
        bool recheck = false;
        if (kind == u"O") {
            recheck = rows.any;
        } else if (kind == u"G" || kind == u"L" || kind == u"R") {
            const long long line = std::llround(RoundDec(cdsLancLote.valueAt(i, valor).toNumber(), 2) * 100.0);
            // The rule of ValidaLancCusto in one expression. For a line of 100.00, rows totalling
            // 80.00 give 8000 against 10000 and call for the full check under all three kinds; a
            // total of 0 does so under G and R but not under L.
            recheck = rows.duplicate || ((rows.cents != 0 || kind != u"L") && rows.cents != line);
        }
        if (!recheck) continue;
        // ValidaLancCusto works on the current line, so the cursor has to move there first.
        cdsLancLote.setRecNo(i + 1);
        ValidaLancCusto();
        // Only a kind O line gets here without a refusal: its rows went, the rest moved up.
        indexRows();
    }
    // As the last line's check leaves it; the caller filters the rows to the current line.
    boGerencial = kind == u"G" || kind == u"R";
}

// Renews the copy in which cdsRateCCustoBeforePost looks for an existing pair. Searching a
// separate set leaves the cursor of the rows alone while one of them is being posted.
void TfrmCapaLote::copyToMirror() {
    // The duplicate search looks only at the current line's rows, which are the ones shown.
    cdsRateCCustoEspelho.close();
    cdsRateCCustoEspelho.loadPacket(cdsRateCCusto.toPacket());
}

// A row belongs to a stored line: a line still open (its save refused while the focus went
// into this grid) is saved first, its apportionment check skipped as the focus is here.
void TfrmCapaLote::saveOpenLine() {
    if (cdsLancLote.editing()) cdsLancLote.post();
}

// Prepares an insert: the status is tested first, the line is saved, and only then are the rows
// filtered and copied. The copy is taken before the new row exists, so the row cannot later be
// found as its own duplicate.
void TfrmCapaLote::cdsRateCCustoBeforeInsert() {
    if (currentIdLote() == u"L") {
        focusField(cdsRateCCusto.field(u"CDFILIAL"));
        MensErro(msgPadrao.msg(u"LancLib"), true);
    }
    saveOpenLine();
    filterRateCCusto();
    copyToMirror();
    focusField(cdsRateCCusto.field(u"CDFILIAL"));
}

void TfrmCapaLote::cdsRateCCustoNewRecord() {
    // A new row starts with the document's date.
    cdsRateCCusto.field(u"DTCOMPRATECCUS").setValue(Value(depLancLote->date()));
}

void TfrmCapaLote::cdsRateCCustoBeforeEdit() {
    if (currentIdLote() == u"L") {
        focusField(cdsRateCCusto.field(u"CDFILIAL"));
        MensErro(msgPadrao.msg(u"LancLib"), true);
    }
    saveOpenLine();
    copyToMirror();
    // The pair as it stood before the edit. The copy holds this very row, so without these two
    // values a change of the amount alone would find the row itself and be refused as a duplicate.
    stFilial = cdsRateCCusto.field(u"CDFILIAL").asString();
    stCentCust = cdsRateCCusto.field(u"CDCENTCUST").asString();
}

// Checks a row and completes it before it is stored. The local tests come first and the server is
// asked last, so a row already refused here costs no call. Each refusal puts the focus on the
// field concerned and leaves the row unposted.
void TfrmCapaLote::cdsRateCCustoBeforePost() {
    auto field = [this](const char16_t* name) { return cdsRateCCusto.field(name); };
    auto refuse = [&](const char16_t* name, const char16_t* key) {
        focusField(field(name));
        MensErro(msgPadrao.msg(key), true);
    };
    // A post can come while the cursor is still in a cell, whose exit check has then not run. It
    // is run here for the selected column, so that a code just typed is looked up too.
    dbgLancCustoColExit();
    if (EmptyString(field(u"CDFILIAL").asString())) refuse(u"CDFILIAL", u"Fili_Inf");
    if (EmptyString(field(u"CDCENTCUST").asString())) refuse(u"CDCENTCUST", u"Cent_Inf");
    // The value as it will be stored: one that rounds to 0.00 is a zero row.
    if (RoundDec(field(u"VRRATECCUS").asNumber(), 2) == 0) refuse(u"VRRATECCUS", u"Lanc_Zero");
    // The key comes from the company field, the current batch and the current line, not from what
    // the row held: this ties the row to the line it is keyed under.
    field(u"CDEMPRESA").setAsString(medCdEmpresa->text());
    field(u"CDLOTE").setAsString(currentText(cdsCapaLote, u"CDLOTE"));
    const QString nr = currentText(cdsLancLote, u"NRLANCLOTE"), seq = currentText(cdsLancLote, u"NRSEQLANLOTE");
    field(u"NRLANCLOTE").setAsString(nr);
    field(u"NRSEQLANLOTE").setAsString(seq);
    // The rounded value is what is stored and sent, so the cents added up later match what the
    // grid holds: 10.006 becomes 10.01.
    field(u"VRRATECCUS").setValue(Value(RoundDec(field(u"VRRATECCUS").asNumber(), 2)));
    const QString filial = field(u"CDFILIAL").asString(), centro = field(u"CDCENTCUST").asString();
    // Either one changed is a new pair for this line.
    if (filial != stFilial || centro != stCentCust) {
        if (cdsRateCCustoEspelho.active() &&
            cdsRateCCustoEspelho.locate({QStringLiteral("NRLANCLOTE"), QStringLiteral("NRSEQLANLOTE"),
                                         QStringLiteral("CDFILIAL"), QStringLiteral("CDCENTCUST")},
                                        {Value(nr), Value(seq), Value(filial), Value(centro)},
                                        {.caseInsensitive = true}))
            refuse(u"CDCENTCUST", u"Cent_Existe");
    }
    if (field(u"DTCOMPRATECCUS").isNull()) field(u"DTCOMPRATECCUS").setValue(Value(depLancLote->date()));
    // The look-ups in the grid test one column at a time. This call tests the pair, which also
    // catches a cost centre left in the row after its branch was changed.
    if (callServer(QStringLiteral("getVerificacCusto"), {filial, centro}) != "true")
        refuse(u"CDCENTCUST", u"CCUST_INV");
}

// Sends the row just posted. The log is merged only once the server has accepted it; on failure
// the local change is undone and the error goes on, so the grid does not show a row the server
// lacks. A post that changed nothing sends nothing.
void TfrmCapaLote::cdsRateCCustoAfterPost() {
    if (cdsRateCCusto.hasChanges()) {
        try {
            WaitIndicator wait(this, avi::Enviando);
            callServer(QStringLiteral("SetRateCCusto"),
                       {RpcParam::json(cdsRateCCusto.changePacket(QStringLiteral("RATECCUS")))});
            cdsRateCCusto.mergeChangeLog();
        } catch (...) {
            cdsRateCCusto.cancelUpdates();
            throw;
        }
        copyToMirror();
    }
    // Emptied so that the next inserted row counts as a new pair and is searched for in the copy.
    stFilial.clear();
    stCentCust.clear();
}

void TfrmCapaLote::cdsRateCCustoBeforeDelete() {
    if (currentIdLote() == u"L") {
        focusField(cdsRateCCusto.field(u"CDFILIAL"));
        MensErro(msgPadrao.msg(u"LancLib"), true);
    }
    // The server deletes first. If the call fails it abandons the removal, and the row stays in
    // the grid.
    callServer(QStringLiteral("setDelRat"),
               {medCdEmpresa->text(), currentText(cdsCapaLote, u"CDLOTE"), currentText(cdsLancLote, u"NRLANCLOTE"),
                currentText(cdsLancLote, u"NRSEQLANLOTE"), cdsRateCCusto.field(u"CDFILIAL").asString(),
                cdsRateCCusto.field(u"CDCENTCUST").asString()});
}

void TfrmCapaLote::cdsRateCCustoAfterDelete() {
    // The server already knows of this deletion. Left in the log, it would be sent again with the
    // next saved row, or be undone by the next cancel.
    cdsRateCCusto.mergeChangeLog();
    copyToMirror();
}

// When the grid is entered while the line is still open, keying starts at the branch, since the
// list of cost centres depends on it.
void TfrmCapaLote::dbgLancCustoEnter() {
    if (cdsLancLote.editing() && cdsLancLote.field(u"IDCONTCCUS").asString() != u"O")
        dbgLancCusto->setSelectedField(u"CDFILIAL");
}

void TfrmCapaLote::dbgLancCustoColEnter() {
    if (dbgLancCusto->selectedField() == u"DTCOMPRATECCUS" && cdsRateCCusto.editing() &&
        cdsRateCCusto.field(u"DTCOMPRATECCUS").isNull())
        cdsRateCCusto.field(u"DTCOMPRATECCUS").setValue(Value(depLancLote->date()));
}

void TfrmCapaLote::qryCentCustBeforeOpen() {
    // Cost centres are looked up for the branch of the current row. The callers run this between
    // closing and opening the query, so each look-up uses the branch as it stands at that moment.
    qryCentCust->ParamByName(u"P_CDFILIAL").setAsString(currentText(cdsRateCCusto, u"CDFILIAL"));
}

// Checks the code in the column being left and fills in its name. It acts only on a row being
// keyed, so moving through stored rows causes no look-up. cdsRateCCustoBeforePost calls it as
// well.
void TfrmCapaLote::dbgLancCustoColExit() {
    if (!cdsRateCCusto.editing()) return;
    auto field = [this](const char16_t* name) { return cdsRateCCusto.field(name); };
    const QString column = dbgLancCusto->selectedField();
    if (column == u"CDFILIAL") {
        if (EmptyString(field(u"CDFILIAL").asString())) {
            // A cost centre has meaning only under a branch, so emptying the branch empties the
            // centre and both names with it.
            for (const char16_t* f : {u"NMFILIAL", u"CDCENTCUST", u"NMCENTCUST"}) field(f).clear();
            return;
        }
        const QString code = Ajusta(field(u"CDFILIAL").asString(), 4);
        field(u"CDFILIAL").setAsString(code);
        qryFilial->Close();
        qryFilial->ParamByName(u"P_CDFILIAL").setAsString(code);
        // An empty value here asks for the single code given above; the search buttons pass T
        // instead and offer a list to choose from.
        qryFilial->ParamByName(u"P_TCDFILIAL").setAsString(QString());
        qryFilial->Open();
        if (qryFilial->IsEmpty()) {
            focusField(field(u"CDFILIAL"));
            MensErro(msgPadrao.msg(u"Fili_Inv"), true);
        }
        field(u"CDFILIAL").setAsString(qryFilial->FieldByName(u"CDFILIAL").asString());
        field(u"NMFILIAL").setAsString(qryFilial->FieldByName(u"NMFILIAL").asString());
    } else if (column == u"CDCENTCUST") {
        if (EmptyString(field(u"CDCENTCUST").asString())) {
            field(u"NMCENTCUST").clear();
            return;
        }
        const QString code = Ajusta(field(u"CDCENTCUST").asString(), 4);
        field(u"CDCENTCUST").setAsString(code);
        qryCentCust->Close();
        qryCentCust->ParamByName(u"P_CDCENTCUST").setAsString(code);
        qryCentCust->ParamByName(u"P_TCDCENTCUST").setAsString(QString());
        qryCentCustBeforeOpen();
        qryCentCust->Open();
        if (qryCentCust->IsEmpty()) {
            focusField(field(u"CDCENTCUST"));
            MensErro(msgPadrao.msg(u"CCUST_INV"), true);
        }
        field(u"NMCENTCUST").setAsString(qryCentCust->FieldByName(u"NMCENTCUST").asString());
    }
}

// Setting the key to 0 swallows it. In a batch with status L only moving keys, Shift and Backspace
// get through, so typing cannot start an edit. Otherwise only Ctrl+Delete is stopped, and only
// when there is no row to delete.
void TfrmCapaLote::dbgLancCustoKeyDown(int& k, form::Modifiers mods) {
    if (currentIdLote() == u"L") {
        static const int passive[] = {key::Backspace, key::Tab, key::Shift, key::PageUp, key::PageDown,
                                      key::Left,      key::Up,  key::Right, key::Down};
        if (std::find(std::begin(passive), std::end(passive), k) == std::end(passive)) k = 0;
        return;
    }
    if (k == key::Delete && mods.ctrl && (!cdsRateCCusto.active() || cdsRateCCusto.isEmpty())) k = 0;
}

void TfrmCapaLote::dbgLancCustoEditButtonClick() {
    if (!cdsRateCCusto.active()) return;
    // Opening the edit runs cdsRateCCustoBeforeEdit, so a batch with status L is refused before
    // any list appears.
    if (!cdsRateCCusto.editing()) cdsRateCCusto.edit();
    const QString column = dbgLancCusto->selectedField();
    if (column == u"CDFILIAL") {
        qryFilial->Close();
        qryFilial->ParamByName(u"P_TCDFILIAL").setAsString(QStringLiteral("T"));
        qryFilial->Open();
        if (Pesquisar(&dtsFilial, msgPadrao.msg(u"FILIAL") + u'|' + msgPadrao.msg(u"Filial_Ncad"), false, true)) {
            // The row may have left its edit while the search window had the focus; it is reopened
            // before the choice is written.
            if (cdsRateCCusto.state() == State::Browse) cdsRateCCusto.edit();
            cdsRateCCusto.field(u"CDFILIAL").setAsString(qryFilial->FieldByName(u"CDFILIAL").asString());
            cdsRateCCusto.field(u"NMFILIAL").setAsString(qryFilial->FieldByName(u"NMFILIAL").asString());
        }
    } else if (column == u"CDCENTCUST") {
        qryCentCust->Close();
        qryCentCust->ParamByName(u"P_TCDCENTCUST").setAsString(QStringLiteral("T"));
        qryCentCustBeforeOpen();
        qryCentCust->Open();
        if (Pesquisar(&dtsCentCust, msgPadrao.msg(u"CENTROCUSTO") + u'|' + msgPadrao.msg(u"CentCust_NCad"), false,
                      true)) {
            if (cdsRateCCusto.state() == State::Browse) cdsRateCCusto.edit();
            cdsRateCCusto.field(u"CDCENTCUST").setAsString(qryCentCust->FieldByName(u"CDCENTCUST").asString());
            cdsRateCCusto.field(u"NMCENTCUST").setAsString(qryCentCust->FieldByName(u"NMCENTCUST").asString());
        }
    }
}

// Holds the user in the panel while the first row of a G or R line is still being inserted, if the
// company has IDCONTGERE set to S. The count of 0 together with the insert state means that no row
// has been stored yet.
void TfrmCapaLote::panCentCustExit() {
    const QString nr = currentText(cdsLancLote, u"NRLANCLOTE"), seq = currentText(cdsLancLote, u"NRSEQLANLOTE");
    try {
        const QString kind = currentText(cdsLancLote, u"IDCONTCCUS");
        if (companyParam(u"IDCONTGERE", u"S") && (kind == u"G" || kind == u"R") && cdsRateCCusto.active() &&
            cdsRateCCusto.recordCount() == 0 && cdsRateCCusto.state() == State::Insert) {
            loadLineAccount();
            Vd_IdentComer();
            focusField(cdsRateCCusto.field(u"CDFILIAL"));
            MensErro(msgPadrao.msg(u"LANC_DEV"), true);
        }
    } catch (...) {
        // The failed check may have left the cursor on another line; it goes back to the one noted
        // at the start. A line being edited is left alone, as moving off it would end the edit.
        if (cdsLancLote.active() && !cdsLancLote.editing() &&
            (currentText(cdsLancLote, u"NRLANCLOTE") != nr || currentText(cdsLancLote, u"NRSEQLANLOTE") != seq))
            cdsLancLote.locate({QStringLiteral("NRLANCLOTE"), QStringLiteral("NRSEQLANLOTE")}, {Value(nr), Value(seq)},
                               {.caseInsensitive = true});
        throw;
    }
}

// Sets the window's commands by the state of the rows. While a row is open only confirming and
// cancelling it remain, and the other pages, the line grid and the company bar are closed, so that
// nothing can move the line or batch under the row.
void TfrmCapaLote::dtsRateCCustoStateChange() {
    const bool editing = cdsRateCCusto.editing();
    const bool browse = cdsRateCCusto.state() == State::Browse;
    const bool header = onPage(tshFolhaDados);
    const bool capaEditing = cdsCapaLote.editing();
    for (Control* c : std::initializer_list<Control*>{tshFolhaDados, tshFormulario, mnuFolhaDados, mnuFormulario})
        c->setEnabled(!editing);
    mnuLancamentos->setEnabled(tshLancLote->enabled());
    // A line grid left off for an entry without lines stays off until a line is requested.
    if (editing) dbgLancLoteEdit->setEnabled(false);
    else if (lancLoteRows() || cdsLancLote.editing()) dbgLancLoteEdit->setEnabled(true);
    if (sbtImprimir) sbtImprimir->setEnabled(false);
    const QString id = currentIdLote();
    mnuConferencia->setEnabled(header && !capaEditing);
    // Release needs the header page, a header not being edited, no errors and status C; reversal
    // needs status L. The two are therefore not offered for the same batch.
    mnuLiberacao->setEnabled(header && !capaEditing && noErrors() && id == u"C");
    mnuReversao->setEnabled(capaRows() && header && id == u"L");
    mnuCancelar->setEnabled(editing);
    mnuConfirmar->setEnabled(editing);
    mnuIncluir->setEnabled(browse);
    // Changing and deleting need a stored row and a batch not in status L, the same condition the
    // row handlers enforce.
    const bool rows = browse && id != u"L" && cdsRateCCusto.recordCount() > 0;
    mnuAlterar->setEnabled(rows);
    mnuExcluir->setEnabled(rows);
    mnuProcurar->setEnabled(browse && !onPage(tshLancLote));
    mnuVerificar->setEnabled(false);
    // The toolbar copies the menu items, so this loop has to come after all of them are set; a
    // rule changed above then reaches both.
    for (auto [b, m] : {std::pair{sbtConferencia, mnuConferencia},
                        {sbtLiberacao, mnuLiberacao},
                        {sbtReverLote, mnuReversao},
                        {sbtCancelar, mnuCancelar},
                        {sbtConfirmar, mnuConfirmar},
                        {sbtIncluir, mnuIncluir},
                        {sbtAlterar, mnuAlterar},
                        {sbtExcluir, mnuExcluir},
                        {sbtProcurar, mnuProcurar},
                        {sbtVerificar, mnuVerificar}})
        b->setEnabled(m->enabled());
    sbtOrdenar->setEnabled(mnuOrdenar->enabled());
    dbnPadrao->setEnabled(cdsCapaLote.state() == State::Browse);
    SetChildEnabled(*PanContaContabil1, !editing);
}

}  // namespace ctb
