#!/usr/bin/env bash
# A code-signed installer: built, signed with a throw-away certificate made
# here, its signature checked by osslsigncode, then installed through the
# wizard and removed by the uninstaller it left behind.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin signed

for tool in openssl osslsigncode; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/bootstrap.sh installs it)"
done

# ------------------------------------------------------------------ package
src=$E2E_WORK/src
cp "$QUILL_RECORDER" "$src/signed.exe"
printf 'Licence of the signed sample.\r\n' >"$src/licence.txt"
head -c 150000 /dev/urandom >"$src/data.bin"
cat >"$src/signed.qsp" <<'EOF_PROJECT'
[program]
name = Quill Signed
version = 2.0
main = signed.exe
licence = licence.txt
[files]
signed.exe = .
data.bin = data
EOF_PROJECT
unsigned=$E2E_WORK/unsigned.exe
setup=$E2E_WORK/setup.exe
pack "$src/signed.qsp" "$unsigned"

# ------------------------------------------------------------------ sign
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Quillset Test Signer" \
    -keyout "$E2E_WORK/key.pem" -out "$E2E_WORK/cert.pem" >/dev/null 2>&1 || die "openssl req"
osslsigncode sign -certs "$E2E_WORK/cert.pem" -key "$E2E_WORK/key.pem" -n "Quill Signed" \
    -in "$unsigned" -out "$setup" >"$E2E_WORK/sign.log" 2>&1 || die "osslsigncode sign: $(cat "$E2E_WORK/sign.log")"
osslsigncode verify -CAfile "$E2E_WORK/cert.pem" -in "$setup" >"$E2E_WORK/verify.log" 2>&1 ||
    fail "osslsigncode verify: $(tail -n 5 "$E2E_WORK/verify.log")"
grep -q 'Signature verification: ok' "$E2E_WORK/verify.log" || fail "signature not verified"
[ "$(stat -c %s "$setup")" -gt "$(stat -c %s "$unsigned")" ] || fail "signing added nothing"
cmp -s <(head -c "$(stat -c %s "$unsigned")" "$setup" | tail -c 5236) <(tail -c 5236 "$unsigned") ||
    fail "signing moved the configuration block"

expect_eq "quillpack verify on the signed file" "ok: 2 files, $((150000 + $(stat -c %s "$src/signed.exe"))) bytes" \
    "$("$QUILLPACK" verify "$setup" 2>&1)"
"$QUILLPACK" info "$setup" | grep -q '^  signed  *certificate table at ' || fail "info does not show the signature"
"$QUILLPACK" list "$setup" | grep -q 'data\\data.bin' || fail "list on the signed file"
"$QUILLPACK" extract "$setup" -d "$E2E_WORK/x" >/dev/null || fail "extract on the signed file"
cmp -s "$E2E_WORK/x/data/data.bin" "$src/data.bin" || fail "extracted data differs"

# ------------------------------------------------------------------ install
start_app "$setup"
drive wait-window QuillsetWizard 90
expect_eq "welcome" "Quillset will install Quill Signed 2.0 on your computer." "$(drive text welcomelabel)"
drive click next :: wait-page licensepage
expect_eq "licence page" "Licence of the signed sample." "$(drive text license | tr -d '\r')"
drive click agree :: click next :: wait-page destinationpage :: click next :: wait-page finishpage 120
shot 01-finish
drive click launch :: click finish
wait_app 30

prog='C:\Program Files\Quill Signed'
expect_exists "$prog\\signed.exe"
cmp -s "$(upath "$prog\\data\\data.bin")" "$src/data.bin" || fail "installed data differs"
# The uninstaller is the installer program without package or signature:
# the unsigned build's first archiveOffset bytes, with no image checksum.
ao=$(archive_offset "$setup")
head -c "$ao" "$unsigned" >"$E2E_WORK/bare.exe"
python3 - "$E2E_WORK/bare.exe" <<'EOF_PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    b = f.read()
    f.seek(struct.unpack_from("<I", b, 0x3C)[0] + 24 + 64)
    f.write(bytes(4))
EOF_PY
cmp -s "$(upath 'C:\windows\quillui.exe')" "$E2E_WORK/bare.exe" ||
    fail "the uninstaller is not the bare installer program"

# ------------------------------------------------------------------ uninstall
start_app 'C:\windows\quillui.exe' -ui signed.exe
drive wait-window QuillsetWizard 90 :: click next :: wait-page uninstallfinishpage 60
shot 02-uninstalled
drive click finish
wait_app 30
expect_gone "$prog"
expect_no_key "$APP_PATHS\\signed.exe"
expect_no_key "$UNINSTALL\\Quill Signed"
