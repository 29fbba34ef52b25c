#include <gtest/gtest.h>

#include "RecordingBackend.h"
#include "platform/Search.h"
#include "platform/form/Form.h"
#include "platform/form/UserInput.h"
#include "records/Records.h"

using namespace ctb;
using ctb::test::picked;

namespace {

class SearchTest : public test::WithBackend {
protected:
    void SetUp() override {
        WithBackend::SetUp();
        hist.createEmpty();
        for (const char* code : {"0001", "0002", "0007"}) {
            hist.append();
            hist.field(u"CDHISTPADR").setValue(QString::fromLatin1(code));
            hist.field(u"DSHISTPADR").setValue(QString("Histórico ") + code);
            hist.post();
        }
        hist.first();
        clientes.createEmpty();
    }
    RecordSet hist{"qryHistPadr", histPadrFields()};
    DataSource dtsHist{"dtsHistPadr", &hist};
    RecordSet clientes{"qryCliente", clienteFields()};
    DataSource dtsCliente{"dtsCliente", &clientes};
};

TEST_F(SearchTest, PesquisarStandsOnThePickedRow) {
    screen.picks.push_back(picked({2}));
    EXPECT_TRUE(Pesquisar(&dtsHist, "Histórico Padrão|Não há histórico padrão cadastrado.", false, true));
    EXPECT_EQ(hist.field(u"CDHISTPADR").asString(), "0007");
    ASSERT_EQ(screen.lists.size(), 1u);
    EXPECT_EQ(screen.lists[0].title, "Histórico Padrão");
    EXPECT_EQ(screen.lists[0].emptyText, "Não há histórico padrão cadastrado.");
    EXPECT_EQ(screen.lists[0].rows, &hist);
    EXPECT_TRUE(screen.messages.empty());
}

TEST_F(SearchTest, PesquisarLeftWithoutPickChangesNothing) {
    hist.setRecNo(2);
    EXPECT_FALSE(Pesquisar(&dtsHist, "Histórico Padrão|vazio"));
    EXPECT_EQ(hist.recNo(), 2);
}

TEST_F(SearchTest, EmptyListShowsItsTextInstead) {
    EXPECT_FALSE(Pesquisar(&dtsCliente, "Cliente|Não há cliente cadastrado."));
    EXPECT_TRUE(screen.lists.empty());
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].kind, form::MsgKind::Info);
    EXPECT_EQ(screen.messages[0].text, "Não há cliente cadastrado.");

    clientes.close();
    EXPECT_FALSE(Pesquisar(&dtsCliente, "Cliente|Não há cliente cadastrado."));
    EXPECT_FALSE(Pesquisar(nullptr, "Cliente|Não há cliente cadastrado."));
    EXPECT_EQ(screen.messages.size(), 3u);
}

TEST_F(SearchTest, HiddenFieldsAreNotColumns) {
    clientes.append();
    clientes.field(u"CDCLIENTE").setValue(QString("000000000000000000042"));
    clientes.field(u"NRINSJURCLIE").setValue(QString("12.345.678/0001-90"));
    clientes.field(u"NMRAZSOCCLIE").setValue(QString("Padaria Pão de Mel Ltda."));
    clientes.post();
    Pesquisar(&dtsCliente, "Cliente|x");
    ASSERT_EQ(screen.lists.size(), 1u);
    QStringList cols;
    for (const form::Column& c : screen.lists[0].columns) cols << c.field + "=" + c.title;
    EXPECT_EQ(cols, (QStringList{"NRINSJURCLIE=Inscrição", "NMRAZSOCCLIE=Nome"}));
}

TEST_F(SearchTest, PesquisaListaJoinsThePickedCodes) {
    QString list = "anterior";
    screen.picks.push_back(picked({0, 2}));
    EXPECT_TRUE(PesquisaLista(&dtsHist, "CDHISTPADR", "Histórico Padrão", list, false));
    EXPECT_EQ(list, "_0001_0007_");
    ASSERT_EQ(screen.lists.size(), 1u);
    EXPECT_TRUE(screen.lists[0].multiple);

    screen.picks.push_back(picked({1, 2}));
    EXPECT_TRUE(PesquisaLista(&dtsHist, "cdhistpadr", "Histórico Padrão", list, true));
    EXPECT_EQ(list, "_0001_0007_0002_");

    EXPECT_FALSE(PesquisaLista(&dtsHist, "CDHISTPADR", "Histórico Padrão", list, false));  // cancelled
    EXPECT_EQ(list, "_0001_0007_0002_");

    screen.picks.push_back(picked({}));
    EXPECT_TRUE(PesquisaLista(&dtsHist, "CDHISTPADR", "Histórico Padrão", list, false));
    EXPECT_EQ(list, "");
}

TEST_F(SearchTest, PesqArvNamesTheTreeFields) {
    RecordSet accounts("qryContCtbl", contCtblFields());
    accounts.createEmpty();
    for (const char* code : {"1.1.01.001.0001", "1.1.01.001.0002"}) {
        accounts.append();
        accounts.field(u"CDCONTCTBL").setValue(QString::fromLatin1(code));
        accounts.field(u"CDNVCONTCTBL").setValue(QString("5"));
        accounts.post();
    }
    DataSource dts("dtsContCtbl", &accounts);
    screen.picks.push_back(picked({1}));
    EXPECT_TRUE(PesqArv(&dts, "9.9.99.999.9999", "CDCONTCTBL;CDNVCONTCTBL;NMCONTCTBL1", "Código Reduzido", "12"));
    ASSERT_EQ(screen.lists.size(), 1u);
    const form::PickList& l = screen.lists[0];
    EXPECT_TRUE(l.tree);
    EXPECT_EQ(l.codeField, "CDCONTCTBL");
    EXPECT_EQ(l.levelField, "CDNVCONTCTBL");
    EXPECT_EQ(l.nameField, "NMCONTCTBL");
    EXPECT_EQ(l.current, "12");
    EXPECT_EQ(accounts.field(u"CDCONTCTBL").asString(), "1.1.01.001.0002");
}

TEST_F(SearchTest, ProcuraLocatesThePickedRow) {
    screen.picks.push_back(picked({1}));
    EXPECT_TRUE(Procura(hist));
    EXPECT_EQ(hist.field(u"CDHISTPADR").asString(), "0002");
    EXPECT_FALSE(Procura(clientes));
    EXPECT_EQ(screen.messages.size(), 1u);
}

class SearchButtonTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        edt = form.add<form::Edit>(nullptr, QStringLiteral("edtHist"));
        other = form.add<form::Edit>(nullptr, QStringLiteral("edtOutro"));
        btn = form.add<TBtnPesquisa>(nullptr, QStringLiteral("btnHist"));
        btn->Associate = edt;
        btn->DataSource = &dtsHist;
        btn->Title = "Histórico Padrão";
        btn->EmptyError = "Não há histórico padrão cadastrado.";
        btn->FieldCodigo = "CDHISTPADR";
        edt->onChange = [this](form::Control&) { events << "change " + edt->text(); };
        btn->OnBeforePesq = [this](TBtnPesquisa&, bool&) { events << "before"; };
        btn->OnAfterPesq = [this](TBtnPesquisa&) { events << "after " + edt->text(); };
        other->onExit = [this](form::Control&) { events << "exit edtOutro"; };
        form.show();
        other->setFocus();
        events.clear();
    }
    form::Form form{"TfrmTeste"};
    form::Edit* edt = nullptr;
    form::Edit* other = nullptr;
    TBtnPesquisa* btn = nullptr;
    QStringList events;
};

TEST_F(SearchButtonTest, ClickRunsBeforeListWriteAfterWithoutTakingFocus) {
    screen.picks.push_back(picked({1}));
    EXPECT_EQ(form::user::click(*btn), form::user::Outcome::Done);
    EXPECT_EQ(events, (QStringList{"before", "change 0002", "after 0002"}));
    EXPECT_EQ(form.focusedControl(), other);
}

TEST_F(SearchButtonTest, NoPickWritesNothing) {
    edt->setText("0001");
    events.clear();
    form::user::click(*btn);
    EXPECT_EQ(events, QStringList{"before"});
    EXPECT_EQ(edt->text(), "0001");
}

TEST_F(SearchButtonTest, BeforePesqMayCancel) {
    btn->OnBeforePesq = [](TBtnPesquisa&, bool& allow) { allow = false; };
    form::user::click(*btn);
    EXPECT_TRUE(screen.lists.empty());
}

TEST_F(SearchButtonTest, OwnClickHandlerReplacesTheSearch) {
    btn->onClick = [this](form::Control&) { events << "own"; };
    form::user::click(*btn);
    EXPECT_EQ(events, QStringList{"own"});
    EXPECT_TRUE(screen.lists.empty());
}

}  // namespace
