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

# A seal entity text (fields 1 to 45 between the markers), written as the system stores it:
# GBK, each field followed by CR LF --END-- CR LF.
write_entity() {  # file, then 45 field values
  local file=$1; shift
  {
    printf 'VEQESealEntityBeging - Kelvadorin -2004\r\n--END--\r\n'
    for field in "$@"; do printf '%s\r\n--END--\r\n' "$field"; done
    printf 'VEQESealEntityEnd - Kelvadorin -2004 \r\n'
  } | iconv -f UTF-8 -t GBK > "$file"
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
doc=$demo/contract.docx
"$veqseal" new "$doc" --text "购销合同" --text "甲方：南京某某有限公司" --text "乙方：上海某某有限公司"
"$veqseal" insert "$doc" --floating --left 230 --top 120
"$veqseal" list "$doc"
"$veqseal" show "$doc"
"$veqseal" render "$doc" -o "$demo/empty-seal.png"
echo "the empty seal as the document shows it: $demo/empty-seal.png"

step "a signer certificate, a signature over the fixed text, a seal picture and an ink signature"
openssl req -x509 -newkey rsa:2048 -nodes -days 365 -subj "/C=CN/O=Norvale/OU=Seal Office/CN=Demo Signer" \
  -keyout "$demo/signer.key" -out "$demo/signer.pem" 2>/dev/null
openssl x509 -in "$demo/signer.pem" -outform DER -out "$demo/signer.cer"
"$veqseal" certs import "$demo/signer.pem" --key "$demo/signer.key"
"$veqseal" certs list
printf '%s' "Norvale科技发展有限公司 电子签章系统" | iconv -f UTF-8 -t GBK > "$demo/fixed.txt"
openssl smime -sign -md md5 -nocerts -noattr -nodetach -binary -outform DER -in "$demo/fixed.txt" \
  -signer "$demo/signer.pem" -inkey "$demo/signer.key" -out "$demo/signed.p7"
make_seal_bmp > "$demo/seal.bmp"
cat > "$demo/strokes.json" <<'JSON'
{"strokes": [{"points": [[0, 40], [20, 0], [40, 40], [60, 0], [80, 40]], "colour": "#000080", "width": 2},
             {"points": [[90, 30], [140, 30]], "pressures": [300, 900], "colour": "#000080"}]}
JSON
"$veqseal" ink make "$demo/strokes.json" -o "$demo/signature.ink"

seal_image=$("$veqseal" crypt encrypt < "$demo/seal.bmp")
cert_data=$("$veqseal" crypt encrypt < "$demo/signer.cer")
sign_data=$("$veqseal" crypt encrypt < "$demo/signed.p7")
sign_image=$(cat "$demo/signature.ink")
now=$(date +%s)

# Fields 1-45: the seal comes from this machine, shows seal, signature and four text lines,
# binds the whole document and does not lock it.
fields() {  # the digest as $1
  echo 2; echo 0; echo $((1 + 4 + 8 + 32 + 128 + 512)); echo 1; echo 0; echo 0; echo 'All|'
  echo "$1"; echo 0; echo 0; echo 0; echo ''; echo 'All|'; echo ''; echo ''; echo ''
  echo '。|      签章人单位 : Norvale科技发展有限公司|      签章人姓名 : 张三|      签章  来源 : 本机|      签章  绑定 : 整个文件'
  echo ''; echo ''; echo 0; echo 0; echo ''; echo ''
  echo 'Norvale科技发展有限公司'; echo '法务部'; echo '张三'; echo '经理'; echo '合同签署'; echo '南京'
  echo "$now"
  echo "$now.DAT"; echo "$seal_image"; echo "$now.DAS"; echo "$sign_image"
  echo "$now.CER"; echo "$cert_data"
  echo ''; echo ''; echo ''; echo ''; echo ''; echo ''
  echo "$now.DAV"; echo "$sign_data"; echo ''
}
mapfile -t without_digest < <(fields '')

step "seal the document: put the entity in, take the digest, store it"
write_entity "$demo/entity.txt" "${without_digest[@]}"
"$veqseal" entity "$doc" --gbk --put "$demo/entity.txt"
digest=$("$veqseal" digest "$doc" --text "$demo/digest.txt" | sed -n 's/^seal 1: \([^ ]*\) (stored.*/\1/p')
echo "digest now: $digest (the hashed text is in $demo/digest.txt)"
mapfile -t with_digest < <(fields "$digest")
write_entity "$demo/entity.txt" "${with_digest[@]}"
"$veqseal" entity "$doc" --gbk --put "$demo/entity.txt"
"$veqseal" list "$doc"
"$veqseal" render "$doc" -o "$demo/sealed.png"
echo "the sealed seal: $demo/sealed.png"

step "the binding check on the unchanged document"
"$veqseal" verify "$doc" && echo "(exit 0: unchanged)"

step "the certificate check: with the seal's own certificate, and with another one"
"$veqseal" verify-cert "$doc" || true
openssl req -x509 -newkey rsa:2048 -nodes -days 365 -subj "/CN=Someone Else" \
  -keyout "$demo/other.key" -out "$demo/other.pem" 2>/dev/null
openssl x509 -in "$demo/other.pem" -outform DER -out "$demo/other.cer"
"$veqseal" verify-cert "$doc" --cert "$demo/other.cer" || echo "(exit $?: not reliable)"

step "the same seal in a changed document turns invalid"
changed=$demo/contract-changed.docx
"$veqseal" new "$changed" --text "购销合同" --text "甲方：南京某某有限公司" --text "乙方：上海另一家有限公司"
"$veqseal" insert "$changed" --floating --left 230 --top 120
"$veqseal" entity "$changed" --gbk --put "$demo/entity.txt"
"$veqseal" verify "$changed" || echo "(exit $?: the bound part changed)"
"$veqseal" list "$changed"
"$veqseal" render "$changed" -o "$demo/invalid.png"
echo "the invalid seal with its mark: $demo/invalid.png"

step "a seal drawn by the seal server component"
"$veqseal" server draw-seal --text "Norvale科技发展有限公司" --below "合同专用章" -o "$demo/official-seal.png"
echo "the drawn seal: $demo/official-seal.png"

step "electronic keys: an MWKey device and a PKCS#11 token (SoftHSM2), each issued with seal data"
# The tokens live in the demo folder: SoftHSM2 reads its token folder from its own config file.
mkdir -p "$demo/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$demo/tokens" \
  > "$demo/softhsm2.conf"
export SOFTHSM2_CONF=$demo/softhsm2.conf
printf '%s\n' 1234 > "$demo/pin"
printf '%s\n' 87654321 > "$demo/so-pin"
printf '%s\n' demo > "$demo/pfx-password"
openssl req -x509 -newkey rsa:2048 -nodes -days 365 \
  -subj "/C=CN/O=Norvale科技发展有限公司/OU=法务部/CN=张三" -utf8 \
  -keyout "$demo/zhang.key" -out "$demo/zhang.pem" 2>/dev/null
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
"$server" audit --data "$server_data" | tail -3
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
trap - EXIT

step "unregister"
"$veqseal" unregister
"$veqseal" reg query 'HKCR\CLSID\{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}' || echo "(the class key is gone)"
echo
echo "== done; everything is in $demo"
