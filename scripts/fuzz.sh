#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a while:
#   scripts/fuzz.sh TARGET SECONDS      e.g. scripts/fuzz.sh ink 600
#   scripts/fuzz.sh --list              the targets
# Builds build/fuzz with clang (AddressSanitizer, UBSan, coverage), starts from the target's
# seeds and its kept corpus (tests/fuzz/corpus/TARGET), and keeps what it finds in
# build/fuzz/findings/TARGET. An input that crashes is written there as crash-*: copy it into
# tests/fuzz/corpus/TARGET/ with the fix, so every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--list" ]; then
  ls tests/fuzz/*_fuzz.cpp | sed 's|tests/fuzz/||; s|_fuzz.cpp||'
  exit 0
fi
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS (or --list)}
seconds=${2:-60}
[ -f "tests/fuzz/${target}_fuzz.cpp" ] || { echo "fuzz: no target $target (scripts/fuzz.sh --list)" >&2; exit 2; }
scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEQ_SANITIZE=ON \
  -DVEQ_FUZZ=ON -DVEQ_BUILD_TESTS=ON >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target "fuzz_$target" "fuzz_${target}_replay"
work=build/fuzz/findings/$target
mkdir -p "$work/corpus" "tests/fuzz/corpus/$target"
build/fuzz/bin/"fuzz_${target}_replay" --write-seeds "$work/seeds" >/dev/null
cd "$work"
exec ../../bin/"fuzz_$target" -max_total_time="$seconds" -max_len=1048576 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 corpus seeds "../../../../tests/fuzz/corpus/$target"
