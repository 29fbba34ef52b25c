#pragma once
#include <QDate>
#include <QLocale>
#include <QString>
#include <functional>
#include <optional>
#include "Messages.h"
#include "RecordSet.h"

namespace ctb {

// Numbers are shown with the user's locale; Brazilian Portuguese unless set otherwise.
void setDisplayLocale(const QLocale& locale);
QLocale displayLocale();

// "#,##0.00": grouped thousands, two decimals, at least one integer digit, locale separators,
// rounded as decimalText does (1234.5 → "1.234,50", -0.125 → "-0,13").
QString formatAmount(double value);
// Reads an amount typed in the locale's form (grouping allowed: "-1.234,50") or in the plain
// form with a decimal point ("-1234.5"). Blanks around it are ignored.
std::optional<double> parseAmount(const QString& text);

// Signed values of lines, shares and the informed total: above zero "1.234,50 CR", below
// zero the absolute value with " DB", zero the empty text.
QString valorText(double value);
// The same value while its grid's cell editor is open: the plain signed amount ("-1.234,50").
QString valorEditText(double value);
// Header totals: credit with its sign kept and " CR", debit as its absolute value and " DB";
// zero as the empty text.
QString totalCreditoText(double value);
QString totalDebitoText(double value);

// A number edit's text while it has not the focus: a decimal comma, all its decimals and no
// grouping (1234.5 with 2 decimals → "1234,50"), whatever the display locale.
QString numberEditText(double value, int decimals);
// The week day named beside a date edit, Sunday "Domingo"; empty for an invalid date.
QString weekDayText(const QDate& date);

// Code texts, read from the message table when asked; an unknown code gives the empty text.
QString loteStatusText(QStringView code, const Messages& msgs);
QString tipoMovimentoText(QStringView code, const Messages& msgs);
QString tipoLancamentoText(QStringView code, const Messages& msgs);
QString comercialKindText(QStringView code);  // the letter itself for F, C, B
// Reverse of tipoLancamentoText: the code whose text equals `text` exactly, letter case
// included; nothing when none does.
std::optional<QString> tipoLancamentoFromText(const QString& text, const Messages& msgs);

// Installers: attach the rules to a record set's fields as get-text and set-text handlers.
// The message table must outlive the record set. `editorOpen` tells whether the grid that
// edits the value has its cell editor open; it may be empty (never open).
//
// cdsCapaLote: VRTOTAINFO, VRTOTCRDIGI, VRTOTDBDIGI, IDLOTE, IDTPMOVLOTE.
void installCapaLoteDisplay(RecordSet& rs, const Messages& msgs);
// cdsLancLote: VRLANCLOTE (get and set text), IDTPLANCLOTE (get and set text), IDLLOTCOME.
void installLancLoteDisplay(RecordSet& rs, const Messages& msgs, std::function<bool()> editorOpen);
// cdsRateCCusto: VRRATECCUS (get and set text).
void installRateCCustoDisplay(RecordSet& rs, std::function<bool()> editorOpen);
// cdsLancLoteVisual: VRLANCLOTE, IDTPMOVLOTE, IDTPLANCLOTE.
void installLancLoteVisualDisplay(RecordSet& rs, const Messages& msgs);

// The handlers themselves, for a window that attaches them one by one.
RecordSet::GetText valorGetText(std::function<bool()> editorOpen = {});
RecordSet::SetText valorSetText();  // an unreadable amount throws Failure with its message
RecordSet::GetText totalCreditoGetText();
RecordSet::GetText totalDebitoGetText();
RecordSet::GetText loteStatusGetText(const Messages& msgs);
// Empty while the record set holds no rows.
RecordSet::GetText tipoMovimentoGetText(const Messages& msgs);
RecordSet::GetText tipoLancamentoGetText(const Messages& msgs);
RecordSet::SetText tipoLancamentoSetText(const Messages& msgs);
RecordSet::GetText comercialKindGetText();

}  // namespace ctb
