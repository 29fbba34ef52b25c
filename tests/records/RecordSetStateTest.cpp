/*
 * Tests the life of a record set: opening and closing, the browse, edit and insert states, the
 * events around an action, and how field values are assigned, typed and shown. An exception from a
 * before-event refuses the action and must leave the set as it was, while one from an after-event
 * reaches the caller with the action already done. Moving the cursor during an edit posts the row
 * first. Observers stand in for grids: they hear of changes, are asked for pending text before a
 * post, and hear nothing while controls are disabled.
 */
#include <functional>
#include <stdexcept>
#include "Fixture.h"

namespace ctb::test {
namespace {

TEST(RecordSetOpen, StatesThroughOpenAndClose) {
    RecordSet rs("cds", smallFields());
    EXPECT_EQ(rs.state(), RecordSet::State::Inactive);
    // Using a closed set is a programming error, hence logic_error and not RecordSetError.
    EXPECT_THROW(rs.append(), std::logic_error);
    rs.createEmpty();
    EXPECT_EQ(rs.state(), RecordSet::State::Browse);
    EXPECT_TRUE(rs.isEmpty());
    // An empty set is at both ends at once, so a loop that runs until eof does not start.
    EXPECT_TRUE(rs.bof() && rs.eof());
    EXPECT_EQ(rs.recNo(), 0);
    rs.loadPacket(kSmallPacket);
    EXPECT_EQ(rs.recordCount(), 5);
    EXPECT_EQ(rs.recNo(), 1);
    EXPECT_TRUE(rs.valid());
    rs.edit();
    rs["DSHIST"].setValue("x");
    // Drops the rows, the open edit and the recorded changes, but keeps the set open, unlike
    // close.
    rs.emptyDataSet();
    EXPECT_EQ(rs.state(), RecordSet::State::Browse);
    EXPECT_EQ(rs.recordCount(), 0);
    EXPECT_EQ(rs.changeCount(), 0);
    EXPECT_TRUE(rs.valid());
    rs.close();
    EXPECT_EQ(rs.state(), RecordSet::State::Inactive);
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, AppendAndInsertFireEventsInOrderAndPlaceTheRow) {
    traceEvents();
    // Assigned after traceEvents, so it replaces that handler and has to record its own name.
    rs.onNewRecord = [this](RecordSet& r) {
        events.push_back("onNewRecord");
        EXPECT_EQ(r.state(), RecordSet::State::Insert);
        r["DSHIST"].setValue("padrão");  // defaults do not count as the user's change
    };
    rs.setRecNo(3);
    events.clear();
    rs.insert();
    // onNewRecord comes before afterInsert, so a handler of the latter already finds the defaults
    // filled in.
    EXPECT_EQ(eventTrace(), "beforeInsert beforeScroll onNewRecord afterInsert afterScroll");
    // currentIndex counts from 0 and recNo from 1: the row inserted at record 3 has index 2.
    EXPECT_EQ(rs.currentIndex(), 2);
    EXPECT_FALSE(rs.modified());
    EXPECT_EQ(rs.recordCount(), 5);  // the pending row is not counted
    // The pending row can be read by position even though recordCount leaves it out.
    EXPECT_EQ(rs.valueAt(2, 1).toText(), QStringLiteral("padrão"));
    EXPECT_TRUE(rs.valid());
    rs["CDLOTE"].setValue("000009");
    rs.post();
    EXPECT_EQ(keys(rs), "000001,000002,000009,000003,000004,000005");
    EXPECT_EQ(rs.recNo(), 3);
    rs.append();
    // Six rows are stored by now, with indexes 0 to 5, so the appended one takes 6.
    EXPECT_EQ(rs.currentIndex(), 6);
    rs["CDLOTE"].setValue("000010");
    rs.post();
    EXPECT_EQ(keys(rs), "000001,000002,000009,000003,000004,000005,000010");
    EXPECT_EQ(rs.recNo(), 7);
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, EditOnEmptySetInserts) {
    rs.emptyDataSet();
    // There is no row to edit, so edit starts a new one instead of failing.
    rs.edit();
    EXPECT_EQ(rs.state(), RecordSet::State::Insert);
}

TEST_F(SmallSet, AssigningInBrowseIsAProgrammingError) {
    EXPECT_THROW(rs["DSHIST"].setValue("x"), std::logic_error);
    EXPECT_THROW(rs["DSHIST"].setText("x"), std::logic_error);
    // The lookup of an unknown name throws by itself, before anything is assigned.
    EXPECT_THROW(rs["NAOEXISTE"], RecordSetError);
}

// Every before-event may refuse its action; the record set must stay exactly as it was.
struct Refusal {
    const char* name;
    std::function<void(RecordSet&)> prepare;  // brings the set to where the action starts
    // Puts the refusing handler on the event under test.
    std::function<void(RecordSet&, RecordSet::Event)> arm;
    std::function<void(RecordSet&)> act;
};

class RefusedBeforeEvent : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedBeforeEvent, LeavesEverythingAsItWas) {
    // Abandon and an ordinary exception must both reach the caller with their own type, and both
    // must leave the set unchanged.
    for (bool abandon : {true, false}) {
        RecordSet rs("cds", smallFields());
        rs.loadPacket(kSmallPacket);
        // Row 2 leaves room to move, so next, last and locate would really change the position if
        // they were not refused.
        rs.setRecNo(2);
        GetParam().prepare(rs);
        const Snapshot before = snapshot(rs);
        // Armed after the preparation, so that the handler cannot refuse the steps that build the
        // starting state.
        GetParam().arm(rs, [abandon](RecordSet&) {
            if (abandon) throw Abandon();
            throw std::runtime_error("falhou");
        });
        if (abandon) EXPECT_THROW(GetParam().act(rs), Abandon);
        else EXPECT_THROW(GetParam().act(rs), std::runtime_error);
        EXPECT_EQ(snapshot(rs), before) << GetParam().name;
        EXPECT_TRUE(rs.valid());
    }
}

auto nothing = [](RecordSet&) {};
// Leaves the edit open on purpose: post, cancel and the moves start from an unsaved value.
auto editing = [](RecordSet& rs) {
    rs.edit();
    rs["DSHIST"].setValue("mudado");
};

// The last actions reach their event indirectly. last and append have to post the open edit first,
// so a refusal in beforePost must also stop the move or the new row and keep "mudado" unsaved. For
// insertNewRecord the refusal comes when the new row has been started, so it has to be taken back.
// In the validate case the field must return to -20.
INSTANTIATE_TEST_SUITE_P(
    Actions, RefusedBeforeEvent,
    ::testing::Values(
        Refusal{"edit", nothing, [](RecordSet& r, RecordSet::Event e) { r.beforeEdit = e; },
                [](RecordSet& r) { r.edit(); }},
        Refusal{"append", nothing, [](RecordSet& r, RecordSet::Event e) { r.beforeInsert = e; },
                [](RecordSet& r) { r.append(); }},
        Refusal{"insertNewRecord", nothing, [](RecordSet& r, RecordSet::Event e) { r.onNewRecord = e; },
                [](RecordSet& r) { r.insert(); }},
        Refusal{"post", editing, [](RecordSet& r, RecordSet::Event e) { r.beforePost = e; },
                [](RecordSet& r) { r.post(); }},
        Refusal{"cancel", editing, [](RecordSet& r, RecordSet::Event e) { r.beforeCancel = e; },
                [](RecordSet& r) { r.cancel(); }},
        Refusal{"delete", nothing, [](RecordSet& r, RecordSet::Event e) { r.beforeDelete = e; },
                [](RecordSet& r) { r.remove(); }},
        Refusal{"next", nothing, [](RecordSet& r, RecordSet::Event e) { r.beforeScroll = e; },
                [](RecordSet& r) { r.next(); }},
        Refusal{"locate", nothing, [](RecordSet& r, RecordSet::Event e) { r.beforeScroll = e; },
                [](RecordSet& r) { r.locate("CDLOTE", "000004"); }},
        Refusal{"moveWhileEditingRefusedPost", editing, [](RecordSet& r, RecordSet::Event e) { r.beforePost = e; },
                [](RecordSet& r) { r.last(); }},
        Refusal{"appendWhileEditingRefusedPost", editing, [](RecordSet& r, RecordSet::Event e) { r.beforePost = e; },
                [](RecordSet& r) { r.append(); }},
        Refusal{
            "validate", [](RecordSet& r) { r.edit(); },
            [](RecordSet& r, RecordSet::Event e) { r.setValidate(u"VALOR", [e](FieldRef f) { e(f.recordSet()); }); },
            [](RecordSet& r) { r["VALOR"].setValue(7); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallSet, AfterEventExceptionPassesWithTheActionDone) {
    rs.afterPost = [](RecordSet&) { throw Abandon(); };
    rs.edit();
    rs["VALOR"].setValue(1);
    EXPECT_THROW(rs.post(), Abandon);
    EXPECT_EQ(rs.state(), RecordSet::State::Browse);
    // The exception came after the post, so the value and its entry in the change count stay.
    EXPECT_EQ(rs["VALOR"].asNumber(), 1);
    EXPECT_EQ(rs.changeCount(), 1);
    rs.afterDelete = [](RecordSet&) { throw std::runtime_error("envio"); };
    EXPECT_THROW(rs.remove(), std::runtime_error);
    EXPECT_EQ(rs.recordCount(), 4);
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, MovingWhileEditingPostsFirst) {
    traceEvents();
    rs.edit();
    rs["DSHIST"].setValue("novo");
    events.clear();
    rs.next();
    // The post is complete before the scroll begins, so a beforeScroll handler finds the row
    // already stored.
    EXPECT_EQ(eventTrace(), "beforePost afterPost beforeScroll afterScroll");
    EXPECT_EQ(rs.state(), RecordSet::State::Browse);
    EXPECT_EQ(rs.recNo(), 2);
    EXPECT_EQ(rs.valueAt(0, 1).toText(), QStringLiteral("novo"));
    // an untouched new row is dropped, as a grid does
    rs.append();
    rs.first();
    EXPECT_EQ(rs.recordCount(), 5);
    // Still just the edit of "novo": the dropped row left no change behind.
    EXPECT_EQ(rs.changeCount(), 1);
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, ScrollEventsOnlyWhenTheCursorCanMove) {
    traceEvents();
    rs.prior();  // already at the first row, bof
    EXPECT_EQ(eventTrace(), "");
    rs.last();
    // A step past the last row sets eof and leaves recNo at 5; only a further next does nothing
    // and fires nothing.
    rs.next();  // past the last: eof
    EXPECT_TRUE(rs.eof());
    events.clear();
    rs.next();
    EXPECT_EQ(eventTrace(), "");
    EXPECT_EQ(rs.recNo(), 5);
    int visited = 0;
    // The usual way to walk a set. It ends because next on the last row sets eof, after that row
    // was visited.
    for (rs.first(); !rs.eof(); rs.next()) ++visited;
    EXPECT_EQ(visited, 5);
}

TEST_F(SmallSet, PostAsksTheGridsForPendingTextBeforeBeforePost) {
    struct Grid : RecordSetObserver {
        std::vector<std::string>* events;
        void recordSetChanged(RecordSet& rs, const RecordSetChange& c) override {
            // The assignment below reports a change in its turn, so answering other kinds as well
            // could make this method call itself without end.
            if (c.kind != RecordSetChange::UpdateRecord) return;
            events->push_back("updateRecord");
            rs["DSHIST"].setText("do editor");
        }
    } grid;
    grid.events = &events;
    rs.addObserver(&grid);
    rs.beforePost = [this](RecordSet& r) {
        events.push_back("beforePost");
        EXPECT_EQ(r["DSHIST"].asString(), QStringLiteral("do editor"));
    };
    rs.edit();
    rs.post();
    // The test assigns nothing before the post, so the text can come only from the grid, and
    // beforePost must already see it.
    EXPECT_EQ(eventTrace(), "updateRecord beforePost");
    EXPECT_EQ(rs["DSHIST"].asString(), QStringLiteral("do editor"));
    // The grid is local and is destroyed before the fixture's record set, which would otherwise
    // keep a dangling pointer.
    rs.removeObserver(&grid);
}

TEST_F(SmallSet, CancelDropsTheEditAndTheNewRow) {
    rs.edit();
    rs["VALOR"].setValue(5);
    rs.cancel();
    EXPECT_EQ(rs["VALOR"].asNumber(), 150.25);
    rs.setRecNo(4);
    rs.insert();
    rs["CDLOTE"].setValue("x");
    rs.cancel();
    // Cancelling the insertion returns the cursor to the row it was on before.
    EXPECT_EQ(rs.recNo(), 4);
    EXPECT_EQ(rs.recordCount(), 5);
    EXPECT_EQ(rs.changeCount(), 0);
    EXPECT_TRUE(rs.valid());
}

// A grid reads rows by position: the row being edited reads with its unsaved values, the
// other rows and a cancelled edit as stored.
TEST_F(SmallSet, TheRowBeingEditedReadsAsItsRecordHoldsIt) {
    const int valor = rs.fieldIndex("VALOR");
    rs.setRecNo(2);
    rs.edit();
    rs["VALOR"].setValue(5);
    rs["DSHIST"].setValue("Gás");
    // Index 1 is record 2, the row being edited.
    EXPECT_EQ(rs.valueAt(1, valor).toNumber(), 5);
    EXPECT_EQ(rs.valueAt(0, valor).toNumber(), 150.25);
    EXPECT_EQ(rs.displayTextAt(1, rs.fieldIndex("DSHIST")), QStringLiteral("Gás"));
    rs.cancel();
    EXPECT_EQ(rs.valueAt(1, valor).toNumber(), -20);
}

TEST_F(SmallSet, DeleteKeepsTheCursorAtThePosition) {
    rs.setRecNo(5);
    rs.remove();
    // Nothing follows the removed last row, so the cursor falls back to the new last one; in the
    // other case below it keeps its position and the next row moves up into it.
    EXPECT_EQ(rs.recNo(), 4);
    rs.first();
    rs.remove();
    EXPECT_EQ(keys(rs), "000002,000003,000004");
    EXPECT_EQ(rs["CDLOTE"].asString(), QStringLiteral("000002"));
    while (!rs.isEmpty()) rs.remove();
    EXPECT_EQ(rs.recNo(), 0);
    // Removing from an empty set is an error the user can be told of, not a silent no-op.
    EXPECT_THROW(rs.remove(), RecordSetError);
    EXPECT_TRUE(rs.valid());
}

TEST_F(SmallSet, DisabledControlsHearNothingUntilTheLastEnable) {
    rs.disableControls();
    // Calls nest: two disables need two enables before observers are told anything.
    rs.disableControls();
    recorder.changes.clear();
    rs.edit();
    rs["VALOR"].setValue(3);
    rs.next();
    rs.enableControls();
    EXPECT_TRUE(recorder.changes.empty());
    // The set was in browse state when first disabled; the difference at the last enable is what
    // brings StateChanged after Reset.
    rs.edit();
    rs.enableControls();
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[0].kind, RecordSetChange::Reset);
    EXPECT_EQ(recorder.changes[1].kind, RecordSetChange::StateChanged);  // browse then, edit now
    recorder.changes.clear();
    rs.disableControls();
    // The state goes from edit to browse and back to edit, so the last enable sends Reset alone.
    rs.cancel();
    rs.edit();
    rs.enableControls();
    ASSERT_EQ(recorder.changes.size(), 1u);  // the state is the same as when disabled
    EXPECT_FALSE(rs.controlsDisabled());
}

// ---- fields ------------------------------------------------------------------------------------

TEST_F(SmallSet, TextIsCutToItsWidthInCharacters) {
    rs.edit();
    rs["DSHIST"].setValue("ÁÉÍÓÚçãõâêXYZ");  // 13 characters, 24 bytes
    EXPECT_EQ(rs["DSHIST"].asString(), QStringLiteral("ÁÉÍÓÚçãõâê"));
    rs["CDLOTE"].setValue(1234567.0);  // a number given to a text field: its text, cut
    EXPECT_EQ(rs["CDLOTE"].asString(), QStringLiteral("123456"));
    rs.post();
    EXPECT_EQ(rs.valueAt(0, 1).toText(), QStringLiteral("ÁÉÍÓÚçãõâê"));
}

TEST_F(SmallSet, LongAndShortTextsSurviveEditsOfOtherRows) {
    RecordSet big("cds", {textField("T", 200)});
    big.createEmpty();
    for (int i = 0; i < 300; ++i) {
        big.append();
        // Lengths run from 1 character at i = 0 to 42 at i = 119, which has 39 letters and 3
        // digits, and stay below the width of 200. The letter takes two bytes in UTF-8.
        big["T"].setValue(QString(i % 40, QChar(u'é')) + QString::number(i));
        big.post();
    }
    // Read back once the 300 rows are written, so a text damaged by a later row is noticed.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(big.valueAt(i, 0).toText(), QString(i % 40, QChar(u'é')) + QString::number(i));
}

TEST_F(SmallSet, ValidateRunsOnEveryAssignmentAndRefusalRestores) {
    int calls = 0;
    rs.setValidate(u"VALOR", [&](FieldRef f) {
        ++calls;
        // The handler already reads the new value from the field, so a refusal has to put the old
        // one back.
        if (f.asNumber() < 0) throw Abandon();
    });
    rs.edit();
    rs["VALOR"].setValue(10);
    rs["VALOR"].setText("20");
    EXPECT_THROW(rs["VALOR"].setValue(-1), Abandon);
    // The refused assignment counts too, and setText passes through the same check as setValue.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(rs["VALOR"].asNumber(), 20);
}

struct TypedText {
    const char* field;
    const char* typed;
    // A default-made Value stands for null.
    Value stored;
    const char* shown;
};

class DefaultSetText : public SmallSet, public ::testing::WithParamInterface<TypedText> {};

TEST_P(DefaultSetText, ConvertsToTheFieldType) {
    const auto& p = GetParam();
    rs.edit();
    rs[QString::fromLatin1(p.field)].setText(QString::fromUtf8(p.typed));
    EXPECT_EQ(rs[QString::fromLatin1(p.field)].value(), p.stored);
    EXPECT_EQ(rs[QString::fromLatin1(p.field)].displayText(), QString::fromUtf8(p.shown));
}

// In "-1.234,56" the comma is the decimal sign and the point groups thousands; in "12.5", without
// a comma, the point is the decimal sign. Blank text is stored as null, not as zero or an empty
// text. Dates are typed in either form but shown day first, and numbers are shown with a point.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultSetText,
                         ::testing::Values(TypedText{"DTLANC", "05/02/2026", QDate(2026, 2, 5), "05/02/2026"},
                                           TypedText{"DTLANC", "2026-12-31", QDate(2026, 12, 31), "31/12/2026"},
                                           TypedText{"DTLANC", "", Value(), ""},
                                           TypedText{"VALOR", "12,5", 12.5, "12.5"},
                                           TypedText{"VALOR", "12.5", 12.5, "12.5"},
                                           TypedText{"VALOR", "-1.234,56", -1234.56, "-1234.56"},
                                           TypedText{"VALOR", " ", Value(), ""}, TypedText{"DSHIST", "", Value(), ""},
                                           TypedText{"DSHIST", "Pão", "Pão", "Pão"}));

TEST_F(SmallSet, BadTypedTextIsRefusedAndKeepsTheValue) {
    rs.edit();
    // A day that February lacks, a month 13 and a plain word: a date must exist, not just look
    // like one.
    for (const char* bad : {"31/02/2026", "2026-13-01", "hoje"}) {
        EXPECT_THROW(rs["DTLANC"].setText(QString::fromLatin1(bad)), RecordSetError) << bad;
        EXPECT_EQ(rs["DTLANC"].asDate(), QDate(2026, 1, 5));
    }
    EXPECT_THROW(rs["VALOR"].setText("doze"), RecordSetError);
    EXPECT_EQ(rs["VALOR"].asNumber(), 150.25);
}

TEST_F(SmallSet, HandlersReadTheRowTheGridAsksFor) {
    rs.setGetText(u"VALOR", [](FieldRef f, bool display) {
        // Reads another field of the row being shown. For displayTextAt(3, 3) that must be 000004,
        // although the cursor is on the first row.
        return (display ? QStringLiteral("D:") : QStringLiteral("E:")) + f.recordSet()["CDLOTE"].asString();
    });
    // Stores with setValue; calling setText here would enter this handler again.
    rs.setSetText(u"DSHIST", [](FieldRef f, const QString& t) { f.setValue(t.toUpper()); });
    EXPECT_EQ(rs.displayTextAt(3, 3), QStringLiteral("D:000004"));
    EXPECT_EQ(rs["VALOR"].displayText(), QStringLiteral("D:000001"));  // the cursor did not move
    EXPECT_EQ(rs["VALOR"].editText(), QStringLiteral("E:000001"));
    rs.edit();
    rs["DSHIST"].setText("abc");
    EXPECT_EQ(rs["DSHIST"].asString(), QStringLiteral("ABC"));
}

TEST_F(SmallSet, PendingInsertionHoldsItsGridPosition) {
    rs.setRecNo(2);
    rs.insert();
    rs["CDLOTE"].setValue("NOVO");
    EXPECT_EQ(rs.valueAt(1, 0).toText(), QStringLiteral("NOVO"));
    EXPECT_EQ(rs.valueAt(2, 0).toText(), QStringLiteral("000002"));
    // The pending row shifts the later ones by one, so index 5 is readable while five rows are
    // stored.
    EXPECT_EQ(rs.valueAt(5, 0).toText(), QStringLiteral("000005"));
    EXPECT_EQ(recorder.changes[recorder.changes.size() - 1].kind, RecordSetChange::FieldChanged);
}

}  // namespace
}  // namespace ctb::test
