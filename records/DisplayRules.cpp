/*
 * Turns field values into the texts that grids and edits show, and typed text back into values.
 * Plain functions do the formatting and parsing: amounts go through decimalText() and the display
 * locale, codes through the key lookups and a message table. The GetText and SetText factories
 * wrap these functions in closures that handle null fields and an open cell editor, and the
 * install functions attach those closures to named fields of a record set. The locale is one
 * setting shared by all of them and read at each call, so a change shows the next time a text is
 * asked for.
 */
#include "DisplayRules.h"

#include <cmath>
#include "Abandon.h"
#include "CodeTables.h"
#include "DecimalText.h"
#include "MessageTables.h"

namespace ctb {

namespace {

QLocale& localeSetting() {
    static QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

bool isOpen(const std::function<bool()>& editorOpen) { return editorOpen && editorOpen(); }

}  // namespace

void setDisplayLocale(const QLocale& locale) { localeSetting() = locale; }
QLocale displayLocale() { return localeSetting(); }

QString formatAmount(double value) {
    const QLocale loc = displayLocale();
    const QString plain = decimalText(value, 2);
    const bool negative = plain.startsWith(u'-');
    const QStringView digits = QStringView(plain).mid(negative ? 1 : 0);
    // The point is always found, because decimalText() is asked for two decimals.
    const qsizetype dot = digits.indexOf(u'.');
    const QStringView intPart = digits.left(dot);
    const QStringView frac = digits.mid(dot + 1);

    QString out;
    if (negative) out += loc.negativeSign();
    const QString group = loc.groupSeparator();
    for (qsizetype i = 0; i < intPart.size(); ++i) {
        // A separator goes in wherever the digits still to come are a multiple of three: in "1234"
        // that is before the '2', giving "1.234".
        if (i > 0 && (intPart.size() - i) % 3 == 0) out += group;
        out += intPart[i];
    }
    out += loc.decimalPoint();
    out += frac;
    return out;
}

std::optional<double> parseAmount(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    // The locale form is tried first and wins when both would fit: in Brazilian Portuguese "1.234"
    // is read as 1234, while "1234.5" fails here and is read by the C locale below.
    double v = displayLocale().toDouble(t, &ok);
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    // The parser can accept texts for infinity or not-a-number, which are no amounts.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The sign is tested before rounding, so 0.001 still shows as "0,00 CR" and only an exact zero, or
// a NaN, gives the empty text.
QString valorText(double value) {
    if (value > 0) return formatAmount(value) + QStringLiteral(" CR");
    if (value < 0) return formatAmount(std::fabs(value)) + QStringLiteral(" DB");
    return {};
}

QString valorEditText(double value) { return formatAmount(value); }

QString totalCreditoText(double value) { return value == 0 ? QString() : formatAmount(value) + QStringLiteral(" CR"); }

QString totalDebitoText(double value) {
    return value == 0 ? QString() : formatAmount(std::fabs(value)) + QStringLiteral(" DB");
}

// QString::number writes a point and no grouping whatever the locale, so the replacement touches
// the decimal point alone.
QString numberEditText(double value, int decimals) { return QString::number(value, 'f', decimals).replace(u'.', u','); }

QString weekDayText(const QDate& date) {
    static const char* const names[] = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday; the remainder by 7 moves Sunday to index
    // 0, where the array starts.
    return date.isValid() ? QString::fromUtf8(names[date.dayOfWeek() % 7]) : QString();
}

QString loteStatusText(QStringView code, const Messages& msgs) {
    const QString key = loteStatusKey(code);
    return key.isEmpty() ? QString() : msgs.msg(key);
}

QString tipoMovimentoText(QStringView code, const Messages& msgs) {
    const QString key = tipoMovimentoKey(code);
    return key.isEmpty() ? QString() : msgs.msg(key);
}

QString tipoLancamentoText(QStringView code, const Messages& msgs) {
    const QString key = tipoLancamentoKey(code);
    return key.isEmpty() ? QString() : msgs.msg(key);
}

QString comercialKindText(QStringView code) {
    const ComercialKind* k = comercialKind(code);
    return k ? k->code : QString();
}

// Compares against the texts the message table gives now. Should two codes share a text, the one
// earlier in the code table is returned.
std::optional<QString> tipoLancamentoFromText(const QString& text, const Messages& msgs) {
    for (const CodeEntry& e : tipoLancamentoCodes())
        if (msgs.msg(e.key) == text) return e.code;
    return std::nullopt;
}

// The closure owns the callback and asks it each time a text is needed, so the column switches
// form as the editor opens or closes.
RecordSet::GetText valorGetText(std::function<bool()> editorOpen) {
    return [editorOpen = std::move(editorOpen)](FieldRef f, bool displayText) -> QString {
        if (f.isNull()) return {};
        // The cell editor gets a number it can read back; so does every cell of the column
        // while the editor is open, as the grid draws them from one rule.
        if (!displayText || isOpen(editorOpen)) return valorEditText(f.asNumber());
        return valorText(f.asNumber());
    };
}

RecordSet::SetText valorSetText() {
    return [](FieldRef f, const QString& text) {
        // Blank input means no value: the field becomes null rather than zero.
        if (text.trimmed().isEmpty()) {
            f.clear();
            return;
        }
        const std::optional<double> v = parseAmount(text);
        // Thrown before the field is written, so a rejected text leaves the old value in place.
        if (!v) throw Failure(msgMensagensPadroes().format(u"ValorInv", {text.trimmed()}));
        f.setValue(*v);
    };
}

RecordSet::GetText totalCreditoGetText() {
    return [](FieldRef f, bool) { return f.isNull() ? QString() : totalCreditoText(f.asNumber()); };
}

RecordSet::GetText totalDebitoGetText() {
    return [](FieldRef f, bool) { return f.isNull() ? QString() : totalDebitoText(f.asNumber()); };
}

RecordSet::GetText loteStatusGetText(const Messages& msgs) {
    // Captures the table's address; capturing the reference by value would copy the table and miss
    // later changes to it.
    return [m = &msgs](FieldRef f, bool) { return loteStatusText(f.asString(), *m); };
}

RecordSet::GetText tipoMovimentoGetText(const Messages& msgs) {
    return [m = &msgs](FieldRef f, bool) -> QString {
        // The row check comes first, so the field is not read when there is no current row to read
        // from.
        if (f.recordSet().isEmpty() || f.isNull()) return {};
        return tipoMovimentoText(f.asString(), *m);
    };
}

RecordSet::GetText tipoLancamentoGetText(const Messages& msgs) {
    return [m = &msgs](FieldRef f, bool) { return tipoLancamentoText(f.asString(), *m); };
}

RecordSet::SetText tipoLancamentoSetText(const Messages& msgs) {
    return [m = &msgs](FieldRef f, const QString& text) {
        // A text that matches no code leaves the field as it was, without an error, unlike
        // valorSetText().
        if (const std::optional<QString> code = tipoLancamentoFromText(text, *m)) f.setValue(*code);
    };
}

RecordSet::GetText comercialKindGetText() {
    return [](FieldRef f, bool) { return comercialKindText(f.asString()); };
}

void installCapaLoteDisplay(RecordSet& rs, const Messages& msgs) {
    rs.setGetText(u"VRTOTAINFO", valorGetText());
    rs.setGetText(u"VRTOTCRDIGI", totalCreditoGetText());
    rs.setGetText(u"VRTOTDBDIGI", totalDebitoGetText());
    rs.setGetText(u"IDLOTE", loteStatusGetText(msgs));
    rs.setGetText(u"IDTPMOVLOTE", tipoMovimentoGetText(msgs));
}

// The get and set rules for the amount belong together: the plain form shown in the editor is one
// parseAmount() can read back.
void installLancLoteDisplay(RecordSet& rs, const Messages& msgs, std::function<bool()> editorOpen) {
    rs.setGetText(u"VRLANCLOTE", valorGetText(std::move(editorOpen)));
    rs.setSetText(u"VRLANCLOTE", valorSetText());
    rs.setGetText(u"IDTPLANCLOTE", tipoLancamentoGetText(msgs));
    rs.setSetText(u"IDTPLANCLOTE", tipoLancamentoSetText(msgs));
    rs.setGetText(u"IDLLOTCOME", comercialKindGetText());
}

void installRateCCustoDisplay(RecordSet& rs, std::function<bool()> editorOpen) {
    rs.setGetText(u"VRRATECCUS", valorGetText(std::move(editorOpen)));
    rs.setSetText(u"VRRATECCUS", valorSetText());
}

// No set-text rules are attached here, and valorGetText() without a callback gives the " CR" or "
// DB" form whenever display text is asked for.
void installLancLoteVisualDisplay(RecordSet& rs, const Messages& msgs) {
    rs.setGetText(u"VRLANCLOTE", valorGetText());
    rs.setGetText(u"IDTPMOVLOTE", tipoMovimentoGetText(msgs));
    rs.setGetText(u"IDTPLANCLOTE", tipoLancamentoGetText(msgs));
}

}  // namespace ctb
