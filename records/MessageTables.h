#pragma once
#include "Messages.h"

namespace ctb {

// The batch window's table msgPadrao: 140 lines in their fixed order. The entry filter dialog
// reads it too.
QStringList msgPadraoCapaLoteLines();
const Messages& msgPadraoCapaLote();

// The framework's standard table msgMensagensPadroes, shared by every window:
//   "Excl", "Canc"   Yes/No questions before a deletion and before dropping changes
//   "GridExcl"       the grids' own question before Ctrl+Delete removes a row
//   "DataInv"        a typed date that is not a date ("%s": the text typed)
//   "ValorInv"       a typed amount that is not a number ("%s": the text typed)
//   "ContaInv"       a code that does not fit its picture ("%s": code, picture)
//   "CodNCad"        a code the look-up does not hold
//   "ListaVazia"     an empty search list with no text of its own
QStringList msgMensagensPadroesLines();
const Messages& msgMensagensPadroes();

}  // namespace ctb
