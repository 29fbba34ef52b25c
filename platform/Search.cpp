/*
 * Runs the modal pick lists and turns the user's choice into a current row, a code list or the
 * text of a control. A search makes sure there are rows to show, fills a form::PickList that
 * points at the record set, and gets row numbers back from the backend's pick. The single-row
 * searches then move the record set to the picked row. The search button relies on that position
 * when it reads the code, so it must stop when a search answers false.
 */
#include "Search.h"

#include "platform/form/Application.h"
#include "platform/form/Form.h"
#include "records/Abandon.h"
#include "records/MessageTables.h"

namespace ctb {

namespace {

// Columns come out in field order. A hidden field gets no column but stays in the record set, so
// it can still serve as a code field.
std::vector<form::Column> visibleColumns(const RecordSet& rs) {
    std::vector<form::Column> cols;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const FieldDef& def = rs.fieldDef(i);
        if (def.hidden) continue;
        form::Column c;
        c.field = def.name;
        c.title = def.label;
        c.width = def.displayWidth;
        cols.push_back(c);
    }
    return cols;
}

// The record set to list, or null after telling the user there is nothing to list.
RecordSet* rowsToList(DataSource* source, const QString& emptyText, bool showEmpty) {
    RecordSet* rs = source ? source->dataSet() : nullptr;
    // A null source, a source without a record set, a closed set and an empty one all end in the
    // same message and a null result.
    if (rs && rs->active() && rs->recordCount() > 0) return rs;
    if (showEmpty)
        form::app().backend().message(form::MsgKind::Info,
                                      emptyText.isEmpty() ? msgMensagensPadroes().msg(u"ListaVazia") : emptyText);
    return nullptr;
}

// Picked rows count from 0 and record numbers from 1, so row 0 becomes record 1. Only the first
// picked row is used, and a row outside the set leaves the position unchanged.
bool standOn(RecordSet& rs, const form::PickResult& r) {
    if (!r.picked || r.rows.empty()) return false;
    const int row = r.rows.front();
    if (row < 0 || row >= rs.recordCount()) return false;
    rs.setRecNo(row + 1);
    return true;
}

// An exact field name wins, so a field whose own name ends in a digit is kept. Otherwise the
// trailing digits go: "NMCONTCTBL1" becomes "NMCONTCTBL" if that field exists. When neither exists
// the name comes back unchanged, and the caller must still check it.
QString fieldNamed(const RecordSet& rs, QString name) {
    name = name.trimmed();
    if (name.isEmpty() || rs.fieldIndex(name) >= 0) return name;
    QString bare = name;
    while (!bare.isEmpty() && bare.back().isDigit()) bare.chop(1);
    return rs.fieldIndex(bare) >= 0 ? bare : name;
}

}  // namespace

bool Pesquisar(DataSource* source, const QString& caption, bool multiple, bool showEmpty) {
    const QString title = caption.section(u'|', 0, 0);
    // Takes everything after the first bar, so further bars stay in the text. Without a bar it is
    // empty and the standard message is shown.
    const QString emptyText = caption.section(u'|', 1);
    RecordSet* rs = rowsToList(source, emptyText, showEmpty);
    if (!rs) return false;
    form::PickList list;
    list.title = title;
    list.emptyText = emptyText;
    list.rows = rs;
    list.columns = visibleColumns(*rs);
    list.multiple = multiple;
    return standOn(*rs, form::app().backend().pick(list));
}

bool PesquisaLista(DataSource* source, const QString& codeField, const QString& title, QString& list, bool append) {
    RecordSet* rs = rowsToList(source, {}, true);
    if (!rs) return false;
    const int codeIndex = rs->fieldIndex(codeField);
    // Thrown before the dialog opens, so nobody picks rows whose codes cannot be read.
    if (codeIndex < 0) throw Failure(QStringLiteral("Campo %1 não existe na pesquisa.").arg(codeField));
    form::PickList pick;
    pick.title = title;
    pick.rows = rs;
    pick.columns = visibleColumns(*rs);
    pick.multiple = true;
    pick.codeField = rs->fieldDef(codeIndex).name;
    const form::PickResult r = form::app().backend().pick(pick);
    if (!r.picked) return false;

    QStringList codes;
    // The outer underscores of "_0001_0007_" would give empty parts, which are skipped. A code
    // must not contain an underscore itself.
    if (append) codes = list.split(u'_', Qt::SkipEmptyParts);
    for (int row : r.rows) {
        if (row < 0 || row >= rs->recordCount()) continue;
        const QString code = rs->valueAt(row, codeIndex).toText();
        // With "_0001_" and append, picking 0001 and 0007 gives "_0001_0007_".
        if (!codes.contains(code)) codes << code;
    }
    list = codes.isEmpty() ? QString() : QStringLiteral("_") + codes.join(u'_') + QStringLiteral("_");
    return true;
}

bool PesqArv(DataSource* source, const QString& picture, const QString& fields, const QString& title,
             const QString& current) {
    RecordSet* rs = rowsToList(source, {}, true);
    if (!rs) return false;
    const QStringList parts = fields.split(u';');
    form::PickList pick;
    pick.title = title;
    pick.rows = rs;
    pick.tree = true;
    // value() gives an empty text for a part that is absent, so a short field list is accepted.
    pick.codeField = fieldNamed(*rs, parts.value(0));
    pick.levelField = fieldNamed(*rs, parts.value(1));
    pick.nameField = fieldNamed(*rs, parts.value(2));
    pick.current = current;
    // The level only shapes the tree and gets no column.
    for (const QString& f : {pick.codeField, pick.nameField}) {
        if (rs->fieldIndex(f) < 0) continue;
        form::Column c;
        c.field = f;
        c.title = rs->fieldDef(rs->fieldIndex(f)).label;
        pick.columns.push_back(c);
    }
    Q_UNUSED(picture);  // the tree is built by level; the picture only formats the codes
    return standOn(*rs, form::app().backend().pick(pick));
}

bool Procura(RecordSet& rs) {
    if (!rs.active() || rs.recordCount() == 0) {
        form::app().backend().message(form::MsgKind::Info, msgMensagensPadroes().msg(u"ListaVazia"));
        return false;
    }
    form::PickList pick;
    pick.title = msgMensagensPadroes().msg(u"Procurar");
    pick.rows = &rs;
    pick.columns = visibleColumns(rs);
    return standOn(rs, form::app().backend().pick(pick));
}

TBtnPesquisa::TBtnPesquisa(form::Form* f, form::Control* parent, QString name)
    : form::Control(f, parent, form::Kind::SearchButton, std::move(name)) {
    setTakesFocus(false);
    setTabStop(false);
    onClick = [this](form::Control&) { Execute(); };
}

// Answers false on a veto by OnBeforePesq, an empty list or no pick; Associate is then left alone
// and OnAfterPesq does not run.
bool TBtnPesquisa::Execute() {
    bool allow = true;
    if (OnBeforePesq) OnBeforePesq(*this, allow);
    if (!allow) return false;
    bool picked = false;
    if (PesqType == ptArvore) {
        const QString fields = FieldCodigo + u';' + FieldNivel + u';' + FieldNome;
        picked = PesqArv(DataSource, DBPict(PictType), fields, Title, Associate ? Associate->text() : QString());
    } else {
        picked = Pesquisar(DataSource, Title + u'|' + EmptyError);
    }
    if (!picked) return false;
    // DataSource cannot be null here, because both searches answer false for a null source.
    RecordSet* rs = DataSource->dataSet();
    const QString codeField = FieldCodigo.isEmpty() ? rs->fieldDef(0).name : FieldCodigo;
    if (Associate) Associate->setText(rs->field(codeField).asString());
    if (OnAfterPesq) OnAfterPesq(*this);
    return true;
}

}  // namespace ctb
