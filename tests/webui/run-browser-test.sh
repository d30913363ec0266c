#!/usr/bin/env bash
# Runs the browser tests of veqseal ui with Node's test runner; screenshots go to OUT_DIR.
# Exit 77 (skipped) when no Chromium is installed.
#
# usage: run-browser-test.sh OUT_DIR
set -euo pipefail
out=${1:?usage: run-browser-test.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "SKIPPED: no Chromium is installed (scripts/setup.sh installs Debian's chromium package)"
  exit 77
fi
if [ ! -d "$here/node_modules/chrome-remote-interface" ]; then
  echo "the DevTools client is missing: run scripts/install-browser-test-deps.sh" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
export VEQ_BROWSER="$browser" VEQ_TEST_OUTPUT="$out"
exec node --test --test-concurrency=1 "$here"/*.test.mjs
