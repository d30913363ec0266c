#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh release   -> build/release (the demo and the command)
#   scripts/build.sh test      -> build/test (tests, AddressSanitizer + UBSan)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
case "$flavour" in
  release) dir=build/release; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEQ_SANITIZE=OFF -DVEQ_BUILD_TESTS=OFF -DVEQ_STATIC_CXX_RUNTIME=ON) ;;
  test) dir=build/test; flags=(-DCMAKE_BUILD_TYPE=Debug -DVEQ_SANITIZE=ON) ;;
  bench) dir=build/bench; flags=(-DCMAKE_BUILD_TYPE=Release -DVEQ_SANITIZE=OFF -DVEQ_BUILD_BENCH=ON -DVEQ_BUILD_TESTS=OFF -DVEQ_STATIC_CXX_RUNTIME=ON) ;;
  *) echo "usage: scripts/build.sh release|test|bench" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
