#!/usr/bin/env bash
# Installs what the project needs, checks that every C++ file is formatted, builds the tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
scripts/build.sh test
cd build/test
ctest --output-on-failure -j"$(nproc)" --timeout 900
