/*
 * Pins the message tables that hold the window's texts and the small format behind them. Each
 * table line is split into key and text, lookups then ignore case, and templates have their %s
 * marks filled from a list. A missing key is answered with the key itself, so a mistake shows up
 * on screen instead of as a blank. The checks on real tables fix keys, order and texts, while
 * those on small made-up tables fix the parsing rules.
 */
#include <gtest/gtest.h>

#include "records/MessageTables.h"
#include "records/Messages.h"

using namespace ctb;

namespace {

TEST(MessageTable, BatchWindowTableHas140UniqueKeysInOrder) {
    const Messages& m = msgPadraoCapaLote();
    // An assert, because the key positions read below depend on the table having its full length.
    ASSERT_EQ(m.count(), 140);
    EXPECT_TRUE(m.duplicateKeys().isEmpty()) << m.duplicateKeys().join(", ").toStdString();
    EXPECT_EQ(m.key(0), "CONT_INV");
    EXPECT_EQ(m.key(1), "EMPRESA_VAZ");
    // Positions are checked as well as keys, so inserting a line in the middle fails here even if
    // the lookups still work.
    EXPECT_EQ(m.key(65), "Digi");
    EXPECT_EQ(m.key(104), "Lote_12");
    EXPECT_EQ(m.key(105), "Excl");
    EXPECT_EQ(m.key(139), "NRPARTIDA");
    for (int i = 0; i < m.count(); ++i) EXPECT_FALSE(m.text(i).isEmpty()) << m.key(i).toStdString();
}

TEST(MessageTable, StandardTableAsksYesNoQuestions) {
    // The variable hides the namespace name in plain use; a name followed by :: still finds the
    // namespace, because that lookup skips variables.
    const Messages& std = msgMensagensPadroes();
    for (const char* key : {"Excl", "Canc", "GridExcl"}) {
        ASSERT_TRUE(std.contains(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(std.msg(QString::fromLatin1(key)).endsWith(u'?')) << key;
    }
    EXPECT_TRUE(std.duplicateKeys().isEmpty());
}

struct Lookup {
    const char* asked;
    const char* text;
};

class CaseInsensitiveLookup : public ::testing::TestWithParam<Lookup> {};

// The stored key keeps its own case and the asked one may differ, as in "empresa_vaz" against
// "EMPRESA_VAZ".
TEST_P(CaseInsensitiveLookup, FindsStoredKey) {
    EXPECT_EQ(msgPadraoCapaLote().msg(QString::fromUtf8(GetParam().asked)), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    AskedAsTheWindowDoes, CaseInsensitiveLookup,
    ::testing::Values(Lookup{"empresa_vaz", "Empresa deve ser informada."},
                      Lookup{"Empresa_Vaz", "Empresa deve ser informada."},
                      Lookup{"EMPRESA_VAZ", "Empresa deve ser informada."},
                      Lookup{"Empresa_Inv", "Empresa não cadastrada."}, Lookup{"HistPadr", "Histórico Padrão"},
                      Lookup{"Hist_Inv", "Histórico padrão não cadastrado."},
                      Lookup{"CODREDU_INV", "Código reduzido não cadastrado."},
                      Lookup{"Total", "Soma dos rateios deve ser igual ao valor do lançamento."},
                      Lookup{"LancLib", "Lançamentos com status liberado não podem ser alterados."},
                      Lookup{"LancLoteLib", "Lançamentos com status liberado não podem ser alterados."},
                      Lookup{"idfcontlanclote_tr", "Acerto de Saldo Fiscal"}));

// Some entries are pieces that callers join with a number or another piece, so blanks at either
// end are part of the text. Trimming " Nº do Lanc. " would run the words together in the joined
// message below.
TEST(MessageTable, FragmentsKeepTheirBlanks) {
    const Messages& m = msgPadraoCapaLote();
    EXPECT_EQ(m.msg(u"NrLanc"), " Nº do Lanc. ");
    EXPECT_EQ(m.msg(u"Forn_Cad") + m.msg(u"NrLanc") + "000012", "Fornecedor não cadastrado. Nº do Lanc. 000012");
    EXPECT_TRUE(m.msg(u"TotDifDebCre").endsWith(":  "));
    EXPECT_EQ(m.msg(u"DeleteRecord?") + "000007.", "Confirma exclusão do lançamento nº 000007.");
    EXPECT_EQ(m.msg(u"FILIAL") + " 0001" + m.msg(u"NAO_RELAC"),
              "Filial 0001 não relacionada para a empresa do lançamento de lote.");
    EXPECT_EQ(m.msg(u"IdComer_Cad"), "Código comercial sem identificador .");
}

TEST(MessageTable, TemplatesFillInOrder) {
    const Messages& m = msgPadraoCapaLote();
    // The values fill the marks from left to right, so their order in the call must follow the
    // wording of the text.
    EXPECT_EQ(m.format(u"Chave2", {"0001", "0002"}), "Filial 0001 e centro de custo 0002 já cadastrados nesta data.");
    EXPECT_EQ(m.format(u"NAO_CENTCUSTFIL", {"0002", "0001", "000012", "1.1.01.001.0001"}),
              "Centro de Custo 0002 não cadastrado para a Filial 0001. Lançamento 000012, "
              "Conta Contábil 1.1.01.001.0001.");
}

TEST(Messages, ParsesLinesAtTheFirstBar) {
    // Six lines give six entries, even the repeated one. "sozinha" has no bar and becomes a key
    // with an empty text, and "|sem chave" becomes a text under the empty key.
    const Messages m({"A|um|dois", "b|primeiro", "B|segundo", "sozinha", "|sem chave", "C|"});
    EXPECT_EQ(m.count(), 6);
    EXPECT_EQ(m.msg(u"a"), "um|dois");
    EXPECT_EQ(m.msg(u"B"), "primeiro");  // first of a repeated key wins
    // Keys are compared without case, so "B" repeats "b"; it is reported in its own spelling,
    // though lookups never reach its text.
    EXPECT_EQ(m.duplicateKeys(), QStringList{"B"});
    EXPECT_TRUE(m.contains(u"SOZINHA"));
    EXPECT_EQ(m.msg(u"sozinha"), "");
    EXPECT_EQ(m.msg(u""), "sem chave");
    EXPECT_TRUE(m.contains(u"c"));
    // An existing key with an empty text gives an empty text, not the key, so contains() is what
    // tells the two cases apart.
    EXPECT_EQ(m.msg(u"c"), "");
}

TEST(Messages, MissingKeyGivesTheKey) {
    const Messages m({"A|texto"});
    EXPECT_FALSE(m.contains(u"Nada"));
    EXPECT_EQ(m.msg(u"Nada"), "Nada");
    // The fallback key is used as the template as well, so its own %s is filled in.
    EXPECT_EQ(m.format(u"Nada_%s", {"x"}), "Nada_x");
}

TEST(Messages, TemplateArgumentsAreNotExpandedAgain) {
    // Replacing the first %s again and again would put the second value into the first one and
    // give "b e %s". The template therefore has to be read once from left to right.
    EXPECT_EQ(fillTemplate("%s e %s", {"%s", "b"}), "%s e b");
    // A mark without a value becomes empty and a surplus value is dropped; a percent sign that
    // does not start %s stays as it is.
    EXPECT_EQ(fillTemplate("%s e %s", {"a"}), "a e ");
    EXPECT_EQ(fillTemplate("%s", {"a", "b"}), "a");
    EXPECT_EQ(fillTemplate("100% de %s%", {"x"}), "100% de x%");
}

}  // namespace
