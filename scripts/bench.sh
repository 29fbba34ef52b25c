#!/usr/bin/env bash
# Prints the benchmark figures: loading the 1,000,000-line entry overview packet against a
# bare parse of the same text, peak memory of each in a process of its own, filter and locate.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
bench="$top/$build/bench"
out=$(mktemp /tmp/ctb-bench.XXXXXX)
trap 'rm -f "$out"' EXIT

"$bench/bench_packets" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true | tee "$out"
echo
awk '/^LoadPacket.*_median/ {load = $2} /^BareParseSimdjson.*_median/ {bare = $2}
     END { if (bare > 0) printf "packet load / bare simdjson parse (medians): %.2fx  (target: within 2x)\n", load / bare }' "$out"
echo
echo "Peak memory, one parse per process (the packet text is included in every figure):"
for mode in load simdjson rapidjson nlohmann; do
  "$bench/bench_packet_memory" "$mode" || true
done
