/*
 * Saves the values of a dialog's controls on the server under a name and puts them back later. A
 * save walks the controls below grbFiltroPadrao, turns each value into text and sends one row per
 * control. A load fetches the screen's rows, lets the user pick a name and writes the matching
 * rows back into the controls. Save, load and delete share two record sets, one with the stored
 * rows and one with the distinct names, and each of them calls CarregaOpcoes to refill both.
 */
#include "TfrmFiltroPadrao.h"
#include <QSet>
#include "platform/Consiste.h"
#include "platform/Search.h"

namespace ctb::base {

using form::Control;
using form::Kind;

namespace {

// One row holds one control's value, so a set spans several rows and DSOPCSALVA repeats on each of
// them.
FieldDefs carregaOpcoesFields() {
    return {textField("CDTELA", 10),    textField("CDOPERADOR", 40),   textField("DSOPCSALVA", 40, "Opção"),
            textField("STVARIAVEL", 1), textField("NMCOMPONENTE", 60), textField("DSVALOR", 200)};
}

// Adds the descendants depth first, a container before its own children, and leaves out the
// starting control. Containers land in the list too; the caller drops them when optionValue
// returns false.
void collect(const Control& c, std::vector<const Control*>& out) {
    for (const Control* child : c.children()) {
        out.push_back(child);
        collect(*child, out);
    }
}

}  // namespace

TfrmFiltroPadrao::TfrmFiltroPadrao(QString className, QString caption, QString screenCode, NetConnection& net)
    : ConfirmDialog(std::move(className), std::move(caption), std::move(screenCode)),
      cdsCarregaOpcoes(QStringLiteral("cdsCarregaOpcoes"), carregaOpcoesFields()),
      cdsOpcoesSalvas(QStringLiteral("cdsOpcoesSalvas"), {textField("DSOPCSALVA", 40, "Opção")}),
      net_(net) {
    dtsOpcoesSalvas.setDataSet(&cdsOpcoesSalvas);
    addRecordSet(&cdsCarregaOpcoes);
    grbFiltroPadrao = add<Control>(this, Kind::GroupBox, QStringLiteral("grbFiltroPadrao"));

    panOpcoes = add<Control>(this, Kind::Panel, QStringLiteral("panOpcoes"));
    edtDsOpcao = add<form::Edit>(panOpcoes, QStringLiteral("edtDsOpcao"));
    // Matches the 40 characters of DSOPCSALVA, the field that holds the name.
    edtDsOpcao->setMaxLength(40);
    btfSaveOpc = add<form::Button>(panOpcoes, QStringLiteral("btfSaveOpc"));
    btfSaveOpc->setHint(QStringLiteral("Salvar opção"));
    btfLoadOpc = add<form::Button>(panOpcoes, QStringLiteral("btfLoadOpc"));
    btfLoadOpc->setHint(QStringLiteral("Carregar opção"));
    ppmOpcoes = add<form::MenuItem>(this, QStringLiteral("ppmOpcoes"), QStringLiteral("Opções"));
    mnuSalvarOpc = add<form::MenuItem>(ppmOpcoes, QStringLiteral("mnuSalvarOpc"), QStringLiteral("&Salvar opção"));
    mnuCarregarOpc =
        add<form::MenuItem>(ppmOpcoes, QStringLiteral("mnuCarregarOpc"), QStringLiteral("&Carregar opção"));
    mnuExcluirOpc = add<form::MenuItem>(ppmOpcoes, QStringLiteral("mnuExcluirOpc"), QStringLiteral("&Excluir opção"));

    addConfirmButtons();
}

// The call stands in the destructor body because the record sets and the data source, being
// members, still exist there; they are destroyed only after it.
TfrmFiltroPadrao::~TfrmFiltroPadrao() { destroyControls(); }

void TfrmFiltroPadrao::finishLayout() {
    ConfirmDialog::finishLayout();
    // A button and its menu item run the same virtual handler, resolved at the click, so an
    // override in a derived dialog serves both. Deleting has only the menu item.
    btfSaveOpc->onClick = [this](Control&) { btfSaveOpcClick(); };
    btfLoadOpc->onClick = [this](Control&) { btfLoadOpcClick(); };
    mnuSalvarOpc->onClick = [this](Control&) { btfSaveOpcClick(); };
    mnuCarregarOpc->onClick = [this](Control&) { btfLoadOpcClick(); };
    mnuExcluirOpc->onClick = [this](Control&) { btfDelOpcClick(); };
}

std::string TfrmFiltroPadrao::call(const QString& method, const RpcParams& params) {
    return CheckResultServ(net_.call(method, params), true, 0);
}

// Outer spaces are trimmed, so "  Mensal " and "Mensal" name the same set.
QString TfrmFiltroPadrao::typedName(bool required) {
    const QString name = edtDsOpcao->text().trimmed();
    if (required && name.isEmpty()) {
        edtDsOpcao->setFocus();
        MensErro(QStringLiteral("Nome da opção deve ser informado."), true);
    }
    return name;
}

// Check boxes and radio buttons become "S" or "N", a radio group its item index, the text kinds
// their text. `value` stays untouched when the result is false. setOptionValue reads the same
// forms back, so a kind added here must be added there too.
bool TfrmFiltroPadrao::optionValue(const Control& c, QString& value) {
    switch (c.kind()) {
    case Kind::Edit:
    case Kind::MaskEdit:
    case Kind::DateEdit:
    case Kind::NumberEdit:
    case Kind::Memo:
        value = c.text();
        return true;
    case Kind::CheckBox:
    case Kind::RadioButton:
        value = c.checked() ? QStringLiteral("S") : QStringLiteral("N");
        return true;
    case Kind::RadioGroup:
        value = QString::number(static_cast<const form::RadioGroup&>(c).itemIndex());
        return true;
    default:
        return false;
    }
}

void TfrmFiltroPadrao::setOptionValue(Control& c, const QString& value) {
    switch (c.kind()) {
    case Kind::Edit:
    case Kind::MaskEdit:
    case Kind::DateEdit:
    case Kind::NumberEdit:
    case Kind::Memo:
        c.setText(value);
        break;
    case Kind::CheckBox:
    case Kind::RadioButton:
        // The comparison is exact: "S" checks the control, while "N", "s" or an empty value
        // unchecks it.
        c.setChecked(value == u"S");
        break;
    case Kind::RadioGroup:
        // toInt gives 0 for text that is not a number, so such a value asks for index 0.
        static_cast<form::RadioGroup&>(c).setItemIndex(value.toInt());
        break;
    default:
        break;
    }
}

void TfrmFiltroPadrao::CarregaOpcoes() {
    cdsCarregaOpcoes.loadPacket(call(QStringLiteral("GetOpcoes"), {screenCode()}));
    // The old name list is dropped first, as the loop below only appends.
    cdsOpcoesSalvas.close();
    cdsOpcoesSalvas.createEmpty();
    // Reduces the rows to one per name: rows A, A, B give the list A, B. Names compare exactly, so
    // "Mensal" and "mensal" stay two entries.
    QSet<QString> seen;
    for (cdsCarregaOpcoes.first(); !cdsCarregaOpcoes.eof(); cdsCarregaOpcoes.next()) {
        const QString name = cdsCarregaOpcoes.field(u"DSOPCSALVA").asString();
        if (seen.contains(name)) continue;
        seen.insert(name);
        cdsOpcoesSalvas.append();
        cdsOpcoesSalvas.field(u"DSOPCSALVA").setAsString(name);
        cdsOpcoesSalvas.post();
    }
    cdsOpcoesSalvas.mergeChangeLog();
    cdsOpcoesSalvas.first();
}

void TfrmFiltroPadrao::btfSaveOpcClick() {
    const QString name = typedName(true);
    RecordSet values(QStringLiteral("values"),
                     {textField("NMCOMPONENTE", 60), textField("STVARIAVEL", 1), textField("DSVALOR", 200)});
    values.createEmpty();
    std::vector<const Control*> controls;
    collect(*grbFiltroPadrao, controls);
    for (const Control* c : controls) {
        QString v;
        // Labels, panels and other kinds without a value get no row.
        if (!optionValue(*c, v)) continue;
        values.append();
        values.field(u"NMCOMPONENTE").setAsString(c->name());
        values.field(u"STVARIAVEL").setAsString(QStringLiteral("N"));
        values.field(u"DSVALOR").setAsString(v);
        values.post();
    }
    call(QStringLiteral("SetOpcoes"), {screenCode(), name, RpcParam::json(values.toPacket())});
    CarregaOpcoes();
}

bool TfrmFiltroPadrao::btfLoadOpcClick() {
    // Read anew before the list is shown, so it also offers sets saved from another machine since
    // the last read.
    CarregaOpcoes();
    if (!Pesquisar(&dtsOpcoesSalvas, QStringLiteral("Opções Salvas|Não há opção salva para esta tela."))) return false;
    const QString name = cdsOpcoesSalvas.field(u"DSOPCSALVA").asString();
    for (cdsCarregaOpcoes.first(); !cdsCarregaOpcoes.eof(); cdsCarregaOpcoes.next()) {
        if (cdsCarregaOpcoes.field(u"DSOPCSALVA").asString() != name) continue;
        // A row whose control is not found is skipped, and a control the set does not mention
        // keeps its current value. The group needs its own test because contains counts a control
        // as inside itself.
        Control* c = find(cdsCarregaOpcoes.field(u"NMCOMPONENTE").asString());
        // Only the dialog's own controls take values: a set cannot reach anything else.
        if (c && grbFiltroPadrao->contains(c) && c != grbFiltroPadrao)
            setOptionValue(*c, cdsCarregaOpcoes.field(u"DSVALOR").asString());
    }
    // The picked name becomes the typed name, so a save or delete that follows acts on this set.
    edtDsOpcao->setText(name);
    return true;
}

void TfrmFiltroPadrao::btfDelOpcClick() {
    const QString name = typedName(true);
    call(QStringLiteral("DelOpcoes"), {screenCode(), name});
    CarregaOpcoes();
}

}  // namespace ctb::base
