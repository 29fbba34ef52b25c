/*
 * Checks the input helpers of Consiste: rounding, code padding, blank detection, messages, server
 * results, date entry and two helpers working on form controls. The pure functions run over tables
 * of values. The others use the WithBackend fixture, whose screen records messages and questions
 * and hands out prepared answers, so a test can see what the user would have been shown. A refusal
 * is checked as an Abandon exception together with its message, and for dates also by the field
 * keeping its old value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include "RecordingBackend.h"
#include "platform/Consiste.h"
#include "platform/form/Form.h"
#include "platform/form/UserInput.h"
#include "records/MessageTables.h"
#include "records/RecordSet.h"

using namespace ctb;
using ctb::test::WithBackend;

namespace {

struct RoundCase {
    double value;
    int decimals;
    double expected;
};

class RoundDecCases : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundDecCases, HalfAwayFromZeroOnTheDecimalValue) {
    const RoundCase c = GetParam();
    const double r = RoundDec(c.value, c.decimals);
    EXPECT_EQ(r, c.expected) << c.value;
    // Needed beside the comparison above, because -0.0 equals 0.0. The case -0.004 would otherwise
    // pass with a negative zero, which prints with a minus sign.
    EXPECT_FALSE(r == 0 && std::signbit(r)) << "negative zero from " << c.value;
}

// Several values have no exact binary form: 1.005 is stored slightly below itself, yet must give
// 1.01. On the other side 123.454999 must stay 123.45, so a correction for the first may not be so
// wide that it lifts the second.
INSTANTIATE_TEST_SUITE_P(Amounts, RoundDecCases,
                         ::testing::Values(RoundCase{2.675, 2, 2.68}, RoundCase{-0.125, 2, -0.13},
                                           RoundCase{1.005, 2, 1.01}, RoundCase{0.285, 2, 0.29},
                                           RoundCase{8.345, 2, 8.35}, RoundCase{-8.345, 2, -8.35},
                                           RoundCase{123.454999, 2, 123.45}, RoundCase{0.1 + 0.2, 2, 0.3},
                                           RoundCase{2.5, 0, 3}, RoundCase{-2.5, 0, -3}, RoundCase{99.995, 2, 100},
                                           RoundCase{-0.004, 2, 0}, RoundCase{1234567.8949, 2, 1234567.89},
                                           RoundCase{150.25, 2, 150.25}, RoundCase{0, 2, 0}));

struct AjustaCase {
    const char* text;
    int width;
    const char* expected;
};

class AjustaCases : public ::testing::TestWithParam<AjustaCase> {};

TEST_P(AjustaCases, PadsWithZerosNeverCuts) {
    EXPECT_EQ(Ajusta(QString::fromLatin1(GetParam().text), GetParam().width), QString::fromLatin1(GetParam().expected));
}

// Blanks around a code are dropped before padding, so " 7 " gives "0007". A code longer than the
// width stays whole, and a blank one stays empty instead of turning into zeros.
INSTANTIATE_TEST_SUITE_P(Codes, AjustaCases,
                         ::testing::Values(AjustaCase{"1", 4, "0001"}, AjustaCase{"1", 2, "01"},
                                           AjustaCase{"12", 2, "12"}, AjustaCase{"5", 5, "00005"},
                                           AjustaCase{" 7 ", 4, "0007"}, AjustaCase{"123", 2, "123"},
                                           AjustaCase{"", 4, ""}, AjustaCase{"   ", 4, ""}));

TEST(EmptyString, WhatAnUntouchedEditGivesBack) {
    // Blanks, slashes, underscores and dots count as nothing typed, since an edit mask leaves them
    // behind.
    for (const char* empty : {"", "   ", "  /  /    ", "__/__/____", " . .  .   .    "})
        EXPECT_TRUE(EmptyString(QString::fromLatin1(empty))) << '"' << empty << '"';
    // One digit is enough: "01/  /    " is a date begun, not an untouched field.
    for (const char* filled : {"0", "a", " 1 ", "01/  /    ", "-5"})
        EXPECT_FALSE(EmptyString(QString::fromLatin1(filled))) << '"' << filled << '"';
}

TEST_F(WithBackend, MensErroShowsThenAbandonsOnlyWhenAsked) {
    MensErro("Primeira.", false);
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].kind, form::MsgKind::Error);
    EXPECT_EQ(screen.messages[0].text, "Primeira.");

    // Shows that control does not come back from MensErro when it is asked to abandon. The message
    // count below shows that the text was still put on screen before the throw.
    bool after = false;
    EXPECT_THROW(
        {
            MensErro("Segunda.", true);
            after = true;
        },
        Abandon);
    EXPECT_FALSE(after);
    ASSERT_EQ(screen.messages.size(), 2u);
    EXPECT_EQ(screen.lastMessage(), "Segunda.");
}

TEST_F(WithBackend, CheckResultServ) {
    ServerAnswer ok;
    ok.ok = true;
    ok.result = R"({"fields":[],"rows":[]})";
    // A success passes its result through unchanged and shows nothing, even with zero rows.
    EXPECT_EQ(CheckResultServ(ok), ok.result);
    EXPECT_TRUE(screen.messages.empty());

    ServerAnswer failed;
    failed.error = "Lote está sendo utilizado por outro usuário.";
    failed.code = -32000;
    EXPECT_THROW(CheckResultServ(failed, true, 0), Abandon);
    EXPECT_EQ(screen.lastMessage(), failed.error);

    // A failure is never taken for an empty success, even without a message of its own.
    ServerAnswer silent;
    EXPECT_THROW(CheckResultServ(silent), Abandon);
    EXPECT_FALSE(screen.lastMessage().isEmpty());

    // With false the caller goes on with an empty string instead of an exception, but the user is
    // still told: this is the third message, after the two abandoned calls.
    EXPECT_EQ(CheckResultServ(failed, false), "");
    EXPECT_EQ(screen.messages.size(), 3u);
}

TEST_F(WithBackend, ShowMsgIsAYesNoQuestion) {
    // Answers are used up in order, yes for the first question and no for the second.
    screen.answers = {true, false};
    EXPECT_TRUE(ShowMsg(msgMensagensPadroes(), u"Excl"));
    // The key "canc" must find the same text as "Canc" below: message keys are looked up without
    // regard to case.
    EXPECT_EQ(ShowMsgResult(msgMensagensPadroes(), u"canc"), mrNo);
    ASSERT_EQ(screen.questions.size(), 2u);
    EXPECT_EQ(screen.questions[0], msgMensagensPadroes().msg(u"Excl"));
    EXPECT_EQ(screen.questions[1], msgMensagensPadroes().msg(u"Canc"));
}

// Provides a record set with one appended row and a known date in it, so a test can tell a value
// that was kept from one that was replaced.
class DateSetTextTest : public WithBackend {
protected:
    void SetUp() override {
        WithBackend::SetUp();
        // The order matters: the set has to exist before a row is appended, and the row before its
        // field can be given a value.
        rs.createEmpty();
        rs.append();
        rs.field(u"DTINICLOTE").setValue(QDate(2026, 1, 1));
    }
    FieldRef date() { return rs.field(u"DTINICLOTE"); }
    RecordSet rs{"cdsCapaLote", FieldDefs{textField("CDLOTE", 20), dateField("DTINICLOTE")}};
};

TEST_F(DateSetTextTest, StoresTypedDates) {
    DateSetText(date(), "25/12/2026");
    EXPECT_EQ(date().asDate(), QDate(2026, 12, 25));
    // The mask leaves a blank where a leading zero was not typed; day comes before month, so this
    // is the first of February.
    DateSetText(date(), " 1/ 2/2026");
    EXPECT_EQ(date().asDate(), QDate(2026, 2, 1));
    DateSetText(date(), "29/02/2028");
    EXPECT_EQ(date().asDate(), QDate(2028, 2, 29));
    EXPECT_TRUE(screen.messages.empty());
}

TEST_F(DateSetTextTest, UntouchedMaskStoresNull) {
    for (const char* blank : {"  /  /    ", "__/__/____", ""}) {
        // Put back before each text, or the null stored by the round before would make the check
        // pass by itself.
        date().setValue(QDate(2026, 1, 1));
        DateSetText(date(), QString::fromLatin1(blank));
        EXPECT_TRUE(date().isNull()) << blank;
    }
}

TEST_F(DateSetTextTest, InvalidDateAbandonsAndKeepsTheValue) {
    // In turn: a day the month lacks, 29 February outside a leap year, month 13, a two-digit year,
    // letters, and a character too many. The date is not reset between rounds, as no refused text
    // may change it.
    for (const char* bad : {"31/02/2026", "29/02/2027", "12/13/2026", "1/1/26", "ab/cd/efgh", "01/01/2026x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DateSetText(date(), QString::fromLatin1(bad)), Abandon);
        EXPECT_EQ(date().asDate(), QDate(2026, 1, 1));
        EXPECT_EQ(screen.lastMessage(), QStringLiteral("'%1' não é uma data válida.").arg(bad));
    }
    EXPECT_EQ(DateMask(), "!99/99/0000;1; ");
}

TEST_F(WithBackend, SetChildEnabledReachesNestedControlsOnly) {
    form::Form f("TfrmTeste");
    auto* grb = f.add<form::Control>(nullptr, form::Kind::GroupBox, QStringLiteral("grbCliente"));
    auto* edt = f.add<form::Edit>(grb, QStringLiteral("edtCliente"));
    auto* pan = f.add<form::Control>(grb, form::Kind::Panel, QStringLiteral("panInterno"));
    auto* btn = f.add<form::Button>(pan, QStringLiteral("btnCliente"));
    auto* outside = f.add<form::Edit>(nullptr, QStringLiteral("edtFora"));

    SetChildEnabled(*grb, false);
    // The container itself stays enabled, while its children follow, down to the button inside the
    // inner panel. The edit outside the group is not touched.
    EXPECT_TRUE(grb->enabled());
    EXPECT_FALSE(edt->enabled());
    EXPECT_FALSE(pan->enabled());
    EXPECT_FALSE(btn->enabled());
    EXPECT_TRUE(outside->enabled());
    SetChildEnabled(*grb, true);
    EXPECT_TRUE(btn->enabled());
    EXPECT_TRUE(edt->enabled());
}

TEST_F(WithBackend, GridTextIsTheEditorTextOnItsColumnOnly) {
    RecordSet rs("cdsCapaLote", FieldDefs{textField("CDLOTE", 20), dateField("DTINICLOTE"), dateField("DTFINALOTE")});
    rs.createEmpty();
    rs.append();
    rs.field(u"CDLOTE").setValue(QString("0001"));
    rs.field(u"DTINICLOTE").setValue(QDate(2026, 3, 1));
    rs.field(u"DTFINALOTE").setValue(QDate(2026, 3, 31));
    rs.post();
    DataSource ds("dtsPadrao", &rs);
    // The form's grid leaves the data source when it ends: the form ends first.
    form::Form f("TfrmTeste");
    auto* grid = f.add<form::Grid>(nullptr, QStringLiteral("dbgPadrao"), &ds);
    grid->setColumns({form::Column{"CDLOTE"}, form::Column{"DTINICLOTE"}, form::Column{"DTFINALOTE"}});

    // Column names match without regard to case and the index counts from 0; an unknown name gives
    // -1.
    EXPECT_EQ(IndiceCol(*grid, u"dtinicloTE"), 1);
    EXPECT_EQ(IndiceCol(*grid, u"NMERRO"), -1);
    // With no editor open the text comes from the record, formatted as the grid shows it.
    EXPECT_EQ(GridText(*grid, u"DTINICLOTE"), "01/03/2026");

    // The column is chosen first, because the editor opens on the selected one.
    grid->setSelectedField(u"DTINICLOTE");
    grid->openEditor();
    ASSERT_TRUE(grid->editorMode());
    grid->userChar(u'1');  // the user starts typing over the cell
    EXPECT_EQ(GridText(*grid, u"DTINICLOTE"), grid->editorText());
    // While the editor is open on one column, the others still give the record's text.
    EXPECT_EQ(GridText(*grid, u"DTFINALOTE"), "31/03/2026");
}

}  // namespace
