// Peak memory (VmHWM) and time of one parse of the overview packet, in a process of its own
// so that nothing else counts: bench_packet_memory load|simdjson|rapidjson|nlohmann [rows]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include "JsonLibraries.h"
#include "OverviewPacket.h"
#include "records/RecordSet.h"

// Returns the number after the key: "VmHWM:   1234 kB" gives 1234, as stol skips the blanks and
// stops at the unit. The result is -1 if no line starts with the key or the file cannot be opened.
static long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "load";
    const int rows = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const std::string json = ctb::bench::overviewPacket(rows);
    // Taken once the text exists and before the parse, as the base to compare the peak with.
    const long textKb = statusKb("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    long count = 0;
    // The set is destroyed at the end of this branch, so the time includes freeing it.
    if (mode == "load") {
        ctb::RecordSet rs("cdsLancLoteVisual", ctb::bench::overviewFields());
        rs.loadPacket(json);
        count = rs.recordCount();
    } else if (mode == "simdjson") {
        count = long(ctb::bench::bareSimdjson(json));
#ifdef CTB_BENCH_RAPIDJSON
    } else if (mode == "rapidjson") {
        count = long(ctb::bench::bareRapidjson(json));
#endif
#ifdef CTB_BENCH_NLOHMANN
    } else if (mode == "nlohmann") {
        count = long(ctb::bench::bareNlohmann(json));
#endif
    } else {
        // A library that was not compiled in ends up here as well.
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // VmHWM is a high-water mark, so it still shows the peak after the parsed data is gone.
    std::printf("%-9s rows %d  packet %.1f MB  time %.3f s  RSS with packet text %.1f MB  peak RSS %.1f MB  (%ld)\n",
                mode.c_str(), rows, double(json.size()) / 1e6, secs, double(textKb) / 1024,
                double(statusKb("VmHWM:")) / 1024, count);
    return 0;
}
