// Loading, filtering and searching the entry overview of a batch of 1,000,000 lines.
#include <benchmark/benchmark.h>
#include "JsonLibraries.h"
#include "OverviewPacket.h"
#include "records/RecordSet.h"

namespace {
using namespace ctb;

// The filter benchmark needs at least 492 rows, since entry 000123 ends at row index 491.
constexpr int kRows = 1000000;

// Built on the first call and shared afterwards. The benchmarks fetch it before their timed loop,
// so generating the text is not measured.
const std::string& packet() {
    static const std::string p = bench::overviewPacket(kRows);
    return p;
}

// Loaded once and never deleted, so no teardown of a million rows runs at exit. The benchmarks
// below share this one set, so each has to leave it unfiltered.
RecordSet& loaded() {
    static RecordSet* rs = [] {
        auto* r = new RecordSet("cdsLancLoteVisual", bench::overviewFields());
        r->loadPacket(packet());
        return r;
    }();
    return *rs;
}

// A new set is built and destroyed in each iteration, so the time covers construction, loading and
// freeing.
void LoadPacket(benchmark::State& state) {
    const std::string& p = packet();
    for (auto _ : state) {
        RecordSet rs("cdsLancLoteVisual", bench::overviewFields());
        rs.loadPacket(p);
        benchmark::DoNotOptimize(rs.recordCount());
        if (rs.recordCount() != kRows) state.SkipWithError("rows missing");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}
BENCHMARK(LoadPacket)->Unit(benchmark::kMillisecond)->Iterations(5);

// Parses the same text and reports bytes the same way as LoadPacket, so the two throughputs can be
// compared directly.
void BareParseSimdjson(benchmark::State& state) {
    const std::string& p = packet();
    for (auto _ : state) benchmark::DoNotOptimize(bench::bareSimdjson(p));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}
BENCHMARK(BareParseSimdjson)->Unit(benchmark::kMillisecond)->Iterations(5);

#ifdef CTB_BENCH_RAPIDJSON
void BareParseRapidjson(benchmark::State& state) {
    const std::string& p = packet();
    for (auto _ : state) benchmark::DoNotOptimize(bench::bareRapidjson(p));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}
BENCHMARK(BareParseRapidjson)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

#ifdef CTB_BENCH_NLOHMANN
void BareParseNlohmann(benchmark::State& state) {
    const std::string& p = packet();
    for (auto _ : state) benchmark::DoNotOptimize(bench::bareNlohmann(p));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}
BENCHMARK(BareParseNlohmann)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// Four rows carry entry 123. Switching the filter off again inside the loop gives the next
// iteration, and the benchmarks after it, all the rows.
void FilterOnEntryNumber(benchmark::State& state) {
    RecordSet& rs = loaded();
    for (auto _ : state) {
        rs.setFilter("[NRLANCLOTE]='000123'");
        rs.setFiltered(true);
        if (rs.recordCount() != 4) state.SkipWithError("wrong count");
        rs.setFiltered(false);
    }
}
BENCHMARK(FilterOnEntryNumber)->Unit(benchmark::kMillisecond);

// The value is read from the last row, so a match surely exists, there or at an earlier duplicate.
void LocateAccountIgnoringCase(benchmark::State& state) {
    RecordSet& rs = loaded();
    const Value last = rs.valueAt(kRows - 1, rs.fieldIndex("CDCONTCTBL"));
    for (auto _ : state) {
        rs.first();
        benchmark::DoNotOptimize(rs.locate("CDCONTCTBL", last, {true, false}));
    }
}
BENCHMARK(LocateAccountIgnoringCase)->Unit(benchmark::kMillisecond);

// Shares its beginning, apart from case, with one of the generated texts, but no row goes on with
// this ending, so the search finds nothing.
void LocateHistoryIgnoringCaseNotFound(benchmark::State& state) {
    RecordSet& rs = loaded();
    for (auto _ : state) benchmark::DoNotOptimize(rs.locate("DSHISTLOTE", "AQUISIÇÃO DE NADA", {true, false}));
}
BENCHMARK(LocateHistoryIgnoringCaseNotFound)->Unit(benchmark::kMillisecond);

void ToPacket(benchmark::State& state) {
    RecordSet& rs = loaded();
    for (auto _ : state) benchmark::DoNotOptimize(rs.toPacket().size());
}
BENCHMARK(ToPacket)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
