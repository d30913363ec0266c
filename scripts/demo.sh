#!/usr/bin/env bash
# Installs what the project needs, builds the release flavour and shows what the system does,
# step by step, as a person would use it. Everything it keeps goes to a fresh demo folder
# (printed at the start), so it never touches a person's own settings or documents.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release

veqseal=$PWD/build/release/bin/veqseal
server=$PWD/build/release/bin/veqseal-server
keys=()
demo=${VEQ_DEMO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/veqseal-demo.XXXXXX")}
export VEQ_HOME=$demo/home
mkdir -p "$VEQ_HOME"
echo "== demo folder: $demo"

step() { printf '\n== %s\n' "$*"; }

# A 120 x 120 red seal ring as a 24-bit BMP at 96 dpi, drawn by awk so the demo needs no picture tools.
make_seal_bmp() {
  LC_ALL=C awk 'BEGIN {
    w = 120; h = 120; row = w * 3; size = 54 + row * h
    for (i = 0; i < 256; i++) ch[i] = sprintf("%c", i)
    le32 = "%c%c%c%c"
    printf "BM"; printf le32, size % 256, int(size / 256) % 256, int(size / 65536) % 256, 0
    printf le32, 0, 0, 0, 0; printf le32, 54, 0, 0, 0; printf le32, 40, 0, 0, 0
    printf le32, w, 0, 0, 0; printf le32, h, 0, 0, 0; printf "%c%c%c%c", 1, 0, 24, 0
    printf le32, 0, 0, 0, 0; printf le32, row * h % 256, int(row * h / 256) % 256, 0, 0
    printf le32, 196, 14, 0, 0; printf le32, 196, 14, 0, 0
    printf le32, 0, 0, 0, 0; printf le32, 0, 0, 0, 0
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
      d = sqrt((x - 59.5) ^ 2 + (y - 59.5) ^ 2)
      red = (d > 44 && d < 56) || (d < 14)
      printf "%s%s%s", (red ? ch[0] : ch[255]), (red ? ch[0] : ch[255]), ch[255]
    }
  }'
}

# An answers file: the demo plays the person at the screen from JSON (README: the answers file).
answers() {  # file, then one JSON entry per question the seal will ask
  local file=$1; shift
  local IFS=,
  printf '[%s]\n' "$*" > "$file"
}

step "register the component server"
"$veqseal" register
"$veqseal" reg query 'HKCR\CLSID\{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}' /s
"$veqseal" reg query 'HKCU\SOFTWARE\Norvale科技发展有限公司\VEQ ESeal for Word\3.0'

step "a seal control made through the component runtime, with its default entity text"
"$veqseal" create-control | head -12
echo "..."

step "the crypto library: encrypt and decrypt round trip, file digest, batch access text"
printf 'VEQ ESeal demo bytes \x00\x01\x02' > "$demo/bytes.bin"
"$veqseal" crypt encrypt < "$demo/bytes.bin" > "$demo/bytes.txt"
echo "text: $(cat "$demo/bytes.txt")"
"$veqseal" crypt decrypt < "$demo/bytes.txt" | cmp - "$demo/bytes.bin" && echo "round trip: identical"
echo "hash: $("$veqseal" crypt hash "$demo/bytes.bin")"
echo "access text of the default batch password: $("$veqseal" access-text VEQ-Batch-2004)"

step "a new document with a floating seal"
doc=$demo/contract-local.docx
new_contract() {  # path, the other party
  "$veqseal" new "$1" --text "购销合同" --text "甲方：南京某某有限公司" --text "乙方：$2"
  "$veqseal" insert "$1" --floating --left 230 --top 120
}
new_contract "$doc" "上海某某有限公司"
"$veqseal" list "$doc"
"$veqseal" show "$doc"
"$veqseal" render "$doc" -o "$demo/empty-seal.png"
echo "the empty seal as the document shows it: $demo/empty-seal.png"

step "this computer's seal files: a signer certificate in \"MY\", a seal picture, an ink signature"
openssl req -x509 -newkey rsa:2048 -nodes -days 365 \
  -subj "/C=CN/O=Norvale科技发展有限公司/OU=法务部/CN=张三" -utf8 \
  -keyout "$demo/zhang.key" -out "$demo/zhang.pem" 2>/dev/null
openssl x509 -in "$demo/zhang.pem" -outform DER -out "$demo/zhang.cer"
"$veqseal" certs import "$demo/zhang.pem" --key "$demo/zhang.key"
"$veqseal" certs list
make_seal_bmp > "$demo/seal.bmp"
cat > "$demo/strokes.json" <<'JSON'
{"strokes": [{"points": [[0, 40], [20, 0], [40, 40], [60, 0], [80, 40]], "colour": "#000080", "width": 2},
             {"points": [[90, 30], [140, 30]], "pressures": [300, 900], "colour": "#000080"}]}
JSON
"$veqseal" ink make "$demo/strokes.json" -o "$demo/signature.ink"
"$veqseal" server draw-seal --text "Norvale科技发展有限公司" --below "合同专用章" -o "$demo/official-seal.png"
echo "a seal drawn by the seal server component: $demo/official-seal.png"

step "electronic keys: an MWKey device and a PKCS#11 token (SoftHSM2), each issued with seal data"
# The tokens live in the demo folder: SoftHSM2 reads its token folder from its own config file.
mkdir -p "$demo/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$demo/tokens" \
  > "$demo/softhsm2.conf"
export SOFTHSM2_CONF=$demo/softhsm2.conf
printf '%s\n' 1234 > "$demo/pin"
printf '%s\n' 87654321 > "$demo/so-pin"
printf '%s\n' demo > "$demo/pfx-password"
openssl pkcs12 -export -in "$demo/zhang.pem" -inkey "$demo/zhang.key" -passout file:"$demo/pfx-password" \
  -out "$demo/zhang.pfx"
valid_from=$(date +%Y-%m-%d)
valid_to=$(date -d "+1 year" +%Y-%m-%d)
for kind in mwkey pkcs11; do
  key=$("$veqseal" key init --kind "$kind" --label "Demo $kind key" --pin-file "$demo/pin" \
          --so-pin-file "$demo/so-pin" | sed -n 's/^key: //p')
  echo "issued $key"
  "$veqseal" key import-cert "$key" --pin-file "$demo/pin" --pfx "$demo/zhang.pfx" \
    --pfx-password-file "$demo/pfx-password"
  "$veqseal" key put-seal "$key" --pin-file "$demo/pin" --users "张三,李四" \
    --valid-from "$valid_from" --valid-to "$valid_to" --seal "$demo/seal.bmp" \
    --seal2 "$demo/official-seal.png" --signature "$demo/signature.ink" --watermark "$demo/seal.bmp"
  keys+=("$key")
done
"$veqseal" key list
# Two seals on each key: the seal choice dialog asks which; the answers pick the second one.
echo '[{"dialog": 211, "actions": [{"select": [1501, 1]}, {"press": 1}]}]' > "$demo/choose-second.json"
for key in "${keys[@]}"; do
  echo "-- $key, as sealing reads it for 张三"
  "$veqseal" key load "$key" --pin-file "$demo/pin" --user 张三 --answers "$demo/choose-second.json"
done
# A plugged MWKey device comes first; sealing from the token needs it out of the way.
mkdir -p "$demo/unplugged"
mv "$VEQ_HOME"/mwkey/device-*.key "$demo/unplugged/"
echo "the MWKey device is unplugged (kept in $demo/unplugged): sealing uses the SoftHSM2 token"

step "the reference seal server: a user with a seal, the time page, a password check"
server_data=$demo/seal-server
"$server" init --data "$server_data" --upload-flag 1
printf '%s\n' 'alice-password' > "$demo/alice-password"
"$server" user add 张三 --ident ZS-0001 --password-file "$demo/alice-password" \
  --org "Norvale科技发展有限公司" --dept 法务部 --data "$server_data"
"$server" seal add 张三 --image "$demo/official-seal.png" --name 公章 --signature "$demo/signature.ink" \
  --pfx "$demo/zhang.pfx" --pfx-password-file "$demo/pfx-password" --valid-to "$valid_to" \
  --data "$server_data"
"$server" serve --data "$server_data" --listen 127.0.0.1:0 > "$demo/seal-server.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  url=$(sed -n 's/^listening on //p' "$demo/seal-server.log" | head -1)
  [ -n "$url" ] && break
  sleep 0.1
done
echo "seal server at $url"
"$veqseal" reg add 'HKLM\SOFTWARE\Norvale科技发展有限公司' /v TimeStampURL /t REG_SZ /d "$url/time" /f
"$veqseal" server time
"$veqseal" server check-user "$url" 张三 --password-file "$demo/alice-password" --ident ZS-0001 \
  && echo "(张三's password passes)"

# The seal settings dialog (208) starts on the electronic key source. Each first sealing picks
# its source (combo 1543: 0 server, 1 key, 2 this computer), the sealer (1524) and leaves
# "签章后锁定文件" (1558) unchecked so that a later change shows.
answers "$demo/seal-local.json" \
  '{"dialog": 208, "actions": [{"select": [1543, 2]}, {"text": [1524, "张三"]}, {"check": [1558, 0]}, {"press": 1}]}' \
  '{"dialog": 210, "actions": [{"press": 1502}, {"press": 1508}, {"press": 1}]}' \
  "{\"file\": \"$demo/seal.bmp\"}" "{\"file\": \"$demo/signature.ink\"}"
answers "$demo/seal-key.json" \
  '{"dialog": 208, "actions": [{"select": [1543, 1]}, {"text": [1524, "张三"]}, {"check": [1558, 0]}, {"press": 1}]}' \
  '{"dialog": 209, "actions": [{"text": [1512, "1234"]}, {"press": 1}]}' \
  '{"dialog": 211, "actions": [{"select": [1501, 1]}, {"press": 1}]}'
answers "$demo/seal-server.json" \
  "{\"dialog\": 208, \"actions\": [{\"select\": [1543, 0]}, {\"text\": [1559, \"$url\"]}, {\"text\": [1524, \"张三\"]}, {\"check\": [1558, 0]}, {\"press\": 1}]}" \
  '{"dialog": 209, "actions": [{"text": [1512, "alice-password"]}, {"press": 1}]}'

step "seal a contract from this computer's files (a click on the seal, answered from seal-local.json)"
cat "$demo/seal-local.json"
"$veqseal" seal "$doc" --answers "$demo/seal-local.json"

step "seal a contract from the SoftHSM2 token (seal-key.json: the PIN, then the second seal)"
key_doc=$demo/contract-key.docx
new_contract "$key_doc" "杭州某某有限公司"
cat "$demo/seal-key.json"
"$veqseal" seal "$key_doc" --answers "$demo/seal-key.json"

step "seal a contract from the seal server (seal-server.json); the server keeps a sealed copy"
server_doc=$demo/contract-server.docx
new_contract "$server_doc" "苏州某某有限公司"
cat "$demo/seal-server.json"
"$veqseal" seal "$server_doc" --answers "$demo/seal-server.json"
"$server" uploads list --data "$server_data"

step "each seal's binding and certificate"
for sealed in "$doc" "$key_doc" "$server_doc"; do
  echo "-- $(basename "$sealed")"
  "$veqseal" verify "$sealed"
  "$veqseal" verify-cert "$sealed"
  "$veqseal" render "$sealed" -o "${sealed%.docx}.png"
  echo "the seal as drawn: ${sealed%.docx}.png"
done
openssl req -x509 -newkey rsa:2048 -nodes -days 365 -subj "/CN=Someone Else" \
  -keyout "$demo/other.key" -out "$demo/other.pem" 2>/dev/null
openssl x509 -in "$demo/other.pem" -outform DER -out "$demo/other.cer"
"$veqseal" verify-cert "$doc" --cert "$demo/zhang.cer" && echo "(exit 0: 张三's certificate)"
"$veqseal" verify-cert "$doc" --cert "$demo/other.cer" || echo "(exit $?: not reliable)"

step "re-seal the first contract (seal-again.json: yes to the question, then the same files)"
answers "$demo/seal-again.json" \
  '{"messagebox": "重新签章吗？", "answer": "yes"}' \
  '{"dialog": 208, "actions": [{"press": 1}]}' \
  '{"dialog": 210, "actions": [{"press": 1502}, {"press": 1508}, {"press": 1}]}' \
  "{\"file\": \"$demo/seal.bmp\"}" "{\"file\": \"$demo/signature.ink\"}"
cat "$demo/seal-again.json"
"$veqseal" seal "$doc" --answers "$demo/seal-again.json"
"$veqseal" verify "$doc"

step "what the seal information dialog shows for the re-sealed contract, and its tooltip"
"$veqseal" info "$doc"
"$veqseal" info "$doc" --tooltip

step "batch-seal a folder of ten contracts from the first contract's seal"
mkdir -p "$demo/batch"
batch_docs=()
for i in $(seq 1 10); do
  contract=$demo/batch/contract-$i.docx
  "$veqseal" new -q "$contract" --text "购销合同 第 $i 号" --text "甲方：南京某某有限公司" \
    --text "乙方：第 $i 家客户"
  "$veqseal" insert -q "$contract" --floating --left 230 --top 120
  batch_docs+=("$contract")
done
printf '%s\n' VEQ-Batch-2004 > "$demo/batch-password"
"$veqseal" batch --from "$doc" --password-file "$demo/batch-password" --jobs 2 "${batch_docs[@]}"
for contract in "${batch_docs[@]}"; do
  printf '%s: ' "$(basename "$contract")"
  "$veqseal" verify "$contract"
  "$veqseal" render "$contract" -o "${contract%.docx}.png"
done

step "the first contract's seal in a changed contract turns invalid"
changed=$demo/contract-changed.docx
new_contract "$changed" "上海另一家有限公司"
"$veqseal" entity "$doc" --gbk > "$demo/entity.txt"
"$veqseal" entity "$changed" --gbk --put "$demo/entity.txt"
"$veqseal" verify "$changed" || echo "(exit $?: the bound part changed)"
"$veqseal" render "$changed" -o "$demo/contract-changed.png"
echo "the invalid seal with its mark: $demo/contract-changed.png"

step "delete a seal through its menu: the sealer proves who he is with the key's PIN"
deleted=$demo/contract-deleted.docx
cp "$key_doc" "$deleted"
answers "$demo/delete-wrong-pin.json" \
  '{"dialog": 209, "actions": [{"text": [1512, "9999"]}, {"press": 1}]}' '{"messagebox": ""}'
answers "$demo/delete.json" '{"dialog": 209, "actions": [{"text": [1512, "1234"]}, {"press": 1}]}'
"$veqseal" menu "$deleted" delete --answers "$demo/delete-wrong-pin.json"
echo "(a wrong PIN: the key's message was shown and the seal stays)"
"$veqseal" list "$deleted"
"$veqseal" menu "$deleted" delete --answers "$demo/delete.json"
"$veqseal" list "$deleted"

"$server" audit --data "$server_data" | tail -3
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
trap - EXIT

step "LibreOffice opens every document the demo made (each converted to PDF)"
mkdir -p "$demo/pdf"
for made in "$demo"/*.docx "$demo"/batch/*.docx; do
  soffice -env:UserInstallation=file://"$demo/lo-profile" --headless --norestore \
    --convert-to pdf --outdir "$demo/pdf" "$made" > /dev/null 2>&1 \
    || { echo "LibreOffice could not convert $made" >&2; exit 1; }
  [ -s "$demo/pdf/$(basename "${made%.docx}").pdf" ] \
    || { echo "LibreOffice made no PDF of $made" >&2; exit 1; }
done
ls "$demo/pdf"

step "unregister"
"$veqseal" unregister
"$veqseal" reg query 'HKCR\CLSID\{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}' || echo "(the class key is gone)"
echo
echo "== done; everything is in $demo"
