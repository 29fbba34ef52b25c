/*
 * Builds one small form, with its own record set and a modal filter, that scenario tests drive
 * through the application. Construction runs in a fixed order: the records are loaded first, then
 * the controls are created, then the handlers are attached, so the set-up itself sets off none of
 * the form's handlers. The handlers report what they did as messages to the backend, which is
 * where a scenario can observe them. A handler that forbids an action shows an error and throws
 * Abandon, which cuts short the handler and whatever called it. The form is built when the screen
 * is opened and built anew once it has been closed.
 */
#include "TestScreen.h"
#include <memory>
#include "platform/form/Application.h"
#include "records/Abandon.h"

namespace ctb::testing {

using namespace ctb::form;

namespace {

// Does not return: the message goes out first, then the exception leaves the calling handler. Code
// after a call to it therefore runs only when the check before it passed.
void refuse(const QString& text) {
    app().backend().message(MsgKind::Error, text);
    throw Abandon();
}

// A modal filter: confirm keeps the typed filter, cancel or Escape drops it.
class TfrmDialogo : public Form {
public:
    TfrmDialogo() : Form("TfrmDialogo", "Filtro") {
        edtFiltro = add<Edit>(nullptr, "edtFiltro");
        sbtConfirma = add<Button>(nullptr, "sbtConfirma");
        sbtCancel = add<Button>(nullptr, "sbtCancel");
        sbtConfirma->onClick = [this](Control&) {
            if (edtFiltro->text().isEmpty()) refuse("Filtro deve ser informado.");
            // Reached only with a filter typed in, because refuse throws on an empty one. The
            // value 1 is what medCodigo's exit handler takes as a confirmation.
            modalResult = 1;
        };
        sbtCancel->onClick = [this](Control&) { close(); };
        cancelButton = sbtCancel;
    }
    Edit* edtFiltro;
    Button *sbtConfirma, *sbtCancel;
};

class TfrmTeste : public Form {
public:
    TfrmTeste()
        : Form("TfrmTeste", "Teste de Formulário"),
          cdsItens("cdsItens", {textField("CODIGO", 4, "Código"), textField("DESCRICAO", 20, "Descrição"),
                                numberField("VALOR", "Valor"), dateField("DTITEM", "Data")}),
          dtsItens("dtsItens", &cdsItens) {
        addRecordSet(&cdsItens);
        // Loaded before beforeScroll is set, since that handler reads chbAtivo, which does not
        // exist yet. The second row is the "fixo" one that the handler guards; the third has a
        // negative value and a null date.
        cdsItens.loadPacket(R"({"fields":[{"name":"CODIGO","type":"text","size":4},
            {"name":"DESCRICAO","type":"text","size":20},{"name":"VALOR","type":"number"},
            {"name":"DTITEM","type":"date"}],
            "rows":[["0001","Caneta",1.5,"2026-12-01"],["0002","fixo",150.25,"2026-12-02"],
                    ["0003","Papel",-0.5,null]]})");

        panTopo = add<Control>(nullptr, Kind::Panel, "panTopo");
        medCodigo = add<Edit>(panTopo, "medCodigo", Kind::MaskEdit);
        medCodigo->setEditMask("99;0; ");
        medCodigo->setMaxLength(2);
        edtNome = add<Edit>(panTopo, "edtNome");
        edtNome->setMaxLength(8);
        edtSomente = add<Edit>(panTopo, "edtSomente");
        edtSomente->setReadOnly(true);
        chbAtivo = add<CheckBox>(panTopo, "chbAtivo", "Ativo");
        rdgTipo = add<RadioGroup>(panTopo, "rdgTipo", "Tipo", QStringList{"Um", "Dois", "Três"});
        // Chosen before onClick is attached, so the first choice sends no "Tipo" message.
        rdgTipo->setItemIndex(0);
        btnGravar = add<Button>(nullptr, "btnGravar");
        sbtIncluir = add<Button>(nullptr, "sbtIncluir");
        sbtBloqueado = add<Button>(nullptr, "sbtBloqueado");
        sbtBloqueado->setEnabled(false);

        pgcPadrao = add<PageControl>(nullptr, "pgcPadrao");
        tshLista = addPage(pgcPadrao, "tshLista", "Lista");
        tshDetalhe = addPage(pgcPadrao, "tshDetalhe", "Detalhe");
        tshBloqueada = addPage(pgcPadrao, "tshBloqueada", "Bloqueada");
        tshBloqueada->setEnabled(false);
        dbgItens = add<Grid>(tshLista, "dbgItens", &dtsItens);
        dbgItens->setColumns({{"CODIGO", "Código"}, {"DESCRICAO", "Descrição"}, {"VALOR", "Valor"}});
        edtObs = add<Edit>(tshDetalhe, "edtObs");
        depData = add<DateEdit>(tshDetalhe, "depData");

        mnuPrincipal = add<Control>(nullptr, Kind::Menu, "mnuPrincipal");
        mnuNovo = add<MenuItem>(mnuPrincipal, "mnuNovo", "&Novo", "Ctrl+N");
        mnuBloqueado = add<MenuItem>(mnuPrincipal, "mnuBloqueado", "&Bloqueado", "Ctrl+B");
        mnuBloqueado->setEnabled(false);
        mnuAtivo = add<MenuItem>(mnuPrincipal, "mnuAtivo", "&Ativo");

        activeControl = medCodigo;

        // While Ativo is checked, the row "fixo" cannot be left.
        // An empty code refuses the exit; "99" asks for a filter first, and a cancelled filter
        // puts the focus back here.
        medCodigo->onExit = [this](Control&) {
            if (medCodigo->mask().blank(medCodigo->displayText())) {
                // The focus is moved before refuse, as nothing after the throw would run.
                medCodigo->setFocus();
                refuse("Código deve ser informado.");
            }
            if (medCodigo->text() == "99") {
                // Created when "99" is first left and then kept for later exits; the form owns it.
                if (!dialogo) dialogo = std::make_unique<TfrmDialogo>();
                dialogo->showModal();
                // A cancelled filter ends in a plain return, without an error message, and leaves
                // edtNome as it was.
                if (dialogo->modalResult != 1) {
                    medCodigo->setFocus();
                    return;
                }
                edtNome->setText(dialogo->edtFiltro->text());
            }
        };
        medCodigo->onChange = [this](Control&) {
            ++codigoChanges;
            lblContagem->setText(QString::number(codigoChanges));
        };
        // Created after the handler that writes to it. The lambda reads the pointer when it runs,
        // so medCodigo must not change before this line.
        lblContagem = add<Control>(nullptr, Kind::Label, "lblContagem");
        // Lower-case letters never reach the name.
        edtNome->onKeyPress = [](Control&, QChar& ch) {
            // A null character left in ch stands for no key: typing "aB" gives "B".
            if (ch.isLower()) ch = QChar();
        };
        btnGravar->onClick = [this](Control&) {
            app().backend().message(MsgKind::Info, "Gravado: " + edtNome->text());
        };
        sbtIncluir->onClick = [this](Control&) {
            cdsItens.append();
            // Comes after append, so the focus lands on the code of the new row, which beforePost
            // requires.
            focusField(cdsItens.field("CODIGO"));
        };
        // The button is disabled, so a "nunca" message would show that a disabled control still
        // fired.
        sbtBloqueado->onClick = [](Control&) { app().backend().message(MsgKind::Info, "nunca"); };
        mnuNovo->onClick = [](Control&) { app().backend().message(MsgKind::Info, "Novo"); };
        mnuBloqueado->onClick = [](Control&) { app().backend().message(MsgKind::Info, "nunca"); };
        mnuAtivo->onClick = [this](Control&) { mnuAtivo->setChecked(!mnuAtivo->checked()); };
        chbAtivo->onClick = [this](Control&) { edtObs->setEnabled(chbAtivo->checked()); };
        rdgTipo->onClick = [this](Control&) {
            // With index 1 the message is "Tipo Dois"; value() gives an empty text for an index
            // outside the list, such as -1.
            app().backend().message(MsgKind::Info, "Tipo " + rdgTipo->items().value(rdgTipo->itemIndex()));
        };

        // The text "trava" in edtObs holds the current page; any other text lets the change
        // through.
        pgcPadrao->onChanging = [this](PageControl&, bool& allow) { allow = edtObs->text() != "trava"; };
        pgcPadrao->onChange = [this](Control&) {
            app().backend().message(MsgKind::Info, "Página " + pgcPadrao->activePage()->caption());
        };
        // Asterisks are not typed into the grid.
        dbgItens->onKeyPress = [](Control&, QChar& ch) {
            if (ch == '*') ch = QChar();
        };
        cdsItens.beforeScroll = [this](RecordSet& rs) {
            // The state test lets a row being edited or inserted pass, and isEmpty comes before
            // the field is read.
            if (chbAtivo->checked() && rs.state() == RecordSet::State::Browse && !rs.isEmpty() &&
                rs.field("DESCRICAO").asString() == "fixo")
                refuse("Linha fixa.");
        };
        cdsItens.beforePost = [](RecordSet& rs) {
            // Trimmed first, so a code made of spaces is refused like an empty one.
            if (rs.field("CODIGO").asString().trimmed().isEmpty()) refuse("Código do item deve ser informado.");
        };
    }
    // The body runs before the members are destroyed, so the controls go while cdsItens and
    // dtsItens still exist.
    ~TfrmTeste() override { destroyControls(); }

    // Must stay declared before dtsItens, which is constructed with its address.
    RecordSet cdsItens;
    DataSource dtsItens;
    std::unique_ptr<TfrmDialogo> dialogo;
    int codigoChanges = 0;
    Control *panTopo, *mnuPrincipal, *lblContagem;
    Edit *medCodigo, *edtNome, *edtSomente, *edtObs;
    DateEdit* depData;
    CheckBox* chbAtivo;
    RadioGroup* rdgTipo;
    Button *btnGravar, *sbtIncluir, *sbtBloqueado;
    PageControl* pgcPadrao;
    TabSheet *tshLista, *tshDetalhe, *tshBloqueada;
    Grid* dbgItens;
    MenuItem *mnuNovo, *mnuBloqueado, *mnuAtivo;
};

// Made at the first opening, after the application, so it ends before the application does
// (a form tells the application when it ends).
std::unique_ptr<TfrmTeste>& teste() {
    static std::unique_ptr<TfrmTeste> form;
    return form;
}

}  // namespace

void registerTestScreen() {
    app().registerScreen("TESTE01", [] {
        // The new form is complete before the assignment destroys the closed one, so both exist
        // for a moment. A form still open is shown again with its state.
        if (!teste() || teste()->closed()) teste() = std::make_unique<TfrmTeste>();
        teste()->show();
    });
}

}  // namespace ctb::testing
