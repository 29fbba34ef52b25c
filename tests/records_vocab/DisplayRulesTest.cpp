/*
 * Pins how stored amounts and codes become text on screen and how typed text becomes a value
 * again. The earlier tests call the conversion functions directly; the last fixture installs
 * display handlers on two record sets and reaches the same rules through their fields. The display
 * locale is one setting shared by all callers, so the fixtures set it before and after each test.
 * Texts for codes are looked up in a message table passed in by the caller, while the decimal
 * helpers work without any locale.
 */
#include <gtest/gtest.h>

#include "records/Abandon.h"
#include "records/DecimalText.h"
#include "records/DisplayRules.h"
#include "records/MessageTables.h"
#include "records/RecordSet.h"
#include "records/Records.h"

using namespace ctb;

namespace {

// Every test starts from the Brazilian locale and leaves it so.
class Display : public ::testing::Test {
protected:
    void SetUp() override { setDisplayLocale(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    // The reset is needed because a test may switch to the US locale, and the setting would
    // otherwise carry over into whatever runs next in the process.
    void TearDown() override { setDisplayLocale(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
};

struct ValueCase {
    double value;
    const char* shown;
    const char* editing;
};

// Takes the locale reset from Display and the parameter from WithParamInterface, since
// TestWithParam would bring in a second Test base.
class ValueDisplay : public Display, public ::testing::WithParamInterface<ValueCase> {};

// The grid text drops the minus sign and marks the side instead, while the edit text keeps the
// sign so that it can be read back. Thus -1234.5 shows as "1.234,50 DB" but is edited as
// "-1.234,50".
TEST_P(ValueDisplay, SignAsCreditOrDebit) {
    EXPECT_EQ(valorText(GetParam().value), QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(valorEditText(GetParam().value), QString::fromUtf8(GetParam().editing));
}

// Zero has no side, so it shows as an empty text but is edited as "0,00". The value 2.675 is
// stored slightly below that decimal, and plain binary rounding would give 2,67 where 2,68 is
// expected.
INSTANTIATE_TEST_SUITE_P(Amounts, ValueDisplay,
                         ::testing::Values(ValueCase{0, "", "0,00"}, ValueCase{1234.5, "1.234,50 CR", "1.234,50"},
                                           ValueCase{-1234.5, "1.234,50 DB", "-1.234,50"},
                                           ValueCase{0.5, "0,50 CR", "0,50"}, ValueCase{-0.07, "0,07 DB", "-0,07"},
                                           ValueCase{999.995, "1.000,00 CR", "1.000,00"},
                                           ValueCase{2.675, "2,68 CR", "2,68"}, ValueCase{-0.125, "0,13 DB", "-0,13"},
                                           ValueCase{1234567.891, "1.234.567,89 CR", "1.234.567,89"},
                                           ValueCase{-100000, "100.000,00 DB", "-100.000,00"},
                                           ValueCase{1e15, "1.000.000.000.000.000,00 CR", "1.000.000.000.000.000,00"}));

TEST_F(Display, HeaderTotals) {
    EXPECT_EQ(totalDebitoText(-500), "500,00 DB");
    EXPECT_EQ(totalDebitoText(0), "");
    EXPECT_EQ(totalCreditoText(0), "");
    EXPECT_EQ(totalCreditoText(150.25), "150,25 CR");
    EXPECT_EQ(totalCreditoText(-3), "-3,00 CR");  // the sign is kept, unlike the debit
    // The debit suffix is fixed and the sign dropped, so 3 and -3 would look the same here;
    // valorText, by contrast, picks the suffix from the sign.
    EXPECT_EQ(totalDebitoText(3), "3,00 DB");
}

TEST_F(Display, LocaleIsASetting) {
    setDisplayLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(valorText(-1234.5), "1,234.50 DB");
    EXPECT_EQ(valorEditText(-1234.5), "-1,234.50");
    // Parsing follows the same locale as display: here the comma groups thousands and the dot
    // starts the decimals.
    EXPECT_EQ(parseAmount("-1,234.50"), -1234.5);
}

// The edits keep the decimal comma and no grouping in any locale, unlike the grids.
TEST_F(Display, EditTexts) {
    setDisplayLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(numberEditText(1234.5, 2), "1234,50");
    EXPECT_EQ(numberEditText(-0.5, 2), "-0,50");
    EXPECT_EQ(numberEditText(7, 0), "7");
    EXPECT_EQ(weekDayText(QDate(2026, 12, 6)), "Domingo");
    EXPECT_EQ(weekDayText(QDate(2026, 6, 30)), QString::fromUtf8("Terça"));
    EXPECT_EQ(weekDayText(QDate(2026, 12, 12)), QString::fromUtf8("Sábado"));
    // An invalid date gives an empty text, so a blank date field needs no check before the call.
    EXPECT_EQ(weekDayText(QDate()), "");
}

TEST_F(Display, ParsesWhatTheEditorShows) {
    EXPECT_EQ(parseAmount("-1.234,50"), -1234.5);
    EXPECT_EQ(parseAmount(" 1234,5 "), 1234.5);
    // A plain dot decimal is accepted even in the Brazilian locale, where the dot is otherwise the
    // grouping sign. Blanks around the number are ignored as well.
    EXPECT_EQ(parseAmount("1234.5"), 1234.5);
    EXPECT_EQ(parseAmount(valorEditText(-98765.43)), -98765.43);
    EXPECT_FALSE(parseAmount(""));
    EXPECT_FALSE(parseAmount("abc"));
    EXPECT_FALSE(parseAmount("1,2,3x"));
    // Qt's own number conversion accepts "inf", so the parser has to turn down values that are not
    // finite.
    EXPECT_FALSE(parseAmount("inf"));
}

TEST_F(Display, CodeTexts) {
    const Messages& m = msgPadraoCapaLote();
    EXPECT_EQ(tipoMovimentoText(u"05", m), "Ajustes e Implantações");
    EXPECT_EQ(tipoMovimentoText(u"12", m), "Lançamento Fos");
    // "13" has a valid first digit but no known second one, and "20" fails on the first; both give
    // an empty text, not the raw code.
    EXPECT_EQ(tipoMovimentoText(u"13", m), "");
    EXPECT_EQ(tipoMovimentoText(u"20", m), "");
    EXPECT_EQ(tipoMovimentoText(u"", m), "");
    EXPECT_EQ(loteStatusText(u"C", m), "Conferido");
    EXPECT_EQ(loteStatusText(u"X", m), "");
    EXPECT_EQ(tipoLancamentoText(u"S", m), "Encerramento Societário");
    EXPECT_EQ(tipoLancamentoText(u"Q", m), "");
    EXPECT_EQ(comercialKindText(u"B"), "B");
    EXPECT_EQ(comercialKindText(u"Z"), "");
}

TEST_F(Display, TextsComeFromTheTableAtDisplayTime) {
    // A table with a single entry shows that the text comes from the table passed in and not from
    // a copy kept with the codes.
    const Messages other({"Digi|Em digitação"});
    EXPECT_EQ(loteStatusText(u"D", other), "Em digitação");
    // The text exists in this table, but under a batch status key, so it must not be taken for an
    // entry type.
    EXPECT_EQ(tipoLancamentoFromText("Em digitação", other), std::nullopt);
}

// The match is on the whole text, with case and blanks counting; no match gives nullopt, which
// callers can tell apart from a real code.
TEST_F(Display, EntryTypeFromTextIsExact) {
    const Messages& m = msgPadraoCapaLote();
    EXPECT_EQ(tipoLancamentoFromText("Integração", m), "I");
    EXPECT_EQ(tipoLancamentoFromText("Encerramento Fiscal", m), "F");
    EXPECT_EQ(tipoLancamentoFromText("manual", m), std::nullopt);
    EXPECT_EQ(tipoLancamentoFromText("Manual ", m), std::nullopt);
    EXPECT_EQ(tipoLancamentoFromText("", m), std::nullopt);
}

// Rounding works on the short decimal form of the number, with halves going away from zero. For
// example, 1.005 is stored just below that value, so binary rounding would give 1.00, and
// half-to-even would turn 12.5 into 12 instead of 13.
TEST(DecimalText, RoundsTheDecimalTheUserSees) {
    EXPECT_EQ(decimalText(2.675, 2), "2.68");
    EXPECT_EQ(decimalText(1.005, 2), "1.01");
    EXPECT_EQ(decimalText(-0.125, 2), "-0.13");
    // A negative value that rounds to nothing loses its sign, so "-0.00" never comes out of this
    // case.
    EXPECT_EQ(decimalText(-0.001, 2), "0.00");
    EXPECT_EQ(decimalText(9.995, 2), "10.00");
    EXPECT_EQ(decimalText(0.1 + 0.2, 2), "0.30");
    EXPECT_EQ(decimalText(12.5, 0), "13");
    EXPECT_EQ(decimalText(1e-7, 2), "0.00");
    EXPECT_EQ(roundDecimal(2.675, 2), 2.68);
    EXPECT_EQ(roundDecimal(-2.675, 2), -2.68);
}

// Through a real record set: the installed handlers read the current row.
class InstalledDisplay : public Display {
protected:
    void SetUp() override {
        // The base call is needed to set the locale, because this override replaces the one in
        // Display.
        Display::SetUp();
        installCapaLoteDisplay(capa, msgPadraoCapaLote());
        // The handler gets a function, not a flag, so it asks for the current state of editorOpen
        // each time a text is wanted.
        installLancLoteDisplay(lanc, msgPadraoCapaLote(), [this] { return editorOpen; });
        capa.createEmpty();
        lanc.createEmpty();
    }
    RecordSet capa{"cdsCapaLote", capaLoteFields()};
    RecordSet lanc{"cdsLancLote", lancLoteFields()};
    bool editorOpen = false;
};

TEST_F(InstalledDisplay, HeaderFields) {
    capa.append();
    capa.field(u"CDLOTE").setValue(QString("0001"));
    capa.field(u"IDLOTE").setValue(QString("L"));
    capa.field(u"IDTPMOVLOTE").setValue(QString("05"));
    // The header total keeps its stored sign; only the displayed text turns -500 into "500,00 DB".
    capa.field(u"VRTOTDBDIGI").setValue(-500.0);
    capa.field(u"VRTOTCRDIGI").setValue(0.0);
    capa.field(u"VRTOTAINFO").setValue(-1234.5);
    capa.post();
    EXPECT_EQ(capa.field(u"IDLOTE").displayText(), "Liberado");
    EXPECT_EQ(capa.field(u"IDTPMOVLOTE").displayText(), "Ajustes e Implantações");
    EXPECT_EQ(capa.field(u"VRTOTDBDIGI").displayText(), "500,00 DB");
    EXPECT_EQ(capa.field(u"VRTOTCRDIGI").displayText(), "");
    EXPECT_EQ(capa.field(u"VRTOTAINFO").displayText(), "1.234,50 DB");
    EXPECT_TRUE(capa.valid());
}

TEST_F(InstalledDisplay, MovementTypeEmptyWithoutRows) {
    // With no rows there is no current record to read, and the handler must still answer with an
    // empty text.
    ASSERT_TRUE(capa.isEmpty());
    EXPECT_EQ(capa.field(u"IDTPMOVLOTE").displayText(), "");
}

TEST_F(InstalledDisplay, LineValueWhileTheEditorIsOpen) {
    lanc.append();
    lanc.field(u"VRLANCLOTE").setValue(-1234.5);
    EXPECT_EQ(lanc.field(u"VRLANCLOTE").displayText(), "1.234,50 DB");
    // Opening the editor changes only the text: the stored value stays -1234.5, and the same field
    // now shows the signed form that can be parsed.
    editorOpen = true;
    EXPECT_EQ(lanc.field(u"VRLANCLOTE").displayText(), "-1.234,50");
    // What the editor shows reads back to the same value.
    lanc.field(u"VRLANCLOTE").setText(lanc.field(u"VRLANCLOTE").editText());
    EXPECT_EQ(lanc.field(u"VRLANCLOTE").asNumber(), -1234.5);
    // An empty text clears the field to null, which is not the same as storing zero.
    lanc.field(u"VRLANCLOTE").setText("");
    EXPECT_TRUE(lanc.field(u"VRLANCLOTE").isNull());
    EXPECT_THROW(lanc.field(u"VRLANCLOTE").setText("doze"), Failure);
    // The rejected text leaves the field as it was, here null from the line before.
    EXPECT_TRUE(lanc.field(u"VRLANCLOTE").isNull());
}

TEST_F(InstalledDisplay, EntryTypeSetText) {
    lanc.append();
    lanc.field(u"IDTPLANCLOTE").setValue(QString("M"));
    // The text differs from "Manual" only in case, so it matches no entry type; the set is
    // silently ignored and "M" stays.
    lanc.field(u"IDTPLANCLOTE").setText("manual");
    EXPECT_EQ(lanc.field(u"IDTPLANCLOTE").asString(), "M");
    lanc.field(u"IDTPLANCLOTE").setText("Integração");
    EXPECT_EQ(lanc.field(u"IDTPLANCLOTE").asString(), "I");
    EXPECT_EQ(lanc.field(u"IDTPLANCLOTE").displayText(), "Integração");
    lanc.field(u"IDLLOTCOME").setValue(QString("X"));
    EXPECT_EQ(lanc.field(u"IDLLOTCOME").displayText(), "");
    lanc.field(u"IDLLOTCOME").setValue(QString("F"));
    EXPECT_EQ(lanc.field(u"IDLLOTCOME").displayText(), "F");
}

}  // namespace
