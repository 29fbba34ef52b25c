/*
 * Checks what the user typed before it is stored, and puts messages and questions to the user
 * through the form backend. Refusals go through MensErro, which throws Abandon when asked to, so a
 * malformed date or code leaves the field and the record set as they were. DateSetText and ValidEx
 * both ask EmptyString first, so an untouched mask is never an error. ValidEx puts the code into
 * its stored form before searching for it.
 */
#include "Consiste.h"

#include <QRegularExpression>
#include "Picture.h"
#include "platform/form/Application.h"
#include "records/DecimalText.h"
#include "records/MessageTables.h"

namespace ctb {

void MensErro(const QString& text, bool abandon) {
    form::app().backend().message(form::MsgKind::Error, text);
    if (abandon) throw Abandon();
}

std::string CheckResultServ(const ServerAnswer& answer, bool abandon, int /*helpContext*/) {
    if (answer.ok) return answer.result;
    // An error text of blanks alone counts as none, so the user never gets an empty message box.
    const QString text = answer.error.trimmed().isEmpty()
                             ? QStringLiteral("Falha na comunicação com o servidor de aplicação.")
                             : answer.error;
    MensErro(text, abandon);
    return {};
}

bool EmptyString(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace() && c != u'_' && c != u'/' && c != u'.' && c != u'-' && c != u':') return false;
    return true;
}

QString Ajusta(const QString& text, int width) {
    const QString t = text.trimmed();
    // "42" at width 5 becomes "00042".
    if (t.isEmpty() || t.size() >= width) return t;
    return QString(width - t.size(), u'0') + t;
}

double RoundDec(double value, int decimals) { return roundDecimal(value, decimals); }

int IndiceCol(const form::Grid& grid, QStringView field) { return grid.columnIndex(field); }

QString GridText(form::Grid& grid, QStringView field, bool editText) {
    // While the editor is open the typed text may not be in the record set yet, so it is read from
    // the editor.
    if (grid.editorMode() && grid.selectedField().compare(field, Qt::CaseInsensitive) == 0) return grid.editorText();
    RecordSet* rs = grid.recordSet();
    if (!rs || !rs->active() || rs->fieldIndex(field) < 0) return {};
    const FieldRef f = rs->field(field);
    return editText ? f.editText() : f.displayText();
}

QString DateMask() { return QStringLiteral("!99/99/0000;1; "); }

void DateSetText(FieldRef field, const QString& text) {
    if (EmptyString(text)) {
        field.clear();
        return;
    }
    QString t = text;
    // Blanks left by the mask go first, so "_1/_3/2026" is read as 1/3/2026.
    t.remove(u' ');
    t.remove(u'_');
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const QRegularExpressionMatch m = shape.match(t);
    // The text has the day first, QDate takes the year first. 31/02/2026 has the right shape but
    // gives an invalid date and is refused as well.
    const QDate d = m.hasMatch() ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()) : QDate();
    if (!d.isValid()) MensErro(msgMensagensPadroes().format(u"DataInv", {text.trimmed()}), true);
    field.setValue(d);
}

void SetChildEnabled(form::Control& container, bool enabled) {
    for (form::Control* child : container.children()) {
        child->setEnabled(enabled);
        SetChildEnabled(*child, enabled);
    }
}

bool ValidEx(DataSource* source, int pictKind, QString& code, const QSet<int>& options, const QString& message,
             bool abandon) {
    if (EmptyString(code)) return true;
    auto refuse = [&](const QString& standard) {
        // With `abandon` this throws, and the return below is not reached.
        MensErro(message.isEmpty() ? standard : message, abandon);
        return false;
    };

    const TDBPicture picture = DBPictObj(pictKind);
    // A kind without a picture has no levels; its code is searched for as typed.
    if (picture.GetTtNiveis() > 0) {
        const std::optional<QString> stored = picture.normalize(code);
        if (!stored) return refuse(msgMensagensPadroes().format(u"ContaInv", {code.trimmed(), picture.mask()}));
        code = *stored;
    }

    RecordSet* rs = source ? source->dataSet() : nullptr;
    // With no open record set the code counts as not found, which option 1 lets pass.
    if (!rs || !rs->active() || rs->fieldCount() == 0)
        return options.contains(1) || refuse(msgMensagensPadroes().msg(u"CodNCad"));
    const QString codeField = pictKind == ptContCtbl && rs->fieldIndex(u"CDCONTCTBL") >= 0
                                  ? QStringLiteral("CDCONTCTBL")
                                  : rs->fieldDef(0).name;
    if (rs->locate(codeField, Value(code), LocateOptions{true, false})) return true;
    return options.contains(1) || refuse(msgMensagensPadroes().msg(u"CodNCad"));
}

bool ShowMsg(const Messages& table, QStringView key) { return form::app().backend().question(table.msg(key)); }

int ShowMsgResult(const Messages& table, QStringView key) { return ShowMsg(table, key) ? mrYes : mrNo; }

}  // namespace ctb
