/*
 * Checks that the codes kept in records lead to the right message keys and that unknown codes lead
 * nowhere. A code goes through a lookup function to a key, and the key is then expected in the
 * batch window's message table, so the code tables and the message table have to change together.
 * Unknown codes give an empty key, a null pointer or a neutral kind, depending on the lookup.
 */
#include <gtest/gtest.h>

#include "records/CodeTables.h"
#include "records/MessageTables.h"

using namespace ctb;

namespace {

// Every code table's text must be the one the window's message table shows for its key.
TEST(CodeTables, TextsAgreeWithTheMessageTable) {
    const Messages& m = msgPadraoCapaLote();
    for (const auto* table : {&loteStatusCodes(), &tipoMovimentoCodes(), &tipoLancamentoCodes(), &fcontClasses()}) {
        for (const CodeEntry& e : *table) {
            // This must be an assert: a missing key makes msg() return the key itself, so the
            // comparison below would then report a misleading text.
            ASSERT_TRUE(m.contains(e.key)) << e.key.toStdString();
            EXPECT_EQ(m.msg(e.key), e.text) << e.key.toStdString();
        }
    }
}

TEST(CodeTables, FcontClassesInOfferOrder) {
    QStringList codes;
    for (const CodeEntry& e : fcontClasses()) {
        codes << e.code;
        EXPECT_EQ(e.key, "IDFCONTLANCLOTE_" + e.code);
    }
    // The order is part of the check, so adding or moving a class in the table means changing this
    // list too.
    EXPECT_EQ(codes, (QStringList{"P", "F", "N", "IS", "IF", "TS", "TF", "TR", "EF"}));
    EXPECT_EQ(fcontKey(u"TR"), "IDFCONTLANCLOTE_TR");
    EXPECT_EQ(fcontKey(u"X"), "");
}

struct KeyCase {
    const char* code;
    const char* key;
};

class TipoMovimentoKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TipoMovimentoKey, ByFirstThenSecondCharacter) {
    EXPECT_EQ(tipoMovimentoKey(QString::fromLatin1(GetParam().code)), QString::fromLatin1(GetParam().key));
}

// Both characters must be digits and the pair must be known. "0/" is a boundary case, since '/'
// comes just before '0' in ASCII and would give -1 if the digit were computed without a range
// check.
INSTANTIATE_TEST_SUITE_P(Codes, TipoMovimentoKey,
                         ::testing::Values(KeyCase{"00", "NFENTRA"}, KeyCase{"05", "AJUIMPL"}, KeyCase{"09", "TRANSCC"},
                                           KeyCase{"10", "BAIXAPG"}, KeyCase{"11", "BAIXARC"}, KeyCase{"12", "LANCFOS"},
                                           KeyCase{"13", ""}, KeyCase{"19", ""}, KeyCase{"20", ""}, KeyCase{"", ""},
                                           KeyCase{"0", ""}, KeyCase{"1", ""}, KeyCase{"0A", ""}, KeyCase{"A5", ""},
                                           KeyCase{"5", ""}, KeyCase{"0/", ""}));

class LoteStatusKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(LoteStatusKey, ExactCodesOnly) {
    EXPECT_EQ(loteStatusKey(QString::fromLatin1(GetParam().code)), QString::fromLatin1(GetParam().key));
}

// Trailing blanks are ignored, so "D " still finds "Digi", but case counts and a longer code such
// as "DC" does not match on its first letter.
INSTANTIATE_TEST_SUITE_P(Codes, LoteStatusKey,
                         ::testing::Values(KeyCase{"D", "Digi"}, KeyCase{"C", "Confe"}, KeyCase{"L", "Libe"},
                                           KeyCase{"D ", "Digi"}, KeyCase{"X", ""}, KeyCase{"d", ""}, KeyCase{"", ""},
                                           KeyCase{"DC", ""}));

TEST(CodeTables, ComercialKinds) {
    ASSERT_NE(comercialKind(u"F"), nullptr);
    EXPECT_EQ(comercialKind(u"F")->query, "qryFornecedor");
    EXPECT_EQ(comercialKind(u"B")->codeField, "CDREDUCONT");
    EXPECT_EQ(comercialKind(u"C")->notFoundKey, "Clie_Cad");
    EXPECT_EQ(comercialKind(u"f"), nullptr);
    EXPECT_EQ(comercialKind(u""), nullptr);
    EXPECT_EQ(comercialKind(u"X"), nullptr);
    const Messages& m = msgPadraoCapaLote();
    for (const ComercialKind& k : comercialKinds())
        for (const QString& key : {k.titleKey, k.emptyKey, k.notFoundKey})
            EXPECT_TRUE(m.contains(key)) << key.toStdString();
}

// An unknown, empty or lower-case code falls back to Free, not to an error.
TEST(CodeTables, RateioKindByFirstCharacter) {
    EXPECT_EQ(rateioKind(u"G"), RateioKind::Required);
    EXPECT_EQ(rateioKind(u"R"), RateioKind::Required);
    EXPECT_EQ(rateioKind(u"L"), RateioKind::Optional);
    EXPECT_EQ(rateioKind(u"O"), RateioKind::Forbidden);
    EXPECT_EQ(rateioKind(u""), RateioKind::Free);
    EXPECT_EQ(rateioKind(u"N"), RateioKind::Free);
    EXPECT_EQ(rateioKind(u"g"), RateioKind::Free);
    EXPECT_TRUE(isGerencial(u"R"));
    EXPECT_FALSE(isGerencial(u"L"));
}

}  // namespace
