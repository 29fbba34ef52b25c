/*
 * Exercises the link between a record set and the controls that watch it through a data source.
 * Each test drives the record set or the source and compares the states reported to onStateChange,
 * joined into one line, with the expected sequence; a recorder attached as observer stands for a
 * grid. A source reports its record set's state while enabled and inactive otherwise.
 */
#include "records/DataSource.h"
#include "Fixture.h"

namespace ctb::test {
namespace {

class Source : public SmallSet {
protected:
    // The handler is attached after the source has its record set, so the trace starts empty.
    void SetUp() override {
        SmallSet::SetUp();
        ds.onStateChange = [this](DataSource& s) { seen.push_back(stateName(s.state())); };
        ds.addObserver(&grid);
    }
    std::string trace() const {
        std::string out;
        for (const auto& s : seen) out += (out.empty() ? "" : " ") + s;
        return out;
    }
    DataSource ds{"dtsLote", &rs};
    ChangeRecorder grid;
    std::vector<std::string> seen;
};

TEST_F(Source, StateChangeFollowsTheRecordSet) {
    rs.edit();
    rs["VALOR"].setValue(1);
    rs.post();
    rs.append();
    rs.cancel();
    rs.close();
    EXPECT_EQ(trace(), "edit browse insert browse inactive");
}

TEST_F(Source, DisabledSourceShowsInactiveAndStaysSilent) {
    ds.setEnabled(false);
    EXPECT_EQ(ds.state(), RecordSet::State::Inactive);
    EXPECT_EQ(trace(), "inactive");
    grid.changes.clear();
    rs.edit();
    rs["VALOR"].setValue(2);
    rs.next();
    EXPECT_TRUE(grid.changes.empty());
    EXPECT_EQ(trace(), "inactive");
    ds.setEnabled(true);
    EXPECT_EQ(trace(), "inactive browse");
    // The grid heard nothing of the edit and the move, so a single reset tells it to read
    // everything again.
    EXPECT_EQ(grid.count(RecordSetChange::Reset), 1);
    // enabling again without a change of state says nothing
    ds.setEnabled(false);
    rs.edit();
    rs.cancel();
    ds.setEnabled(true);
    EXPECT_EQ(trace(), "inactive browse inactive browse");
}

TEST_F(Source, EnablingAfterTheStateChangedReportsTheNewState) {
    ds.setEnabled(false);
    rs.edit();
    // Drops the "inactive" from disabling.
    seen.clear();
    ds.setEnabled(true);
    EXPECT_EQ(trace(), "edit");
}

TEST_F(Source, RecordSetRefreshSuspensionReachesTheSource) {
    rs.disableControls();
    rs.edit();
    EXPECT_EQ(trace(), "");  // nothing while the controls are disabled
    rs.enableControls();
    EXPECT_EQ(trace(), "edit");
}

TEST_F(Source, ChangingTheDataSetReportsIt) {
    RecordSet other("cdsOutro", smallFields());
    ds.setDataSet(&other);
    EXPECT_EQ(trace(), "inactive");
    rs.edit();
    EXPECT_EQ(trace(), "inactive");  // no longer listening to the first one
    other.createEmpty();
    EXPECT_EQ(trace(), "inactive browse");
    // The local record set goes before the source does, so it is detached first.
    ds.setDataSet(nullptr);
}

TEST(SourceLifetime, OutlivingItsRecordSetIsSafe) {
    DataSource ds("dts");
    std::vector<std::string> seen;
    ds.onStateChange = [&](DataSource& s) { seen.push_back(stateName(s.state())); };
    {
        // Destroyed at the end of the block while the source still points to it; the source must
        // then let go and report inactive.
        RecordSet rs("cds", smallFields());
        rs.createEmpty();
        ds.setDataSet(&rs);
    }
    EXPECT_EQ(ds.dataSet(), nullptr);
    EXPECT_EQ(ds.state(), RecordSet::State::Inactive);
    EXPECT_EQ(seen, (std::vector<std::string>{"browse", "inactive"}));
}

}  // namespace
}  // namespace ctb::test
