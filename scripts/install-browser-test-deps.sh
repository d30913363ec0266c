#!/usr/bin/env bash
# Installs the browser test's DevTools client (chrome-remote-interface, from npm, with the
# versions package-lock.json pins) into tests/webui/node_modules. It drives the Chromium that
# Debian's package installed; nothing here downloads a browser.
set -euo pipefail
cd "$(dirname "$0")/../tests/webui"
if [ -d node_modules/chrome-remote-interface ]; then
  exit 0
fi
npm ci --no-audit --no-fund --ignore-scripts
