/*
 * Gathers a batch, a class and an optional account range in a modal dialog, checks them and hands
 * them to the server, which does the classifying through SetIDFCont. Batch answers arrive as
 * packets in cdsLote and cdsLoteVazio through the batch window, while accounts are read by
 * qryContCtbl over that window's connection. The searches and the exit checks share cdsLote and
 * qryContCtbl, so each reloads what it needs before use. Confirming runs the exit checks again
 * before anything is sent. FormCreate has to come between construction and showing, since it fills
 * in the batch and the account masks.
 */
#include "Cli_Ctb12160.h"
#include "Cli_Ctb12100.h"
#include "Pkg_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/Picture.h"
#include "platform/ShowAvi.h"
#include "platform/form/Application.h"
#include "records/CodeTables.h"
#include "records/Records.h"

namespace ctb {

using form::Control;
using form::Kind;

// Builds the controls and wires their events without loading data. The account query borrows the
// connection of the window's qryContOpe, so the dialog must not outlive that window.
TfrmCadFCont::TfrmCadFCont(TfrmCapaLote& owner)
    : base::TfrmRotiGeral(QStringLiteral("TfrmCadFCont"), QStringLiteral("Cadastramento Automático FCONT"),
                          QStringLiteral("CTB12160")),
      cdsLote(QStringLiteral("cdsLote"), loteFields()),
      cdsLoteVazio(QStringLiteral("cdsLoteVazio"), loteVazioFields()),
      owner_(owner) {
    // Each entry is a key, a bar and the text; the checks fetch the text by that key, so a renamed
    // key has to change in both places.
    msgPadrao.setLines({
        QStringLiteral("LOTE_INE|Lote não cadastrado."),
        QStringLiteral("LOTE_VAZIO|Lote não possui lançamentos a serem alterados."),
        QStringLiteral("CONTCTBL_N|Conta contábil não cadastrada."),
        QStringLiteral("CONTCTBL_FIN|Conta contábil final deve ser informada."),
        QStringLiteral("CONTCTBL_INI|Conta contábil inicial deve ser informada."),
        QStringLiteral("CONT_DEV|Conta final deve ser igual ou maior que conta inicial."),
        QStringLiteral("Lote_Dev|Lote deve ser informado."),
    });
    dtsLote.setDataSet(&cdsLote);
    addRecordSet(&cdsLote);
    addRecordSet(&cdsLoteVazio);
    // Only accounts of the last level of the picture are classified.
    qryContCtbl = std::make_unique<TADOIBQuery>(QStringLiteral("qryContCtbl"), owner.qryContOpe->connection(),
                                                contCtblFContFields());
    // P_TCDCONTCTBL switches the query between two uses: 'T' lets every account of the level
    // through for the search list, while any other value leaves only the account equal to
    // P_CDCONTCTBL.
    qryContCtbl->SQL = {QStringLiteral("SELECT CDCONTCTBL, NMCONTCTBL, CDNVCONTCTBL"), QStringLiteral("FROM CONTCTBL"),
                        QStringLiteral("WHERE (CDNVCONTCTBL = :P_CDNVCONTCTBL)"),
                        QStringLiteral("AND (CDCONTCTBL = :P_CDCONTCTBL OR :P_TCDCONTCTBL = 'T')"),
                        QStringLiteral("ORDER BY CDCONTCTBL, CDNVCONTCTBL")};
    dtsContCtbl.setDataSet(&qryContCtbl->Query());
    addRecordSet(&qryContCtbl->Query(), qryContCtbl->name());

    grbLote = add<Control>(grbDadosRel, Kind::GroupBox, QStringLiteral("grbLote"));
    grbLote->setCaption(QStringLiteral("Lote"));
    // The batch edit and its search on one line, the classes below.
    Control* panLote = add<Control>(grbLote, Kind::Panel, QStringLiteral("panLote"));
    medLote = add<form::Edit>(panLote, QStringLiteral("medLote"), Kind::MaskEdit);
    medLote->setMaxLength(20);
    btnLote = add<TBtnPesquisa>(panLote, QStringLiteral("btnLote"));
    btnLote->setHint(QStringLiteral("Pesquisar"));
    btnLote->Title = QStringLiteral("Lote");
    btnLote->DataSource = &dtsLote;
    btnLote->FieldCodigo = QStringLiteral("CDLOTE");
    btnLote->EmptyError = QStringLiteral("Não há lote cadastrado.");
    btnLote->Associate = medLote;
    QStringList classes;
    // The captions keep the order of fcontClasses, which classCode indexes by position. Reordering
    // the group alone would send the code of another class.
    for (const CodeEntry& e : fcontClasses()) classes << e.text;
    rgpMarcaTodos =
        add<form::RadioGroup>(grbLote, QStringLiteral("rgpMarcaTodos"), QStringLiteral("Marcar todos"), classes);
    rgpMarcaTodos->columns = 2;
    rgpMarcaTodos->setItemIndex(0);

    grbContCtbl = add<Control>(grbDadosRel, Kind::GroupBox, QStringLiteral("grbContCtbl"));
    grbContCtbl->setCaption(QStringLiteral("Conta Contábil"));
    // Builds one line of the account range and hands its edit, search button and name box back
    // through the reference parameters. Both lines search through dtsContCtbl, so a search for one
    // replaces the rows of the other; the name is therefore copied into its own box.
    auto accountRow = [this](const char* label, const char* caption, const char* edit, const char* button,
                             const char* title, const char* empty, const char* nameBox, form::Edit*& e,
                             TBtnPesquisa*& b, form::Edit*& n) {
        Control* l = add<Control>(grbContCtbl, Kind::Label, QString::fromLatin1(label));
        l->setCaption(QString::fromUtf8(caption));
        e = add<form::Edit>(grbContCtbl, QString::fromLatin1(edit), Kind::MaskEdit);
        e->setMaxLength(20);
        b = add<TBtnPesquisa>(grbContCtbl, QString::fromLatin1(button));
        b->setHint(QStringLiteral("Pesquisar"));
        b->Title = QString::fromUtf8(title);
        b->EmptyError = QString::fromUtf8(empty);
        b->DataSource = &dtsContCtbl;
        b->FieldCodigo = QStringLiteral("CDCONTCTBL");
        b->FieldNome = QStringLiteral("NMCONTCTBL");
        b->FieldNivel = QStringLiteral("CDNVCONTCTBL");
        b->Associate = e;
        n = add<form::Edit>(grbContCtbl, QString::fromLatin1(nameBox));
        n->setEnabled(false);
        return l;
    };
    lblContCtblIni = accountRow("lblContCtblIni", "Inicial", "medContCtblIni", "btnPeqContIni",
                                "Conta contábil inicial", "Não há conta contábil cadastrada.", "edtNmContCtblIni",
                                medContCtblIni, btnPeqContIni, edtNmContCtblIni);
    lblContCtblFin = accountRow("lblContCtblFin", "Final", "medContCtblFin", "btnPesqContFin", "Conta contábil final.",
                                "Não há conta contábil cadastrada", "edtContCtblFin", medContCtblFin, btnPesqContFin,
                                edtContCtblFin);
    sbtHelp->setVisible(false);

    finishLayout();
    activeControl = medLote;
    setTabOrder({medLote, rgpMarcaTodos, medContCtblIni, medContCtblFin, sbtConfirma, sbtCancel});

    medLote->onExit = [this](Control&) { medLoteExit(); };
    medContCtblIni->onExit = [this](Control&) { medContCtblExit(medContCtblIni, edtNmContCtblIni); };
    medContCtblFin->onExit = [this](Control&) { medContCtblExit(medContCtblFin, edtContCtblFin); };
    // A changed code no longer matches the name beside it, so the name is blanked until the exit
    // check or a search finds the new one.
    medContCtblIni->onChange = [this](Control&) { edtNmContCtblIni->setText(QString()); };
    medContCtblFin->onChange = [this](Control&) { edtContCtblFin->setText(QString()); };
    btnLote->OnBeforePesq = [this](TBtnPesquisa&, bool&) { btnLoteBeforePesq(); };
    btnLote->OnAfterPesq = [this](TBtnPesquisa&) { medLote->setText(cdsLote.field(u"CDLOTE").asString()); };
    // The init-capture n = n gives each handler its own pointer to its name box; the loop's
    // variables are gone by the time a search runs, and C++17 lambdas cannot capture a structured
    // binding directly.
    for (auto [b, n] : {std::pair{btnPeqContIni, edtNmContCtblIni}, {btnPesqContFin, edtContCtblFin}}) {
        b->OnBeforePesq = [this](TBtnPesquisa&, bool&) { btnContBeforePesq(); };
        b->OnAfterPesq = [this, n = n](TBtnPesquisa&) {
            n->setText(qryContCtbl->FieldByName(u"NMCONTCTBL").asString());
        };
    }
}

// The search buttons hold pointers to dtsLote and dtsContCtbl. Members are destroyed after this
// body, so the controls have to go first.
TfrmCadFCont::~TfrmCadFCont() { destroyControls(); }

// Position 0 gives the code of the first class; -1, meaning no selection, or a position past the
// end gives an empty string instead of reading outside the list.
QString TfrmCadFCont::classCode(int itemIndex) {
    const auto& classes = fcontClasses();
    return itemIndex >= 0 && itemIndex < int(classes.size()) ? classes[size_t(itemIndex)].code : QString();
}

// The company of the batch window's header; the company field while its list is empty.
QString TfrmCadFCont::empresa() const {
    RecordSet& h = owner_.cdsCapaLote;
    if (h.active() && !h.isEmpty()) return h.field(u"CDEMPRESA").asString();
    return owner_.medCdEmpresa->text();
}

// Proposes the batch of the window's current header, unless that header has no IDLOTE yet; then
// medLote stays blank. The mask goes to the query's field as well as to both edits, so codes look
// the same in the search and in the range.
void TfrmCadFCont::FormCreate() {
    base::TfrmRotiGeral::FormCreate();
    RecordSet& h = owner_.cdsCapaLote;
    if (h.active() && !h.isEmpty() && !h.field(u"IDLOTE").asString().isEmpty())
        medLote->setText(h.field(u"CDLOTE").asString());
    const QString pict = DBPict(ptContCtbl);
    medContCtblIni->setEditMask(pict);
    medContCtblFin->setEditMask(pict);
    qryContCtbl->Query().field(u"CDCONTCTBL").setEditMask(pict);
}

// Asks the server two questions: whether the batch exists for the company, then whether it has
// lines to change. An answer counts as negative when it has no row or when its CDLOTE is blank.
// The focus moves before the message so that the user returns to the batch edit.
void TfrmCadFCont::VdLote() {
    // A failed answer is shown as the failure it is, never taken for a batch without lines.
    cdsLote.close();
    // The second argument is empty here, asking for the typed batch; btnLoteBeforePesq sends 'T'
    // there and no batch to fetch the list.
    cdsLote.loadPacket(owner_.callServer(QStringLiteral("GetVdLote"), {medLote->text(), QString(), empresa()}));
    if (cdsLote.isEmpty() || cdsLote.field(u"CDLOTE").asString().isEmpty()) {
        medLote->setFocus();
        MensErro(msgPadrao.msg(u"LOTE_INE"), true);
    }
    cdsLoteVazio.close();
    cdsLoteVazio.loadPacket(owner_.callServer(QStringLiteral("GetVdLoteVazio"), {medLote->text(), empresa()}));
    if (cdsLoteVazio.isEmpty() || cdsLoteVazio.field(u"CDLOTE").asString().isEmpty()) {
        medLote->setFocus();
        MensErro(msgPadrao.msg(u"LOTE_VAZIO"), true);
    }
}

// A blank batch is refused before any server call. This check also opens sbtConfirmaClick, which
// relies on MensErro with true not returning.
void TfrmCadFCont::medLoteExit() {
    if (EmptyString(medLote->text())) {
        medLote->setFocus();
        MensErro(msgPadrao.msg(u"Lote_Dev"), true);
    }
    VdLote();
}

// Refills cdsLote with the list for the search, replacing the single batch VdLote may have left
// there.
void TfrmCadFCont::btnLoteBeforePesq() {
    cdsLote.close();
    cdsLote.loadPacket(owner_.callServer(QStringLiteral("GetVdLote"), {QString(), QStringLiteral("T"), empresa()}));
}

// Loads every last-level account: P_CDNVCONTCTBL takes the number of levels in the account
// picture, so a picture of five levels lists the accounts whose level is 5.
void TfrmCadFCont::btnContBeforePesq() {
    qryContCtbl->Close();
    qryContCtbl->ParamByName(u"P_CDNVCONTCTBL").setAsString(QString::number(DBPictObj(ptContCtbl).GetTtNiveis()));
    qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QStringLiteral("T"));
    qryContCtbl->ParamByName(u"P_CDCONTCTBL").setAsString(QString());
    qryContCtbl->Open();
}

// Looks up one typed account and shows its name. A blank edit passes, because the range is
// optional; whether both ends are given is decided in sbtConfirmaClick.
void TfrmCadFCont::medContCtblExit(form::Edit* edit, form::Edit* nameBox) {
    if (EmptyString(edit->text())) return;
    qryContCtbl->Close();
    qryContCtbl->ParamByName(u"P_CDNVCONTCTBL").setAsString(QString::number(DBPictObj(ptContCtbl).GetTtNiveis()));
    qryContCtbl->ParamByName(u"P_CDCONTCTBL").setAsString(edit->text());
    // An empty value turns off the 'T' branch left by an earlier search, so only the typed code
    // can match.
    qryContCtbl->ParamByName(u"P_TCDCONTCTBL").setAsString(QString());
    qryContCtbl->Open();
    QString code = edit->text();
    ValidEx(&dtsContCtbl, ptContCtbl, code, {1}, QString(), true);
    if (qryContCtbl->IsEmpty()) {
        edit->setFocus();
        MensErro(msgPadrao.msg(u"CONTCTBL_N"), true);
    }
    nameBox->setText(qryContCtbl->FieldByName(u"NMCONTCTBL").asString());
}

// Repeats the exit checks, so what is sent does not depend on the focus having left each edit,
// then applies the rules that concern both accounts together.
void TfrmCadFCont::sbtConfirmaClick() {
    auto refuse = [this](Control* c, const char16_t* key) {
        c->setFocus();
        MensErro(msgPadrao.msg(key), true);
    };
    // Cleared on each attempt; otherwise a 'T' from an earlier confirmation that failed would go
    // out along with a range entered since.
    stTodasContas.clear();
    medLoteExit();
    medContCtblExit(medContCtblIni, edtNmContCtblIni);
    medContCtblExit(medContCtblFin, edtContCtblFin);

    const bool ini = !EmptyString(medContCtblIni->text()), fin = !EmptyString(medContCtblFin->text());
    if (!ini && !fin) stTodasContas = QStringLiteral("T");
    if (ini && !fin) refuse(medContCtblFin, u"CONTCTBL_FIN");
    if (!ini && fin) refuse(medContCtblIni, u"CONTCTBL_INI");
    // The codes are compared as text, character by character: from 1.1.02 to 1.1.01 the last
    // digits decide, the result is positive and the range is refused. Equal codes pass and select
    // a single account.
    if (ini && fin && QString::compare(medContCtblIni->text(), medContCtblFin->text(), Qt::CaseSensitive) > 0)
        refuse(medContCtblFin, u"CONT_DEV");

    stIdFCont = classCode(rgpMarcaTodos->itemIndex());
    {
        // The inner block ends the wait indicator before the dialog closes, and also when the call
        // leaves by an exception; in that case the dialog stays open.
        WaitIndicator wait(this, avi::Enviando);
        owner_.callServer(QStringLiteral("SetIDFCont"), {stIdFCont, medLote->text(), medContCtblIni->text(),
                                                         medContCtblFin->text(), stTodasContas, empresa()});
    }
    modalResult = 1;
    close();
}

void CriaCadFCont() {
    TfrmCapaLote* w = frmCapaLote();
    if (!w) {
        form::app().backend().message(
            form::MsgKind::Info,
            QStringLiteral("Abra a Manutenção de Lote e escolha a empresa antes de classificar um lote."));
        return;
    }
    // The tool lives on the stack and keeps a reference to the window, which showModal keeps valid
    // only as long as the window stays open.
    TfrmCadFCont tool(*w);
    tool.FormCreate();
    tool.showModal();
}

}  // namespace ctb
