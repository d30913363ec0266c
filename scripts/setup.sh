#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run the demo.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git clang-format ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl
  libfreetype-dev libfontconfig-dev fonts-wqy-microhei
  libpng-dev libjpeg-dev libgif-dev zlib1g-dev libdeflate-dev
  libxml2-dev nlohmann-json3-dev
  libcurl4-openssl-dev
  softhsm2
  libcpp-httplib-dev libsqlite3-dev libpq-dev libargon2-dev postgresql
  libreoffice-writer-nogui poppler-utils python3
  unzip time
  chromium nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser test's DevTools client comes from npm; npm comes with some builds of nodejs and
# is a package of its own in Debian's.
if ! command -v npm >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi
"$(dirname "$0")"/install-browser-test-deps.sh
