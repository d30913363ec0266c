#!/usr/bin/env bash
# Runs fuzz targets with libFuzzer for a while:
#   scripts/fuzz.sh TARGET SECONDS          e.g. scripts/fuzz.sh ink 600
#   scripts/fuzz.sh --all SECONDS [JOBS [TARGET...]]
#                                           every target (or those named), JOBS at a time
#                                           (default 2), then a table of executions and findings
#   scripts/fuzz.sh --list                  the targets
# Builds build/fuzz with clang (AddressSanitizer, UBSan, coverage), starts from the target's
# seeds and its kept corpus (tests/fuzz/corpus/TARGET), and keeps what it finds in
# build/fuzz/findings/TARGET (with --all, the run's output is its log there). An input that
# crashes, leaks or times out is written there as crash-*, leak-*, timeout-* or oom-*: copy it
# into tests/fuzz/corpus/TARGET/ with the fix, so every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() {
  ls tests/fuzz/*_fuzz.cpp | sed 's|tests/fuzz/||; s|_fuzz.cpp||'
}

if [ "${1:-}" = "--list" ]; then
  targets
  exit 0
fi

build() {
  scripts/setup.sh
  command -v clang++ >/dev/null || { echo "fuzz: needs clang (apt-get install clang)" >&2; exit 2; }
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEQ_SANITIZE=ON \
    -DVEQ_FUZZ=ON -DVEQ_BUILD_TESTS=ON >/dev/null
  local names=()
  for target in "$@"; do
    names+=("fuzz_$target" "fuzz_${target}_replay")
  done
  cmake --build build/fuzz -j"$(nproc)" --target "${names[@]}"
}

# Runs one built target in its findings folder (in a subshell: it changes directory).
run() {
  local target=$1 seconds=$2
  local work=build/fuzz/findings/$target
  mkdir -p "$work/corpus" "tests/fuzz/corpus/$target"
  build/fuzz/bin/"fuzz_${target}_replay" --write-seeds "$work/seeds" >/dev/null
  cd "$work"
  # The timeout is wall-clock time: on a loaded machine at low priority, an input that touches a
  # few hundred megabytes takes seconds without being slow.
  exec ../../bin/"fuzz_$target" -max_total_time="$seconds" -max_len=1048576 -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 corpus seeds "../../../../tests/fuzz/corpus/$target"
}

if [ "${1:-}" = "--all" ]; then
  seconds=${2:?usage: scripts/fuzz.sh --all SECONDS [JOBS]}
  jobs=${3:-2}
  if [ $# -gt 3 ]; then
    all=("${@:4}")
  else
    mapfile -t all < <(targets)
  fi
  build "${all[@]}"
  for target in "${all[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    mkdir -p "build/fuzz/findings/$target"
    touch "build/fuzz/findings/$target/started"
    echo "fuzz: $target for ${seconds}s" >&2
    (run "$target" "$seconds") >"build/fuzz/findings/$target/log" 2>&1 &
  done
  wait || true
  printf '%-22s %8s %12s  %s\n' target seconds executions findings
  for target in "${all[@]}"; do
    work=build/fuzz/findings/$target
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    found=$(cd "$work" && find . -maxdepth 1 -newer started \( -name 'crash-*' -o -name 'leak-*' \
      -o -name 'timeout-*' -o -name 'oom-*' \) -printf '%f ')
    printf '%-22s %8s %12s  %s\n' "$target" "$seconds" "${execs:-?}" "${found:-none}"
  done
  exit 0
fi

target=${1:?usage: scripts/fuzz.sh TARGET SECONDS (or --all SECONDS [JOBS], or --list)}
seconds=${2:-60}
[ -f "tests/fuzz/${target}_fuzz.cpp" ] || { echo "fuzz: no target $target (scripts/fuzz.sh --list)" >&2; exit 2; }
build "$target"
run "$target" "$seconds"
