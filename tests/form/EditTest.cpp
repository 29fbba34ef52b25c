/*
 * Checks what typing does to edits with and without masks, read-only and length limits, dates and
 * numbers. The mask cases come from a table and run on EditMask alone, with no form. The others
 * act as a user on a form that is already shown, so key handlers, masks and limits work together
 * before the text is compared.
 */
#include "Fixture.h"
#include "platform/form/UserInput.h"

namespace ctb::form::testing {
namespace {

// The flag after the first semicolon decides whether literals are saved. With 1, "01122026" is
// saved as "01/12/2026"; with 0, "0112" shows as "01/12/    " but is saved as "0112". A mask with
// no flag, such as "9.9.99.999.9999", keeps its literals too.
struct MaskCase {
    const char* mask;
    const char* typed;
    const char* display;
    const char* saved;
};

class Masks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masks, PlaceTypedCharactersAndSaveAsTheFlagSays) {
    EditMask m(GetParam().mask);
    QString display = m.applyTyped(GetParam().typed);
    EXPECT_EQ(display.toStdString(), GetParam().display);
    EXPECT_EQ(m.saved(display).toStdString(), GetParam().saved);
    // What is saved reads back to the same display.
    EXPECT_EQ(m.applyTyped(m.saved(display)).toStdString(), GetParam().display);
}

// Characters that fit no position are dropped: "a1b2c3" under "99" gives "12". Unfilled positions
// show the mask's blank character, and a field with nothing typed is saved as empty, without its
// slashes.
INSTANTIATE_TEST_SUITE_P(Table, Masks,
                         ::testing::Values(MaskCase{"99;0; ", "12", "12", "12"}, MaskCase{"99;0; ", "1", "1 ", "1"},
                                           MaskCase{"99;0; ", "a1b2c3", "12", "12"}, MaskCase{"99;0; ", "", "  ", ""},
                                           MaskCase{"!99/99/0000;1; ", "01122026", "01/12/2026", "01/12/2026"},
                                           MaskCase{"!99/99/0000;1; ", "01/12/2026", "01/12/2026", "01/12/2026"},
                                           MaskCase{"!99/99/0000;0; ", "0112", "01/12/    ", "0112"},
                                           MaskCase{"!99/99/0000;1;_", "", "__/__/____", ""},
                                           MaskCase{"9.9.99.999.9999", "1101001", "1.1.01.001.    ", "1.1.01.001"},
                                           MaskCase{"999;1; ", "12x", "12 ", "12"},
                                           MaskCase{"A99999999999999999999;1; ", "X12", "X12                  ", "X12"},
                                           MaskCase{">LL;0; ", "ab", "AB", "AB"}));

class Typing : public WithBackend {
protected:
    Typing() {
        edt = f.add<Edit>(nullptr, "edtNome");
        med = f.add<Edit>(nullptr, "medCodigo", Kind::MaskEdit);
        med->setEditMask("99;0; ");
        edt->onChange = [this](Control& c) { changes << c.text(); };
        f.show();
    }
    // The base class sets the backend before this form is built and clears it only after the form
    // is destroyed.
    Form f{"TfrmDigitar"};
    Edit *edt, *med;
    QStringList changes;
};

TEST_F(Typing, ReplacesTheTextKeyByKeyWithOneChangeEach) {
    edt->setText("velho");
    // Drops anything setText logged, so the list holds typed changes only. Its first entry is "a",
    // not an empty text: the old text goes with the first key.
    changes.clear();
    user::typeText(*edt, "abc");
    EXPECT_EQ(edt->text(), "abc");
    EXPECT_EQ(changes, QStringList({"a", "ab", "abc"}));
    user::typeText(*edt, "");
    EXPECT_EQ(edt->text(), "");
}

TEST_F(Typing, KeyPressMaySwallowAndKeyDownSeesEveryKey) {
    QList<int> downs;
    edt->onKeyDown = [&](Control&, int& k, Modifiers) { downs << k; };
    edt->onKeyPress = [](Control&, QChar& ch) {
        // A null character swallows the key press. Key down has run by then, with the key's code,
        // so 'a' arrives as 'A' and the swallowed '1' is still counted.
        if (ch.isDigit()) ch = QChar();
    };
    user::typeText(*edt, "a1b");
    EXPECT_EQ(edt->text(), "ab");
    EXPECT_EQ(downs, QList<int>({'A', '1', 'B'}));
}

TEST_F(Typing, MaxLengthMaskAndReadOnlyLimitTyping) {
    edt->setMaxLength(3);
    user::typeText(*edt, "abcdef");
    EXPECT_EQ(edt->text(), "abc");
    // The x fits no digit position and the 9 finds both positions filled, leaving "78".
    user::typeText(*med, "7x89");
    EXPECT_EQ(med->text(), "78");
    EXPECT_EQ(med->displayText(), "78");
    KeyPress bs;
    parseKey(u"Backspace", bs);
    user::pressKey(*med, bs);
    EXPECT_EQ(med->text(), "7");
    edt->setReadOnly(true);
    user::typeText(*edt, "zz");
    EXPECT_EQ(edt->text(), "abc");
    edt->setEnabled(false);
    EXPECT_EQ(user::typeText(*edt, "zz"), user::Outcome::Disabled);
}

TEST_F(Typing, DateAndNumberEdits) {
    auto* dep = f.add<DateEdit>(nullptr, "depData");
    auto* num = f.add<NumberEdit>(nullptr, "edtValor");
    user::typeText(*dep, "31122026");
    EXPECT_EQ(dep->date(), QDate(2026, 12, 31));
    // Month 13 makes no date. Typing it does not throw; the check does.
    user::typeText(*dep, "3113");
    EXPECT_FALSE(dep->date().isValid());
    EXPECT_THROW(dep->checkValidDate(), Abandon);
    // An empty date passes the check, unlike a wrongly filled one.
    dep->setDate({});
    EXPECT_NO_THROW(dep->checkValidDate());
    // The letter is dropped and the comma is the decimal separator, so 12,5 is read as 12.5.
    user::typeText(*num, "12a,5");
    EXPECT_DOUBLE_EQ(num->number(), 12.5);
    num->setNumber(3);
    EXPECT_EQ(num->text(), "3,00");
}

}  // namespace
}  // namespace ctb::form::testing
