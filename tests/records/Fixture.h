/*
 * Gives the record set tests a common five-row packet with its field list, a fixture that loads
 * it, and helpers that turn the contents of a set into comparable values. SmallSet loads the
 * packet before a test and registers the recorder afterwards, so the recorder does not hear that
 * first load. Tests of event order call traceEvents and compare eventTrace; tests of refused
 * actions compare snapshots taken before and after.
 */
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "records/Abandon.h"
#include "records/RecordSet.h"

// Stays in the global namespace, where QString lives, so that googletest finds it by
// argument-dependent lookup.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ctb::test {

// Five rows of a small batch-like record set.
inline FieldDefs smallFields() {
    return {textField("CDLOTE", 6), textField("DSHIST", 10), dateField("DTLANC"), numberField("VALOR"),
            boolField("ATIVO")};
}

// Tests rely on the nulls in rows 3 and 4, on the zero and negative numbers and on the accented
// letters.
inline const char* kSmallPacket = R"({"fields":[
  {"name":"CDLOTE","type":"text","size":6},{"name":"DSHIST","type":"text","size":10},
  {"name":"DTLANC","type":"date"},{"name":"VALOR","type":"number"},{"name":"ATIVO","type":"boolean"}],
 "rows":[["000001","Aluguel","2026-01-05",150.25,true],
         ["000002","Água","2026-01-06",-20,false],
         ["000003",null,"2026-02-01",0,true],
         ["000004","Energia","2026-02-10",99.9,null],
         ["000005","Café","2026-03-01",-1234.5,true]]})";

// Records every change a record set reports.
struct ChangeRecorder : RecordSetObserver {
    std::vector<RecordSetChange> changes;
    void recordSetChanged(RecordSet&, const RecordSetChange& c) override { changes.push_back(c); }
    int count(RecordSetChange::Kind k) const {
        int n = 0;
        for (const auto& c : changes) n += c.kind == k;
        return n;
    }
};

// The keys of the visible rows, in order.
inline std::string keys(RecordSet& rs, const char* field = "CDLOTE") {
    std::string out;
    const int f = rs.fieldIndex(QString::fromLatin1(field));
    // valueAt counts rows from 0, while recNo counts from 1.
    for (int i = 0; i < rs.recordCount(); ++i) {
        if (!out.empty()) out += ',';
        out += rs.valueAt(i, f).toText().toStdString();
    }
    return out;
}

// What a refused action must leave untouched.
struct Snapshot {
    RecordSet::State state;
    int recNo;
    std::string rows;
    int changes;
    std::string log;
    std::string current;
    // The defaulted comparison takes in a newly added member by itself.
    bool operator==(const Snapshot&) const = default;
};
inline Snapshot snapshot(RecordSet& rs) {
    std::string cur;
    // Read through the fields, so unsaved values of an open edit count too. The bar after a value
    // keeps "ab","c" apart from "a","bc".
    for (int f = 0; f < rs.fieldCount(); ++f) cur += rs.field(f).asString().toStdString() + "|";
    return {rs.state(), rs.recNo(), rs.toPacket(), rs.changeCount(), rs.changePacket("T"), cur};
}

class SmallSet : public ::testing::Test {
protected:
    void SetUp() override {
        rs.loadPacket(kSmallPacket);
        rs.addObserver(&recorder);
        ASSERT_TRUE(rs.valid());
    }
    // Event names in the order they fired.
    void traceEvents() {
        // Keeps the bare pointer, which is fine for the string literals passed below. A test with
        // its own handler for one of these events must assign it after traceEvents, or it is
        // overwritten.
        auto on = [this](const char* name) { return [this, name](RecordSet&) { events.push_back(name); }; };
        rs.beforeInsert = on("beforeInsert");
        rs.afterInsert = on("afterInsert");
        rs.onNewRecord = on("onNewRecord");
        rs.beforeEdit = on("beforeEdit");
        rs.afterEdit = on("afterEdit");
        rs.beforePost = on("beforePost");
        rs.afterPost = on("afterPost");
        rs.beforeCancel = on("beforeCancel");
        rs.afterCancel = on("afterCancel");
        rs.beforeDelete = on("beforeDelete");
        rs.afterDelete = on("afterDelete");
        rs.beforeScroll = on("beforeScroll");
        rs.afterScroll = on("afterScroll");
    }
    std::string eventTrace() const {
        std::string out;
        for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
        return out;
    }
    // The observer outlives the set it watches: the set tells it at its end that it is gone.
    ChangeRecorder recorder;
    RecordSet rs{"cdsLote", smallFields()};
    std::vector<std::string> events;
};

}  // namespace ctb::test
