#!/bin/bash
# The i686 lane's tests, run inside the emulated i386 guest (32-bit Wine) by
# its init, with the host's share at /mnt/share (see run-lane.sh for what it
# holds). Writes out/guest.log, out/i686-*.bmp screenshots and out/result
# ("checks=N failures=M") back to the share.
[ -z "${BASH_VERSION:-}" ] && exec /bin/bash "$0" "$@"
set -u
share=/mnt/share
out=$share/out
mkdir -p "$out"
# The guest's /dev is a bare devtmpfs: the links that process substitution
# needs are made here.
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
exec > >(tee "$out/guest.log") 2>&1

export HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin
# A program that crashes ends with Wine's one-line report, instead of
# waiting in the debugger.
export WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
WINESERVER=/usr/lib/wine/wineserver
started=$(date +%s)
echo "booted=$(cut -d' ' -f1 /proc/uptime)" >"$out/times"
# The programs and inputs run from the guest's own disk: Wine maps program
# files into memory, which the 9p share does not reliably support.
work=/root/lane
mkdir -p "$work"
cp -r "$share"/*.exe "$share/quillpack" "$share/guest-wine" "$share/archive-offset" "$share/sample" "$share/src" \
    "$work/"
WINE=$work/guest-wine
DRIVER=$work/quilldrive.exe
HEADLESS=$work/quillheadless.exe
step() { echo "== [guest $(($(date +%s) - started)) s] $*"; }

CHECKS=0
FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}
expect_eq() {  # WHAT EXPECTED ACTUAL
    CHECKS=$((CHECKS + 1))
    [ "$2" == "$3" ] || fail "$1"$'\n'"  expected: [$2]"$'\n'"  actual:   [$3]"
}
finish() {
    "$WINESERVER" -k 2>/dev/null
    [ -n "${XVFB:-}" ] && kill "$XVFB" 2>/dev/null
    step "done: $CHECKS checks, $FAILURES failed"
    echo "tests=$(($(date +%s) - started))" >>"$out/times"
    echo "checks=$CHECKS failures=$FAILURES" >"$out/result"
    sync
}
trap finish EXIT

step "$(uname -m), $(/usr/lib/wine/wine --version 2>/dev/null), $(nproc) processor(s)"
Xvfb :1 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
export DISPLAY=:1
for _ in $(seq 1 300); do [ -e /tmp/.X11-unix/X1 ] && break; sleep 0.2; done
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$WINE" "$DRIVER" page </dev/null >/dev/null 2>&1
step "display and Wine ready"
echo "wine=$(($(date +%s) - started))" >>"$out/times"

# ------------------------------------------------------------------ headless
# The engine's end-to-end test, as the x86_64 suite runs it, with the 32-bit
# engine (quillheadless), stub and builder (quillpack.exe under Wine).
if [ -e "$share/skip-headless" ]; then
    step "headless engine test skipped (QUILL_LANE_HEADLESS=0)"
else
step "headless engine test"
# Its scratch folder (and so its copy of the prefix) lives on the guest's
# disk: Wine keeps the hidden bit in an extended attribute, which the
# guest's /tmp (tmpfs) cannot store.
mkdir -p /root/scratch
TMPDIR=/root/scratch QUILL_WINE64=$WINE QUILL_WINEPREFIX=/root/.wine QUILL_HEADLESS=$HEADLESS \
    QUILLPACK=$work/quillpack QUILL_SOURCE_DIR=$work/src QUILL_BUILD_DIR=$work \
    QUILL_STUB=$work/quillstub.exe bash "$work/src/tests/win/e2e_headless/test_headless_install.sh"
expect_eq "headless engine test" 0 "$?"
fi

# ------------------------------------------------------------------ the wizard
# The main job's installer (the shipped 32-bit stub with the sample), walked
# page by page with a screenshot of each, then checked and uninstalled.
drive() {
    local result
    result=$("$WINE" "$DRIVER" "$@" </dev/null)
    local status=$?
    printf '%s' "$result" | tr -d '\r'
    [ $status -eq 0 ] || { fail "quilldrive $*"; return 1; }
}
shot() { "$WINE" "$DRIVER" screenshot "Z:${out//\//\\}\\i686-$1.bmp" </dev/null >/dev/null 2>&1 || fail "screenshot $1"; }
upath() { local p=${1//\\//}; printf '%s/drive_c%s' "$WINEPREFIX" "${p:2}"; }
reg_value() {  # KEY NAME: the data of one text value; NAME "(Default)" for the key's own
    "$WINE" reg query "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^    $2    REG_SZ    //p"
}
reg_has_key() { "$WINE" reg query "$1" >/dev/null 2>&1; }
link_field() {  # LINK FIELD: a field of a shortcut as the shell link object reads it
    "$WINE" "$HEADLESS" readlink "$1" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^$2=//p"
}

step "installer: the wizard"
WINEDEBUG=err+all "$WINE" "$work/setup.exe" </dev/null >"$out/setup.log" 2>&1 &
installer=$!
if drive wait-window QuillsetWizard 300 >/dev/null; then
    drive wait-page welcomepage 60 >/dev/null && sleep 1 && shot 1-welcome
    expect_eq "caption" "Sample Notes Installer - Quillset" "$(drive text wizard)"
    drive click next :: wait-page licensepage 60 >/dev/null && sleep 1 && shot 2-licence
    drive click agree >/dev/null
    drive click next :: wait-page destinationpage 60 >/dev/null && sleep 1 && shot 3-destination
    expect_eq "proposed destination" 'C:\Program Files\Sample Notes' "$(drive text installpath)"
    drive click next :: wait-page installingpage 60 >/dev/null && shot 4-installing
    drive wait-page finishpage 600 >/dev/null && sleep 1 && shot 5-finish
    expect_eq "finish label" "Sample Notes was successfully installed on your computer." "$(drive text finishlabel)"
    drive click launch :: click finish >/dev/null   # untick "Run ...", then Finish
    drive wait-gone QuillsetWizard 120 >/dev/null
fi
wait "$installer"
expect_eq "installer exit status" 0 "$?"

step "installer: what it left"
prog='C:\Program Files\Sample Notes'
for f in notes.exe readme.txt; do
    CHECKS=$((CHECKS + 1))
    cmp -s "$work/sample/$f" "$(upath "$prog\\$f")" || fail "installed $f differs from the packed one"
done
CHECKS=$((CHECKS + 1))
offset=$(cat "$work/archive-offset")
cmp -s <(head -c "$offset" "$work/setup.exe") "$(upath 'C:\windows\quillui.exe')" ||
    fail "quillui.exe is not the first $offset bytes of setup.exe"
shell_folders='Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
desktop=$(reg_value "HKLM\\$shell_folders" 'Common Desktop')  # a machine-wide link is on every user's desktop
programs="$(reg_value "HKLM\\$shell_folders" 'Common Start Menu')\\Programs"
app='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\notes.exe'
uninstall='HKLM\software\microsoft\windows\currentversion\uninstall\Sample Notes'
expect_eq "App Paths: default" "$prog\\notes.exe" "$(reg_value "$app" '(Default)')"
expect_eq "App Paths: Path" "$prog" "$(reg_value "$app" Path)"
expect_eq "App Paths: Displayname" "Sample Notes" "$(reg_value "$app" Displayname)"
expect_eq "App Paths: Startpath" '\Nordwick\Sample Notes' "$(reg_value "$app" Startpath)"
expect_eq "App Paths: Desktop" "$desktop\\Sample Notes.lnk" "$(reg_value "$app" Desktop)"
expect_eq "App Paths: AppData" 'Nordwick\Sample Notes' "$(reg_value "$app" AppData)"
expect_eq "Uninstall: DisplayName" "Sample Notes" "$(reg_value "$uninstall" DisplayName)"
expect_eq "Uninstall: UninstallString" 'C:\windows\quillui.exe -ui notes.exe' "$(reg_value "$uninstall" UninstallString)"
group="$programs\\Nordwick\\Sample Notes"
expect_eq "Start menu group" $'Read me.lnk\nSample Notes.lnk\nUninstall Sample Notes.lnk' \
    "$(cd "$(upath "$group")" 2>/dev/null && LC_ALL=C ls -A | LC_ALL=C sort)"
expect_eq "program shortcut" "$prog\\notes.exe" "$(link_field "$group\\Sample Notes.lnk" target)"
expect_eq "readme shortcut" "$prog\\readme.txt" "$(link_field "$group\\Read me.lnk" target)"
expect_eq "uninstall shortcut" 'C:\windows\quillui.exe' "$(link_field "$group\\Uninstall Sample Notes.lnk" target)"
expect_eq "uninstall shortcut arguments" '-ui notes.exe' "$(link_field "$group\\Uninstall Sample Notes.lnk" arguments)"
expect_eq "desktop shortcut" "$prog\\notes.exe" "$(link_field "$desktop\\Sample Notes.lnk" target)"

step "uninstaller"
WINEDEBUG=err+all "$WINE" 'C:\windows\quillui.exe' -ui notes.exe </dev/null >"$out/uninstall.log" 2>&1 &
uninstaller=$!
if drive wait-window QuillsetWizard 300 >/dev/null; then
    drive wait-page welcomepage 60 >/dev/null && sleep 1 && shot 6-uninstall-welcome
    expect_eq "uninstaller caption" "Sample Notes Uninstaller - Quillset" "$(drive text wizard)"
    drive click next :: wait-page uninstallfinishpage 300 >/dev/null && sleep 1 && shot 7-uninstall-finish
    expect_eq "uninstall finish label" "Sample Notes was successfully removed from your computer." \
        "$(drive text uninstallfinishlabel)"
    drive click finish >/dev/null
    drive wait-gone QuillsetWizard 120 >/dev/null
fi
wait "$uninstaller"
expect_eq "uninstaller exit status" 0 "$?"
for gone in "$prog" "$group" "$desktop\\Sample Notes.lnk"; do
    CHECKS=$((CHECKS + 1))
    [ ! -e "$(upath "$gone")" ] || fail "still there after the uninstall: $gone"
done
for key in "$app" "$uninstall"; do
    CHECKS=$((CHECKS + 1))
    ! reg_has_key "$key" || fail "registry key still there after the uninstall: $key"
done
