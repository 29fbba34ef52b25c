#pragma once
#include <QSet>
#include <QString>
#include <string>
#include "platform/ServerAnswer.h"
#include "platform/form/Control.h"
#include "platform/form/Grid.h"
#include "records/Abandon.h"
#include "records/DataSource.h"
#include "records/Messages.h"

namespace ctb {

// Shows the text as an error message; with `abandon` it then throws Abandon, so nothing of
// the caller after it runs and a record-set action under way does not happen.
void MensErro(const QString& text, bool abandon);

// The result JSON of an answer that succeeded. A failed answer shows its message and, with
// `abandon` (the module always passes it), throws Abandon; without it the empty text comes
// back. A failure without a message shows a standard one.
std::string CheckResultServ(const ServerAnswer& answer, bool abandon = true, int helpContext = 0);

// True when nothing was typed: the empty text, or only blanks, or only the blanks and
// underscores and literals an untouched masked or date edit gives back ("  /  /    ").
bool EmptyString(const QString& text);

// The code padded on the left with "0" to `width`, surrounding blanks dropped first. A text
// already `width` long or longer comes back unchanged (never cut: a cut code could name
// another record); the empty text stays empty.
QString Ajusta(const QString& text, int width);

// Half away from zero on the decimal value the user sees, not on the binary double:
// 2.675 → 2.68, -0.125 → -0.13 (see records/DecimalText.h).
double RoundDec(double value, int decimals);

// Index of the grid column bound to the field (letter case ignored); -1 when none is.
int IndiceCol(const form::Grid& grid, QStringView field);

// The text being typed in the field's column: the cell editor's text while the editor is
// open on that column, otherwise the current row's display text (or, with `editText`, the
// field's edit text).
QString GridText(form::Grid& grid, QStringView field, bool editText = false);

// The framework's date mask: "!99/99/0000;1; ".
QString DateMask();

// Stores the date a typed dd/mm/yyyy text denotes. An untouched mask (blanks, underscores,
// slashes only) or an empty text stores null. A text that is not a date shows
// "'<text>' não é uma data válida." and abandons.
void DateSetText(FieldRef field, const QString& text);

// Enables or disables every control inside the container (not the container itself).
void SetChildEnabled(form::Control& container, bool enabled);

// Checks a typed code against the picture of `pictKind` and the data source.
//   - The code must fit the picture, ending after a complete level; it is written back in
//     its stored form ("11010010001" → "1.1.01.001.0001").
//   - The data source's record set is searched for the code (its first field, or a field
//     named after the kind: CDCONTCTBL) and stands on it when found.
//   - Option 1: a code that the data source does not hold is not an error here; the caller
//     reports it with its own message. Without option 1 it is refused.
// A refusal shows `message` (or a standard text when it is empty) and, with `abandon`,
// throws Abandon; without it, returns false. An empty code passes.
bool ValidEx(DataSource* source, int pictKind, QString& code, const QSet<int>& options, const QString& message,
             bool abandon);

// Asks the text of the key as a Yes/No question; true for Yes.
bool ShowMsg(const Messages& table, QStringView key);
// The dialog result as the framework returns it: 6 for Yes, 7 for No.
inline constexpr int mrYes = 6, mrNo = 7;
int ShowMsgResult(const Messages& table, QStringView key);

}  // namespace ctb
