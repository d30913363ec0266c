#!/usr/bin/env bash
# Builds the benchmarks and prints the speed table: each row beside its floor, measured in the
# same run, with the ratio and the target. Times are medians of several repetitions (CPU time
# for the paint, wall time for the commands); read the ratios, not the times, on a loaded
# machine.
#   scripts/bench.sh          documents of 20 and 2,000 pages
#   scripts/bench.sh --huge   also 20,000 pages (minutes, and gigabytes of memory)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--huge" ]; then
  export VEQ_BENCH_HUGE=1
fi
command -v unzip >/dev/null || { echo "bench: unzip is missing (scripts/setup.sh)" >&2; exit 2; }
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVEQ_SANITIZE=OFF -DVEQ_BUILD_BENCH=ON \
  -DVEQ_BUILD_TESTS=OFF -DVEQ_STATIC_CXX_RUNTIME=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target paint_bench document_bench >/dev/null
out=$(mktemp -d "${TMPDIR:-/tmp}/veqbench.XXXXXX")
trap 'rm -rf "$out"' EXIT
repetitions=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
build/bench/bin/paint_bench "${repetitions[@]}" --benchmark_format=csv >"$out/paint.csv" 2>/dev/null
build/bench/bin/document_bench "${repetitions[@]}" --benchmark_format=csv \
  >"$out/document.csv" 2>/dev/null

# name -> time (ms) and counters of the median aggregate.
cat "$out/paint.csv" "$out/document.csv" | awk -F, '
  { gsub(/"/, "") }
  $1 == "name" { for (i = 1; i <= NF; i++) column[$i] = i; next }
  # The median of the repetitions, or the one run there was.
  $1 ~ /_(mean|stddev|cv)$/ { next }
  {
    # The commands are child processes: their wall time. The paint runs in the process: its
    # CPU time, which a loaded machine disturbs less.
    name = $1; sub(/_median$/, "", name)
    t = $column["cpu_time"]
    if (sub(/\/real_time$/, "", name)) t = $column["real_time"]
    unit = $column["time_unit"]
    if (unit == "us") t /= 1000; else if (unit == "ns") t /= 1e6; else if (unit == "s") t *= 1000
    ms[name] = t
    if ("peak_MB" in column && $column["peak_MB"] != "") peak[name] = $column["peak_MB"]
    if ("xml_MB" in column && $column["xml_MB"] != "") xml[name] = $column["xml_MB"]
  }
  function have(n) { return (n in ms) && ms[n] > 0 }
  function row(what, now, target) { printf "| %-44s | %-40s | %-26s |\n", what, now, target }
  function ratio(a, b, target, what, floor) {
    if (!have(a) || !have(b)) { row(what, "not measured", target); return }
    row(what, sprintf("%.2f ms, %.2fx %s (%.2f ms)", ms[a], ms[a] / ms[b], floor, ms[b]), target)
  }
  function memory(n, target, what) {
    if (!(n in peak) || !(n in xml) || xml[n] <= 0) { row(what, "not measured", target); return }
    row(what, sprintf("%.0f MB, %.2fx document.xml (%.0f MB)", peak[n], peak[n] / xml[n], xml[n]),
        target)
  }
  END {
    row("what", "now", "target")
    print "|---|---|---|"
    if (have("BM_PaintFullSeal/376"))
      row("one full paint, 376 x 376", sprintf("%.3f ms, %.0fx a memcpy (%.3f ms)",
          ms["BM_PaintFullSeal/376"], ms["BM_PaintFullSeal/376"] / ms["BM_FloorMemcpy/376"],
          ms["BM_FloorMemcpy/376"]), "<= 0.5 ms")
    ratio("BM_PaintFullSeal/3000", "BM_FloorMemcpy/3000", "<= 5x a memcpy",
          "one full paint, 3000 x 3000", "a memcpy")
    ratio("BM_PaintFullSeal/3000", "BM_FloorMemset/3000", "(for reference)",
          "one full paint, 3000 x 3000", "a memset")
    for (p = 0; p < 3; p++) {
      pages = p == 0 ? 20 : (p == 1 ? 2000 : 20000)
      label = pages == 20000 ? "20,000" : (pages == 2000 ? "2,000" : "20")
      floor = "the floor"
      # The ratios are targets from 2,000 pages on. At 20 pages the floor is two process starts
      # and the start-up of the commands themselves (libraries, a seal painted) is most of
      # their time: those rows are shown for reference; the 20-page target is the time of
      # list, below.
      small = pages < 2000
      ratio("BM_Insert/" pages, "BM_Floor/" pages, small ? "(for reference)" : "<= 3x",
            "insert, " label " pages", floor)
      if (!small)
        memory("BM_Insert/" pages, "<= 2x document.xml", "insert, " label " pages, peak memory")
      ratio("BM_Verify/" pages, "BM_Floor/" pages, small ? "(for reference)" : "<= 2.5x",
            "verify, " label " pages", floor)
      if (!small)
        memory("BM_Verify/" pages, "<= 2x document.xml", "verify, " label " pages, peak memory")
      ratio("BM_Show/" pages, "BM_Floor/" pages, small ? "(for reference)" : "<= 2x",
            "show, " label " pages", floor)
      ratio("BM_List/" pages, "BM_Floor/" pages, small ? "(for reference)" : "<= 1.5x",
            "list, " label " pages", floor)
    }
    ratio("BM_StartHelp", "BM_StartTrue", "<= 1.5x", "veqseal --help", "/bin/true")
    if (have("BM_List/20"))
      row("list on a 20-page document", sprintf("%.2f ms", ms["BM_List/20"]), "<= 3 ms")
  }'
