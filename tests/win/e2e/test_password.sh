#!/usr/bin/env bash
# A password-protected package through the wizard: the password page after
# the licence, Next gated by an empty box, a wrong password refused with the
# box cleared and nothing written, Back and Next keeping what they should,
# then the right password, the installation and its files. The password
# appears nowhere the installation leaves behind. A key record of an unknown
# version is refused before the first page. Silently, /PASSWORD= gives the
# password; without it, or with a wrong one, nothing is installed (exit 2).
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin password

# ------------------------------------------------------------------ package
src=$E2E_WORK/src
mkdir -p "$src/docs"
cp "$QUILL_RECORDER" "$src/vault.exe"
printf 'Read me first.\r\n' >"$src/readme.txt"
head -c 200000 /dev/urandom >"$src/docs/data.bin"  # several blocks
printf 'Quill Vault licence\nYou may use this program.\n' >"$src/licence.txt"
cat >"$src/vault.qsp" <<'EOF'
[program]
name = Quill Vault
version = 1.0
main = vault.exe
folder = Nordwick\Quill Vault
startmenu = Nordwick\Quill Vault
appdata = Nordwick\Quill Vault
licence = licence.txt

[files]
vault.exe = .
readme.txt = .
docs/data.bin = docs
EOF
password='open Sesame 42'
printf '%s\n' "$password" >"$E2E_WORK/password.txt"
setup=$E2E_WORK/setup.exe
# The lowest count quillpack takes keeps the test quick; the page works the
# same at any count.
pack "$src/vault.qsp" "$setup" --password-file "$E2E_WORK/password.txt" --iterations 100000
dest='C:\Program Files\Nordwick\Quill Vault'

# A key record of a version this installer does not know: refused at start,
# before any page, nothing written.
python3 "$QUILL_SOURCE_DIR/tests/cli/packtool.py" patch "$setup" "$E2E_WORK/unknown-key.exe" key_record_version seal ||
    die "packtool patch"
start_app "$E2E_WORK/unknown-key.exe"
expect_eq "unknown key record" "This installer is damaged or incomplete. Nothing was installed; please download it again." \
    "$(drive wait-box Error 30)"
drive box-click Error 1
wait_app 30
expect_gone "$dest"

start_app "$setup"
drive wait-window QuillsetWizard 90
drive click next :: wait-page licensepage :: click agree
drive click next :: wait-page passwordpage

# ------------------------------------------------------------------ the page
shot 01-password
expect_eq "password title" "Password" "$(drive text passwordtitle)"
expect_eq "password label" "Please enter the password to install Quill Vault." "$(drive text passwordlabel)"
expect_states "empty box" "password=visible enabled unchecked" "back=visible enabled unchecked" \
    "next=visible disabled unchecked" "finish=hidden enabled unchecked" "cancel=visible enabled unchecked"
try_drive click next && fail "Next could be clicked with an empty box"

drive type password 'x'
expect_states "typed" "next=visible enabled unchecked"
expect_eq "the box shows a mask, not the text" masked "$(drive masked password)"
expect_eq "the destination box is not masked" plain "$(drive masked installpath)"
drive settext password ''
expect_states "emptied again" "next=visible disabled unchecked"

# Back and Next keep the agreement and the typed text.
drive type password 'abc'
drive click back :: wait-page licensepage
expect_states "licence from the password page" "agree=visible enabled checked" "next=visible enabled unchecked"
drive click next :: wait-page passwordpage
expect_eq "the box keeps its text" 3 "$(drive length password)"
expect_states "kept text: Next enabled" "next=visible enabled unchecked"

# ------------------------------------------------------------------ wrong
drive settext password ''
drive type password 'open sesame 42'
shot 02-typed
drive click next
expect_eq "wrong password" "The password is incorrect." "$(drive wait-box Error 60)"
shot 03-wrong
expect_eq "the box is cleared at once" 0 "$(drive length password)"
drive box-click Error 1
expect_eq "still on the password page" passwordpage "$(drive page)"
expect_states "after a wrong password" "next=visible disabled unchecked" "back=visible enabled unchecked"
expect_gone "$dest"
expect_gone 'C:\Program Files\Nordwick'
expect_gone 'C:\windows\quillui.exe'
expect_no_key "$APP_PATHS\\vault.exe"

# ------------------------------------------------------------------ right
drive type password "$password"
drive click next :: wait-page destinationpage 60
expect_eq "the box is emptied once the password is taken" 0 "$(drive length password)"
states_middle_page "destination"
drive click back :: wait-page licensepage
expect_states "an accepted password is not asked again" "next=visible enabled unchecked"
drive click next :: wait-page destinationpage
expect_eq "proposed destination" "$dest" "$(drive text installpath)"

drive click next :: wait-page finishpage 120
shot 04-finish
drive click launch :: click finish
wait_app 30

for f in vault.exe readme.txt docs/data.bin; do
    cmp -s "$src/$f" "$(upath "$dest\\${f//\//\\}")" || fail "installed $f differs from its source"
done
expect_eq "installed files" $'docs\nreadme.txt\nvault.exe' "$(listing "$dest")"
expect_eq "Uninstall values" 'DisplayIcon=C:\Program Files\Nordwick\Quill Vault\vault.exe
DisplayName=Quill Vault
DisplayVersion=1.0
InstallLocation=C:\Program Files\Nordwick\Quill Vault
ProductId=quill-vault
QuietUninstallString=C:\windows\quillui.exe -ui vault.exe /ID=quill-vault /S
UninstallString=C:\windows\quillui.exe -ui vault.exe /ID=quill-vault' "$(reg_values "$UNINSTALL\\Quill Vault" | LC_ALL=C sort)"

# The password is kept nowhere: not in the registry, not in what the
# installer wrote or printed.
"$WINE" regedit /E 'C:\registry.reg' >/dev/null 2>&1 || fail "regedit could not export the registry"
tr -d '\000' <"$(upath 'C:\registry.reg')" | grep -aF 'Quill Vault' >/dev/null || fail "the registry export lacks the installation"
for f in "$(upath 'C:\registry.reg')" "$E2E_WORK/app.log"; do
    # (grep reads to the end: an early exit would fail tr under pipefail)
    if grep -qaF -- "$password" "$f" || tr -d '\000' <"$f" | grep -aF -- "$password" >/dev/null; then
        fail "the password appears in $(basename "$f")"
    fi
done
if grep -rqaF -- "$password" "$(upath "$dest")" "$(upath 'C:\windows\quillui.exe')"; then
    fail "the password appears in an installed file"
fi

# ------------------------------------------------------------------ silent
sdest='C:\Vault Silent'
slog='C:\quill-vault.log'
# run: what | exit code | the log's failure ("" for none) | arguments...
for c in "missing|2|failure: The package is password-protected: give its password with /PASSWORD=.|" \
         "wrong|2|failure: The password is incorrect.|/PASSWORD=open sesame 42" \
         "right|0||/PASSWORD=$password"; do
    IFS='|' read -r what code failure arg <<<"$c"
    args=(/S "/LOG=$slog")
    [ -n "$arg" ] && args+=("$arg")
    run_win "$setup" "${args[@]}" "/D=$sdest"
    expect_eq "silent, $what password: exit code" "$code" "$RUN_STATUS"
    text=$(tr -d '\r' <"$(upath "$slog")")
    if [ -n "$failure" ]; then
        expect_has "silent, $what password: the log" "$failure" "$text"
        expect_gone "$sdest"
    else
        for f in vault.exe readme.txt docs/data.bin; do
            cmp -s "$src/$f" "$(upath "$sdest\\${f//\//\\}")" || fail "silent: installed $f differs from its source"
        done
    fi
    expect_lacks "silent, $what password: the log keeps no password" "$password" "$text"
done
