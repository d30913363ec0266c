#!/usr/bin/env bash
# Installs what the project needs, builds the release flavour and shows what the system does.
# Everything it keeps goes to a fresh demo home (printed at the start), so it never touches a
# person's own settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release

veqseal=$PWD/build/release/bin/veqseal
export VEQ_HOME=${VEQ_DEMO_HOME:-$(mktemp -d "${TMPDIR:-/tmp}/veqseal-demo.XXXXXX")}
echo "== demo home: $VEQ_HOME"

step() { printf '\n== %s\n' "$*"; }

step "register the component server"
"$veqseal" register
"$veqseal" reg query 'HKCR\CLSID\{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}' /s
"$veqseal" reg query 'HKCU\SOFTWARE\Norvale科技发展有限公司\VEQ ESeal for Word\3.0'

step "create a seal control through the component runtime and show its entity text"
"$veqseal" create-control

step "the crypto library: encrypt and decrypt round trip, file digest"
printf 'VEQ ESeal demo bytes \x00\x01\x02' > "$VEQ_HOME/demo.bin"
"$veqseal" crypt encrypt < "$VEQ_HOME/demo.bin" | tee "$VEQ_HOME/demo.txt"; echo
"$veqseal" crypt decrypt < "$VEQ_HOME/demo.txt" | cmp - "$VEQ_HOME/demo.bin" && echo "round trip: identical"
"$veqseal" crypt hash "$VEQ_HOME/demo.bin"
echo "batch access text of the default password: $("$veqseal" access-text VEQ-Batch-2004)"

step "unregister"
"$veqseal" unregister
"$veqseal" reg query 'HKCR\CLSID\{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}' || echo "(the class key is gone)"
