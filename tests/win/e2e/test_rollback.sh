#!/usr/bin/env bash
# A failed installation leaves the machine as it found it. The destination
# already holds an older copy of the first file, a file of the user's, and a
# folder where the third file of the package should go: the run fails there,
# half-way through. The older copy is back byte for byte, the user's file and
# folder are untouched, and nothing the run made is left: no file, no folder,
# no old copy set aside, no registry key, no shortcut, no uninstaller.
# Once through the wizard (the failure box names the file and the reason),
# once silently (exit code 2, the log tells the undo).
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin rollback

src=$E2E_WORK/src
mkdir -p "$src/docs"
printf 'new main file\r\n' >"$src/a.txt"
head -c 300000 /dev/urandom >"$src/docs/b.bin"
printf 'never written\r\n' >"$src/c.txt"
printf 'never reached\r\n' >"$src/d.txt"
cat >"$src/roll.qsp" <<'EOF'
[program]
name = Quill Roll
version = 1.1
id = com.nordwick.roll
main = a.txt
folder = Nordwick\Quill Roll
startmenu = Nordwick Roll\Quill Roll

[files]
a.txt = .
docs/b.bin = docs
c.txt = .
d.txt = .
EOF
setup=$E2E_WORK/setup.exe
pack "$src/roll.qsp" "$setup"

# The destination as an earlier version left it, with the user's additions.
older=$E2E_WORK/older-a.txt
{ printf 'old main file\r\n\000\377'; head -c 5000 /dev/urandom; } >"$older"
prepare() {
    local d
    d=$(upath "$1")
    rm -rf "$d"
    mkdir -p "$d/c.txt"
    cp "$older" "$d/a.txt"
    printf 'mine\r\n' >"$d/keep.txt"
    printf 'inside\r\n' >"$d/c.txt/inner.txt"
    touch -d '2001-02-03 04:05:06' "$d/a.txt" "$d/keep.txt"
}

expect_as_found() {
    local dest=$1 what=$2
    expect_eq "$what: left in the destination" "$(printf 'a.txt\nc.txt\nkeep.txt')" "$(listing "$dest")"
    cmp -s "$older" "$(upath "$dest\\a.txt")" || fail "$what: a.txt is not the older copy byte for byte"
    expect_eq "$what: a.txt keeps its time" "2001-02-03 04:05:06" "$(date -r "$(upath "$dest\\a.txt")" '+%F %T')"
    expect_eq "$what: keep.txt untouched" "$(printf 'mine\r')" "$(cat "$(upath "$dest\\keep.txt")")"
    expect_eq "$what: the folder in the way untouched" "inner.txt" "$(listing "$dest\\c.txt")"
    expect_no_key "$APP_PATHS\\a.txt"
    expect_no_key "$UNINSTALL\\Quill Roll"
    expect_gone 'C:\windows\quillui.exe'
    expect_gone "$(programs_folder)\\Nordwick Roll"
    expect_gone "$(common_desktop_folder)\\Quill Roll.lnk"
}

# ------------------------------------------------------------------ through the wizard
dest='C:\Roll Dest\Quill Roll'
prepare "$dest"
start_app "$setup" "/D=$dest"
drive wait-window QuillsetWizard 90 :: click next :: wait-page destinationpage
expect_eq "/D= fills the destination" "$dest" "$(drive text installpath | tail -n 1)"
box=$(drive click next :: wait-box Error 60)
shot 01-failure-box
expect_has "failure box: the fixed sentence, then the file" \
    "An error occurred during the installation process. Could not create $dest\\c.txt: " "$box"
expect_eq "failure box: one sentence after the first" "." "${box: -1}"
drive box-click Error 1
wait_app 30
expect_eq "failed install: exit code" 2 "$APP_STATUS"
expect_as_found "$dest" wizard

# ------------------------------------------------------------------ silently
dest='C:\Roll Silent\Quill Roll'
prepare "$dest"
log='C:\quill-rollback.log'
run_win "$setup" /S "/LOG=$log" "/D=$dest"
expect_eq "silent failed install: exit code" 2 "$RUN_STATUS"
expect_as_found "$dest" silent
text=$(tr -d '\r' <"$(upath "$log")")
printf '%s\n' "$text" | sed 's/^/   log: /'
expect_has "log: the failure" "failure: Could not create $dest\\c.txt: " "$text"
expect_has "log: the older copy put back" "restored: $dest\\a.txt" "$text"
expect_has "log: the new file taken back" "removed: $dest\\docs\\b.bin" "$text"
expect_has "log: the new folder taken back" "removed: $dest\\docs" "$text"
expect_lacks "log: d.txt never written" "d.txt" "$text"
expect_eq "log: outcome last" "outcome: 2 (installation or removal failed)" "$(printf '%s\n' "$text" | tail -n 1)"

# The same package where nothing is in the way installs, and replaces the
# older copy for good, with no old copy left beside it.
rm -rf "$(upath "$dest\\c.txt")"
run_win "$setup" /S "/D=$dest"
expect_eq "install after the failure: exit code" 0 "$RUN_STATUS"
cmp -s "$src/a.txt" "$(upath "$dest\\a.txt")" || fail "a.txt was not replaced"
expect_eq "after success: the destination" "$(printf 'a.txt\nc.txt\nd.txt\ndocs\nkeep.txt')" "$(listing "$dest")"
expect_key "$UNINSTALL\\Quill Roll"

# ------------------------------------------------------------------ a failed upgrade, while registering
# Over the installation just made, a package that replaces every file fails
# while it registers: the Uninstall key of "Quill Vol\Roll" cannot be made
# below a volatile key. By then it has replaced the files and the uninstaller
# and rewritten the App Paths values of the earlier installation. All of it
# is put back as it was, byte for byte and value for value.
# The builder refuses such a name, so the built package is patched (the
# name's length stays the same) and resealed.
sed -e 's/^name = Quill Roll$/name = Quill VolXRoll/' -e 's/^version = 1.1$/version = 2.0/' \
    "$src/roll.qsp" >"$src/vol.qsp"
printf 'newer main file\r\n' >"$src/a.txt"
vsetup=$E2E_WORK/vsetup.exe
pack "$src/vol.qsp" "$vsetup"
python3 - "$vsetup" "$QUILL_SOURCE_DIR/tests/cli" <<'PY' || die "vsetup.exe: the name cannot be patched"
import sys
sys.path.insert(0, sys.argv[2])
import packtool
b = bytearray(open(sys.argv[1], "rb").read())
cfg = packtool.config_position(b)
block = b[cfg:cfg + packtool.CONFIG]
assert block.count(b"Quill VolXRoll") == 1
at = cfg + block.find(b"Quill VolXRoll") + len("Quill Vol")
b[at] = ord("\\")
packtool.seal(b)
open(sys.argv[1], "wb").write(b)
PY
drive volatile-key 'Software\Microsoft\Windows\CurrentVersion\Uninstall\Quill Vol'
snapshot() {
    (cd "$(upath "$dest")" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
    sha256sum <"$(upath 'C:\windows\quillui.exe')"
    reg query "$APP_PATHS\\a.txt"
    reg query "$UNINSTALL\\Quill Roll"
    listing "$(programs_folder)\\Nordwick Roll\\Quill Roll"
}
before=$(snapshot)
log='C:\quill-upgrade.log'
run_win "$vsetup" /S "/LOG=$log" "/D=$dest"
expect_eq "failed upgrade: exit code" 2 "$RUN_STATUS"
text=$(tr -d '\r' <"$(upath "$log")")
printf '%s\n' "$text" | sed 's/^/   log: /'
expect_has "log: the value that failed" 'failure: Could not write the registry value HKLM\software\microsoft\windows\currentversion\uninstall\Quill Vol\Roll\DisplayName: ' "$text"
expect_has "log: the uninstaller was replaced" 'file written: C:\windows\quillui.exe' "$text"
expect_has "log: an App Paths value put back" "restored: $APP_PATHS\\a.txt\\Path" "$text"
expect_has "log: a file put back" "restored: $dest\\docs\\b.bin" "$text"
after=$(snapshot)
[ "$before" = "$after" ] || { fail "the failed upgrade changed the installation"; diff <(echo "$before") <(echo "$after"); }
expect_no_key "$UNINSTALL\\Quill Vol\\Roll"
expect_gone "$(common_desktop_folder)\\Quill VolRoll.lnk"
find "$WINEPREFIX/drive_c" -name '*.quillset-old*' | grep . && fail "an old copy was left behind"
true
