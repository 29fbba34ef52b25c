/*
 * Drives a grid bound to a three-row record set as a user would, and checks that grid, record set
 * and form stay in step. The fixture loads the rows, binds the grid through a data source, shows
 * the form and focuses the grid, so a test starts on the first record. Simulated input then moves
 * the cursor, opens the cell editor or inserts and deletes rows, while flags in the fixture make
 * the record set's events refuse. Grid rows count from 0 and recNo from 1, so grid row 2 is record
 * 3.
 */
#include "Fixture.h"
#include "platform/form/UserInput.h"

namespace ctb::form::testing {
namespace {

using State = RecordSet::State;

// A grid over three real rows; the record set's scroll and edit events can be told to refuse.
class GridOverRows : public WithBackend {
protected:
    GridOverRows() {
        rs.loadPacket(R"({"fields":[{"name":"CODIGO","type":"text","size":4},
            {"name":"NOME","type":"text","size":10},{"name":"VALOR","type":"number"}],
            "rows":[["0001","Um",1],["0002","Dois",2],["0003","Tres",3]]})");
        edt = f.add<Edit>(nullptr, "edtAntes");
        grid = f.add<Grid>(nullptr, "dbgItens", &ds);
        grid->setColumns({{"CODIGO"}, {"NOME"}, {"VALOR"}});
        // Attached after loadPacket, so loading the rows cannot add to scrolls. The count rises
        // before the refusal, so a refused scroll is counted as well.
        rs.beforeScroll = [this](RecordSet&) {
            ++scrolls;
            if (refuseScroll) refuse("Não sai.");
        };
        rs.beforeEdit = [this](RecordSet&) {
            if (refuseEdit) refuse("Não edita.");
        };
        f.addRecordSet(&rs);
        f.show();
        grid->setFocus();
    }
    // The controls go while rs and ds, which the grid is bound to, are still alive.
    ~GridOverRows() override { f.destroyControls(); }
    void key(int k, Modifiers m = {}) {
        // Keys run inside a user action, as typed text does elsewhere in these tests. A refusal
        // raised by an event handler therefore does not reach the test as an exception.
        app().userAction([&] { grid->userKey(k, m); });
    }
    QString value(const char* field) { return rs.field(field).asString(); }

    RecordSet rs{"cdsItens", {textField("CODIGO", 4), textField("NOME", 10), numberField("VALOR")}};
    DataSource ds{"dtsItens", &rs};
    Form f{"TfrmGrade"};
    Edit* edt;
    Grid* grid;
    bool refuseScroll = false, refuseEdit = false;
    int scrolls = 0;
};

TEST_F(GridOverRows, GridAndRecordSetShareOneCursor) {
    EXPECT_EQ(user::moveRow(*grid, 2), user::Outcome::Done);
    EXPECT_EQ(rs.recNo(), 3);
    EXPECT_EQ(scrolls, 1);  // one move, one scroll, however far
    rs.first();
    // The move came from the record set this time: first() puts the grid back on row 0 without any
    // call on the grid.
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->cellText(1, 1), "Dois");
    refuseScroll = true;
    EXPECT_EQ(user::moveRow(*grid, 1), user::Outcome::Abandoned);
    key(key::Down);
    // Both the direct move and the Down key were refused, so the two cursors must still agree on
    // the first row.
    EXPECT_EQ(rs.recNo(), 1);
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_TRUE(rs.valid());
}

TEST_F(GridOverRows, DownOnTheLastRowAppendsOnceAndUpDropsTheUntouchedRow) {
    rs.last();
    key(key::Down);
    EXPECT_EQ(rs.state(), State::Insert);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->currentRow(), 3);
    key(key::Down);  // an untouched new row stays the last
    EXPECT_EQ(grid->rowCount(), 4);
    key(key::Up);
    EXPECT_EQ(rs.state(), State::Browse);
    EXPECT_EQ(grid->rowCount(), 3);
    // The untouched row was the fourth. Dropping it lands the cursor on record 3, the old last
    // row, not one further up.
    EXPECT_EQ(rs.recNo(), 3);
    // Without editing, Down on the last row stays there.
    grid->editing = false;
    key(key::Down);
    EXPECT_EQ(rs.state(), State::Browse);
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_TRUE(rs.valid());
}

TEST_F(GridOverRows, TypedCellIsWrittenWhenTheRecordSetPosts) {
    rs.setRecNo(2);
    app().userAction([&] { grid->userTypeCell(u"NOME", "Outro"); });
    EXPECT_EQ(rs.state(), State::Edit);
    EXPECT_TRUE(grid->editorMode());
    EXPECT_EQ(grid->cellText(1, 1), "Outro");
    // The typed text lives only in the editor so far: the grid shows "Outro" while the field still
    // holds "Dois". Posting is what joins the two.
    EXPECT_EQ(value("NOME"), "Dois");
    rs.post();  // by code, e.g. a toolbar's confirm: the open cell goes with the row
    EXPECT_FALSE(grid->editorMode());
    EXPECT_EQ(value("NOME"), "Outro");
    EXPECT_EQ(rs.changeCount(), 1);
    EXPECT_TRUE(rs.valid());
}

TEST_F(GridOverRows, EditorGoesThroughTheSetTextHandlerOnColumnChange) {
    QStringList seen;
    rs.setSetText(u"CODIGO", [&](FieldRef field, const QString& text) {
        seen << text;
        // The handler stores its own version of the text, so a typed "7" becomes "0007", padded to
        // the field's four characters.
        field.setAsString(text.rightJustified(4, '0'));
    });
    int colExits = 0, colEnters = 0;
    grid->onColExit = [&](Grid&) { ++colExits; };
    grid->onColEnter = [&](Grid&) { ++colEnters; };
    app().userAction([&] { grid->userTypeCell(u"CODIGO", "7"); });
    key(key::Tab);
    // One entry means the handler ran once, on leaving the cell, and received the raw text before
    // padding.
    EXPECT_EQ(seen, QStringList({"7"}));
    EXPECT_EQ(value("CODIGO"), "0007");
    EXPECT_EQ(grid->selectedField(), "NOME");
    EXPECT_EQ(colExits, 1);
    EXPECT_EQ(colEnters, 1);
    // A refused column exit keeps the column.
    grid->onColExit = [](Grid&) { refuse("Fica."); };
    key(key::Tab);
    // The handler's refusal cancels the move, so the selection stays on the column the first Tab
    // reached.
    EXPECT_EQ(grid->selectedField(), "NOME");
}

TEST_F(GridOverRows, TabPastTheLastColumnGoesToTheNextRow) {
    grid->setSelectedField(u"VALOR");
    key(key::Tab);
    EXPECT_EQ(rs.recNo(), 2);
    EXPECT_EQ(grid->selectedField(), "CODIGO");
    // With tabs off the key is no longer the grid's: it leaves for the form's other control
    // instead of stepping to NOME.
    grid->tabs = false;
    key(key::Tab);
    EXPECT_EQ(f.focusedControl(), edt);
}

TEST_F(GridOverRows, RefusedBeforeEditOpensNoEditor) {
    refuseEdit = true;
    app().userAction([&] { grid->userTypeCell(u"NOME", "x"); });
    EXPECT_EQ(rs.state(), State::Browse);
    EXPECT_FALSE(grid->editorMode());
    ASSERT_FALSE(backend.messages.empty());
    EXPECT_EQ(backend.messages.back().text, "Não edita.");
    // Read-only columns and fields take no typing either.
    refuseEdit = false;
    // Column index 1 is NOME. The edit event no longer refuses here, so the column's flag alone
    // has to keep the record set in Browse.
    grid->columns()[1].readOnly = true;
    app().userAction([&] { grid->userTypeCell(u"NOME", "x"); });
    EXPECT_EQ(rs.state(), State::Browse);
}

TEST_F(GridOverRows, CtrlDeleteAsksAndDeletesOnlyOnYes) {
    rs.setRecNo(2);
    // Answers are queued before the key, because the question is asked and answered while the key
    // is being handled.
    backend.queueAnswer(false);
    key(key::Delete, {.ctrl = true});
    EXPECT_EQ(rs.recordCount(), 3);
    ASSERT_EQ(backend.questions.size(), 1);
    EXPECT_EQ(backend.questions.back(), Grid::deleteQuestion());
    backend.queueAnswer(true);
    key(key::Delete, {.ctrl = true});
    EXPECT_EQ(rs.recordCount(), 2);
    // After record 2 is deleted, the cursor rests on the row that followed it.
    EXPECT_EQ(value("CODIGO"), "0003");
    grid->confirmDelete = false;
    key(key::Delete, {.ctrl = true});
    EXPECT_EQ(rs.recordCount(), 1);
    // Still two questions after three Ctrl+Delete presses: with confirmDelete off, the last one
    // deleted without asking.
    EXPECT_EQ(backend.questions.size(), 2);
    EXPECT_TRUE(rs.valid());
}

TEST_F(GridOverRows, EscapeDropsTheEditorThenTheRow) {
    app().userAction([&] { grid->userTypeCell(u"NOME", "Novo"); });
    key(key::Escape);
    EXPECT_FALSE(grid->editorMode());
    // The first Escape throws away only the typed text. The row stays in Edit until the second one
    // cancels it.
    EXPECT_EQ(rs.state(), State::Edit);
    key(key::Escape);
    EXPECT_EQ(rs.state(), State::Browse);
    EXPECT_EQ(value("NOME"), "Um");
}

TEST_F(GridOverRows, InsertKeyInsertsAtTheCurrentRowAndLeavingDropsItUntouched) {
    rs.setRecNo(2);
    key(key::Insert);
    EXPECT_EQ(rs.state(), State::Insert);
    EXPECT_EQ(grid->currentRow(), 1);
    // The new row takes index 1, so "Dois" moves from row 1 to row 2.
    EXPECT_EQ(grid->cellText(2, 1), "Dois");
    edt->setFocus();
    EXPECT_EQ(rs.state(), State::Browse);
    EXPECT_EQ(rs.recordCount(), 3);
}

// The form's Insert shortcut does not take the key from a grid that inserts rows itself.
TEST_F(GridOverRows, AGridThatTakesRowsKeepsTheInsertKeyFromTheMenu) {
    auto* incluir = f.add<MenuItem>(nullptr, "mnuIncluir", "&Incluir", "Ins");
    int clicks = 0;
    incluir->onClick = [&](Control&) { ++clicks; };
    key(key::Insert);
    EXPECT_EQ(rs.state(), State::Insert);
    EXPECT_EQ(clicks, 0);
    // Two presses cover an open cell editor as well as the inserted row. Browse is asserted before
    // going on, since the second half needs a clean start.
    key(key::Escape);
    key(key::Escape);
    ASSERT_EQ(rs.state(), State::Browse);
    grid->editing = false;
    key(key::Insert);
    EXPECT_EQ(rs.state(), State::Browse);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GridOverRows, KeyDownAndKeyPressHandlersMaySwallow) {
    grid->onKeyDown = [](Control&, int& k, Modifiers) {
        // The key arrives by reference, and setting it to 0 swallows it. A null QChar does the
        // same for a typed character, so "a*b" leaves "ab" in the editor.
        if (k == key::Down) k = 0;
    };
    grid->onKeyPress = [](Control&, QChar& ch) {
        if (ch == '*') ch = QChar();
    };
    key(key::Down);
    EXPECT_EQ(rs.recNo(), 1);
    app().userAction([&] { grid->userTypeCell(u"NOME", "a*b"); });
    EXPECT_EQ(grid->editorText(), "ab");
}

TEST_F(GridOverRows, FocusFieldSelectsTheColumnOfTheGridShowingIt) {
    // Focus starts on the edit, so focusField has to move both the focus and the selected column.
    edt->setFocus();
    f.focusField(rs.field("VALOR"));
    EXPECT_EQ(f.focusedControl(), grid);
    EXPECT_EQ(grid->selectedField(), "VALOR");
}

}  // namespace
}  // namespace ctb::form::testing
