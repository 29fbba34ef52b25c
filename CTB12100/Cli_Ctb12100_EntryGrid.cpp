// The line grid of the entry page: the per-column checks, keys, characters, clicks, the history
// column's drawing, leaving the grid, and the keys of the document fields above it.
#include "Cli_Ctb12100.h"
#include "CTB12100/Cli_Ctb12140.h"
#include "platform/Consiste.h"
#include "platform/form/Application.h"

namespace ctb {

using form::Control;
using State = RecordSet::State;
namespace key = form::key;

namespace {

// The history cell shows this many characters; a longer text gets the marker.
constexpr int kHistoryShown = 33;
// The marker's background and the transparent colour passed to drawPicture are this same value; if
// they differed, the little page would be drawn inside an olive square.
constexpr uint32_t kOlive = 0x808000;

// Three dots on a small page, on the olive that is left transparent.
form::Picture markerPicture() {
    // Each string must hold 16 characters, because the loop below reads positions 0 to 15 of each
    // row. A # gives a dark pixel, an o a white one and anything else the olive.
    static const char* rows[16] = {"................", "...#########....", "...#ooooooo##...", "...#ooooooo#o#..",
                                   "...#ooooooo####.", "...#ooooooooo#..", "...#ooooooooo#..", "...#ooooooooo#..",
                                   "...#o##o##o##o#.", "...#o##o##o##o#.", "...#ooooooooo#..", "...#ooooooooo#..",
                                   "...#ooooooooo#..", "...###########..", "................", "................"};
    form::Picture p;
    p.width = p.height = 16;
    // Pixels are stored row by row from the top left, so column 3 of row 1 is entry 1 * 16 + 3 =
    // 19, the first dark pixel of the page's upper edge.
    for (const char* row : rows)
        for (int c = 0; c < 16; ++c) p.pixels.push_back(row[c] == '#' ? 0x202020u : row[c] == 'o' ? 0xFFFFFFu : kOlive);
    return p;
}

}  // namespace

// Called after buildLayout, since the controls must exist. The handlers capture this and must not
// run once the window is gone. Key and character come by reference, so a handler can swallow them
// by clearing them.
void TfrmCapaLote::wireEntryGridEvents() {
    imgEsp = markerPicture();
    dbgLancLoteEdit->onColEnter = [this](form::Grid&) { dbgLancLoteEditColEnter(); };
    dbgLancLoteEdit->onColExit = [this](form::Grid&) { dbgLancLoteEditColExit(); };
    dbgLancLoteEdit->onKeyDown = [this](Control&, int& k, form::Modifiers m) { dbgLancLoteEditKeyDown(k, m); };
    dbgLancLoteEdit->onKeyPress = [this](Control&, QChar& ch) { dbgLancLoteEditKeyPress(ch); };
    dbgLancLoteEdit->onCellClick = [this](form::Grid&, const form::Column& c) { dbgLancLoteEditCellClick(c); };
    dbgLancLoteEdit->onDblClick = [this](Control&) { dbgLancLoteEditDblClick(); };
    dbgLancLoteEdit->onEditButtonClick = [this](form::Grid&) { dbgLancLoteEditEditButtonClick(); };
    dbgLancLoteEdit->onDrawColumnCell = [this](form::Grid&, form::CellCanvas& canvas, const form::Column& c, int,
                                               const QString& text) { dbgLancLoteEditDrawColumnCell(canvas, c, text); };
    dbgLancLoteEdit->onExit = [this](Control&) { dbgLancLoteEditExit(); };
    edtNDoc->onKeyDown = [this](Control&, int& k, form::Modifiers) { edtNDocKeyDown(k); };
    edtNDoc->onKeyPress = [this](Control& c, QChar& ch) { documentKeyPress(c, ch); };
    depLancLote->onKeyPress = [this](Control& c, QChar& ch) { documentKeyPress(c, ch); };
}

// With the nine columns that buildLayout sets, the commercial code is the last column that can be
// typed in, as the one after it is read-only. With any other number of columns the value counts as
// the last.
QString TfrmCapaLote::lastEditableField() const {
    return dbgLancLoteEdit->columns().size() == 9 ? QStringLiteral("CDLLOTCOME") : QStringLiteral("VRLANCLOTE");
}

void TfrmCapaLote::dbgLancLoteEditColEnter() {
    if (dbgLancLoteEdit->selectedField() != u"CDLLOTCOME" || !cdsLancLote.editing()) return;
    // The mask belongs to the field and not to the line, so it is chosen again at each entry into
    // the column: kind B gets three positions, any other kind the longer form. checkLineColumn
    // removes it once the code has passed.
    cdsLancLote.field(u"CDLLOTCOME")
        .setEditMask(cdsLancLote.field(u"IDLLOTCOME").asString() == u"B" ? QStringLiteral("999;1; ")
                                                                         : QStringLiteral("A99999999999999999999;1; "));
}

void TfrmCapaLote::dbgLancLoteEditColExit() {
    if (!cdsLancLote.editing()) return;
    const QString column = dbgLancLoteEdit->selectedField();
    // A refused value leaves here by exception, so the apportionment grid is not opened for an
    // account or value that failed its check.
    checkLineColumn(column);
    // The apportionment grid follows the account and the value being keyed, so that the
    // keyboard can reach it for the line before the line is saved.
    if (column == u"CDCONTCTBL" || column == u"CDCONTREDU" || column == u"VRLANCLOTE") Habilita_Rateio();
}

// Checks one column of the line being edited and fills in what follows from it. Blank codes are
// let through, so the user can cross an empty column; only the kind column does something when
// blank. Columns not named here pass unchecked.
void TfrmCapaLote::checkLineColumn(const QString& column) {
    auto field = [this](const char16_t* name) { return cdsLancLote.field(name); };
    // Works because the line and the account query use the same field names. It reads the query's
    // current row, so it may run only after the account has been found.
    auto copyAccount = [&](std::initializer_list<const char16_t*> names) {
        for (const char16_t* n : names) field(n).setAsString(qryContCtbl->FieldByName(n).asString());
    };

    if (column == u"CDCONTCTBL" && !EmptyString(field(u"CDCONTCTBL").asString())) {
        try {
            QString code = field(u"CDCONTCTBL").asString();
            // The reduced-code branch shares this query and leaves T in P_TCDCONTCTBL, so both
            // parameters are set again before it is reopened.
            qryContCtbl->Close();
            qryContCtbl->ParamByName(u"P_CDCONTCTBL").setAsString(code);
            qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QString());
            qryContCtbl->Open();
            ValidEx(&dtsContCtbl, ptContCtbl, code, {1}, QString(), true);
            if (qryContCtbl->IsEmpty()) MensErro(msgPadrao.msg(u"CONT_INV"), true);
            copyAccount({u"CDCONTREDU", u"CDCONTCTBL", u"NMCONTCTBL", u"IDTIPOCOME"});
            const QString kind = field(u"IDTIPOCOME").asString();
            // The account decides the kind. If a line of kind B with a bank code moves to an
            // account of another kind, the old code would point into the wrong table, so it is
            // cleared; with the same kind it stays.
            if (field(u"IDLLOTCOME").asString() != kind) {
                field(u"IDLLOTCOME").setAsString(kind);
                field(u"CDLLOTCOME").clear();
            }
            copyAccount({u"IDCONTCCUS"});
            Vd_IdentComer();
        } catch (...) {
            // Any failure above, Vd_IdentComer's included, puts the cursor back on the account and
            // goes on to the caller.
            focusField(field(u"CDCONTCTBL"));
            throw;
        }
    } else if (column == u"CDCONTREDU" && !EmptyString(field(u"CDCONTREDU").asString())) {
        qryContCtbl->Close();
        qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QStringLiteral("T"));
        qryContCtbl->Open();
        // The reduced code is not a parameter of the query: the accounts are opened with T and the
        // row is then sought among them, ignoring case and outer blanks.
        if (!qryContCtbl->Locate(QStringLiteral("CDCONTREDU"), Value(field(u"CDCONTREDU").asString().trimmed()),
                                 {.caseInsensitive = true})) {
            focusField(field(u"CDCONTREDU"));
            MensErro(msgPadrao.msg(u"Codredu_INV"), true);
        }
        copyAccount({u"CDCONTCTBL", u"NMCONTCTBL", u"CDCONTREDU", u"IDTIPOCOME", u"IDCONTCCUS"});
        Vd_IdentComer();
    } else if (column == u"CDHISTPADR" && !EmptyString(field(u"CDHISTPADR").asString())) {
        const QString code = Ajusta(field(u"CDHISTPADR").asString(), 4);
        // The adjusted code is written back first, so the line keeps the same form that is looked
        // up.
        field(u"CDHISTPADR").setAsString(code);
        qryHistPadr->Close();
        qryHistPadr->ParamByName(u"P_CDHISTPADR").setAsString(code);
        qryHistPadr->ParamByName(u"P_TCDHISTPADR").setAsString(QString());
        qryHistPadr->Open();
        if (qryHistPadr->IsEmpty()) {
            focusField(field(u"CDHISTPADR"));
            MensErro(msgPadrao.msg(u"HIST_INV"), true);
        }
        // Only an empty history takes the standard text, so words typed by the user survive.
        // Typing a digit in the code column empties the history beforehand, which lets a new code
        // bring its own text.
        if (EmptyString(field(u"DSHISTLOTE").asString()))
            field(u"DSHISTLOTE").setAsString(qryHistPadr->FieldByName(u"DSHISTPADR").asString());
    } else if (column == u"IDLLOTCOME") {
        // The kind is compared with capital letters elsewhere, so a typed b must become B. Without
        // a kind, a commercial code has no meaning and goes too.
        field(u"IDLLOTCOME").setAsString(field(u"IDLLOTCOME").asString().toUpper());
        if (EmptyString(field(u"IDLLOTCOME").asString())) field(u"CDLLOTCOME").clear();
    } else if (column == u"CDLLOTCOME" && !EmptyString(field(u"CDLLOTCOME").asString())) {
        // The code is checked only where the company's parameters have IDCONTCOME at S. The mask
        // is removed after Vd_CodComer returns, so a refused code is still corrected under it.
        if (qryContOpe->Locate(QStringLiteral("CDEMPRESA"), Value(medCdEmpresa->text()), {.caseInsensitive = true}) &&
            qryContOpe->FieldByName(u"IDCONTCOME").asString() == u"S") {
            Vd_CodComer();
            field(u"CDLLOTCOME").setEditMask(QString());
        }
    }
}

void TfrmCapaLote::dbgLancLoteEditKeyDown(int& k, form::Modifiers mods) {
    const bool released = currentIdLote() == u"L";
    if (released && k == key::Delete && mods.ctrl) {
        k = 0;
        MensErro(msgPadrao.msg(u"LOT_LIB"), true);
    }
    if (!released && cdsLancLote.state() == State::Browse) {
        static const int passive[] = {key::Backspace, key::Tab, key::Shift, key::PageUp, key::PageDown,
                                      key::Left,      key::Up,  key::Right, key::Down};
        const bool moves = std::find(std::begin(passive), std::end(passive), k) != std::end(passive);
        // In a line that is not being edited, any key that would change it first starts an entry
        // or an alteration. Ctrl combinations are left out so that shortcuts do not open the line.
        if (!moves && !mods.ctrl && k != 0) {
            if (!lancLoteRows()) {
                form::app().backend().message(form::MsgKind::Info, msgPadrao.msg(u"DocVaz"));
                incluirLanc();
            } else {
                alterarLanc();
            }
        } else if (!lancLoteRows() &&
                   (k == key::Down || (k == key::Tab && dbgLancLoteEdit->selectedField() == lastEditableField()))) {
            // On an empty entry, Down, or Tab on the last editable column, starts a new entry. The
            // key is cleared so that the grid does not act on it as well.
            k = 0;
            incluirLanc();
            return;
        }
    }
    // Where the account sets a kind, Delete must not blank it.
    if (k == key::Delete && dbgLancLoteEdit->selectedField() == u"IDLLOTCOME" &&
        !EmptyString(cdsLancLote.field(u"IDTIPOCOME").asString())) {
        k = 0;
        return;
    }
    if (k == key::Insert && !mods.ctrl && !mods.shift) {
        k = 0;
        cdsLancLote.append();
    }
}

void TfrmCapaLote::dbgLancLoteEditKeyPress(QChar& ch) {
    const QString column = dbgLancLoteEdit->selectedField();
    if (column == u"IDLLOTCOME") {
        ch = QChar();
        return;
    }
    // A line whose account has no kind takes no commercial code, so the character is dropped.
    if (column == u"CDLLOTCOME" && cdsLancLote.active() && EmptyString(cdsLancLote.field(u"IDTIPOCOME").asString())) {
        ch = QChar();
        return;
    }
    if (cdsLancLote.state() == State::Browse && !lancLoteRows()) {
        ch = QChar();
        return;
    }
    if (column == u"CDHISTPADR" && ch >= QLatin1Char('0') && ch <= QLatin1Char('9') && cdsLancLote.active()) {
        // The record set must be in edit state before the history can be cleared.
        if (cdsLancLote.state() == State::Browse) cdsLancLote.edit();
        cdsLancLote.field(u"DSHISTLOTE").clear();
    }
}

void TfrmCapaLote::dbgLancLoteEditCellClick(const form::Column& column) {
    if (column.field == u"IDTPLANCLOTE") dbgLancLoteEdit->setSelectedField(lastEditableField());
}

void TfrmCapaLote::dbgLancLoteEditDblClick() {
    if (dbgLancLoteEdit->selectedField() == u"DSHISTLOTE") CriaHistorico(*this);
}

void TfrmCapaLote::dbgLancLoteEditDrawColumnCell(form::CellCanvas& canvas, const form::Column& column,
                                                 const QString& text) {
    if (column.field != u"DSHISTLOTE") return;
    canvas.clear();
    // The text leaves the cell's last 30 pixels free; the marker goes there (165 pixels in for
    // a column of 195), so that on a column the grid fitted wider it never covers the text.
    const int x = std::max(0, canvas.width() - 30);
    // A text of 33 characters is drawn whole without the marker; one of 34 shows its first 33 and
    // the marker. In a cell 20 pixels high the 16-pixel picture starts at 2.
    if (text.size() > kHistoryShown) canvas.drawPicture(imgEsp, x, (canvas.height() - imgEsp.height) / 2, kOlive);
    canvas.drawText(text.left(kHistoryShown), 3, 3, 1, canvas.width() - 30);
}

void TfrmCapaLote::dbgLancLoteEditExit() {
    // The order matters: the parameter is read only after Locate has moved to the company's row.
    // An entry without lines has no code to check.
    if (!qryContOpe->Locate(QStringLiteral("CDEMPRESA"), Value(medCdEmpresa->text()), {.caseInsensitive = true}) ||
        qryContOpe->FieldByName(u"IDCONTCOME").asString() != u"S" || !cdsLancLote.active() || cdsLancLote.isEmpty())
        return;
    try {
        Vd_CodComer();
    } catch (...) {
        // The grid takes the focus back before the column is chosen, and the exception still
        // reaches whoever was leaving.
        dbgLancLoteEdit->setFocus();
        dbgLancLoteEdit->setSelectedField(u"CDLLOTCOME");
        throw;
    }
}

void TfrmCapaLote::edtNDocKeyDown(int& k) {
    static const int passive[] = {key::Tab,  key::Shift, key::PageUp, key::PageDown,
                                  key::Left, key::Up,    key::Right,  key::Down};
    if (std::find(std::begin(passive), std::end(passive), k) != std::end(passive) || k == 0) return;
    if (edtNDoc->text().isEmpty() && cdsLancLote.active() && cdsLancLote.state() == State::Browse) incluirLanc();
}

void TfrmCapaLote::documentKeyPress(Control& field, QChar& ch) {
    if (currentIdLote() != u"L") return;
    // The character is dropped and the focus restored before the message, because MensErro does
    // not return here.
    ch = QChar();
    field.setFocus();
    MensErro(msgPadrao.msg(u"LancLib"), true);
}

}  // namespace ctb
