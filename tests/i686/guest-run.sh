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
cp -r "$share"/*.exe "$share/quillpack" "$share/guest-wine" "$share/archive-offset" "$share/user-offset" "$share/sample" "$share/src" \
    "$work/"
WINE=$work/guest-wine
DRIVER=$work/quilldrive.exe
HEADLESS=$work/quillheadless.exe
step() { echo "== [guest $(($(date +%s) - started)) s] $*"; }
# section NAME: the time since the last section's start goes to out/times
# under that section's name.
section_name=
section_started=$started
section() {
    local now
    now=$(date +%s)
    [ -n "$section_name" ] && echo "$section_name=$((now - section_started))" >>"$out/times"
    section_name=$1
    section_started=$now
    [ -n "$1" ] && step "$1"
    return 0
}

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
    section ""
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
section headless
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
expect_has() {  # WHAT NEEDLE HAYSTACK
    CHECKS=$((CHECKS + 1))
    case $3 in *"$2"*) ;; *) fail "$1: [$2] not in [$3]" ;; esac
}
expect_gone() { CHECKS=$((CHECKS + 1)); [ ! -e "$(upath "$1")" ] || fail "still there: $1"; }
expect_same() {  # WHAT HOST-FILE WINDOWS-PATH
    CHECKS=$((CHECKS + 1))
    cmp -s "$2" "$(upath "$3")" || fail "$1: $3 differs from $2"
}
expect_no_key() { CHECKS=$((CHECKS + 1)); ! reg_has_key "$1" || fail "registry key still there: $1"; }
file_text() { tr -d '\r' <"$(upath "$1")" 2>/dev/null; }
# run_win PROGRAM [ARGS...]: runs a Windows program to its end; its exit code
# is in RUN_STATUS.
run_win() {
    "$WINE" "$@" </dev/null >>"$out/programs.log" 2>&1
    RUN_STATUS=$?
}
no_wizard() { ! "$WINE" "$DRIVER" wait-window QuillsetWizard 0 </dev/null >/dev/null 2>&1; }
# wait_until SECONDS COMMAND...: until the command succeeds, polled twice a
# second; its status.
wait_until() {
    local limit=$(($1 * 2)) i
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.5
    done
    "$@"
}
reg_has_key() { "$WINE" reg query "$1" >/dev/null 2>&1; }
# reg_list KEY: the key's values as Wine's reg lists them; reg_pick LISTING
# NAME: the data of one text value in it ("(Default)" for the key's own).
# Each Wine program start costs seconds in the emulator: a key is listed
# once for all the values checked in it.
reg_list() { "$WINE" reg query "$1" 2>/dev/null | tr -d '\r'; }
reg_pick() { printf '%s\n' "$1" | sed -n "s/^    $2    REG_SZ    //p"; }
link_field() {  # LINK FIELD: a field of a shortcut as the shell link object reads it
    "$WINE" "$HEADLESS" readlink "$1" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^$2=//p"
}

section wizard
WINEDEBUG=err+all "$WINE" "$work/setup.exe" </dev/null >"$out/setup.log" 2>&1 &
installer=$!
if drive wait-window QuillsetWizard 300 >/dev/null; then
    drive wait-page welcomepage 60 >/dev/null && shot 1-welcome
    expect_eq "caption" "Sample Notes Installer - Quillset" "$(drive text wizard)"
    drive click next :: wait-page licensepage 60 >/dev/null && shot 2-licence
    drive click agree >/dev/null
    drive click next :: wait-page destinationpage 60 >/dev/null && shot 3-destination
    expect_eq "proposed destination" 'C:\Program Files\Sample Notes' "$(drive text installpath)"
    drive click next :: wait-page installingpage 60 >/dev/null && shot 4-installing
    drive wait-page finishpage 600 >/dev/null && shot 5-finish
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
user_folders=$(reg_list "HKCU\\$shell_folders")
machine_folders=$(reg_list "HKLM\\$shell_folders")
desktop=$(reg_pick "$machine_folders" 'Common Desktop')  # a machine-wide link is on every user's desktop
programs="$(reg_pick "$machine_folders" 'Common Start Menu')\\Programs"
app='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\notes.exe'
uninstall='HKLM\software\microsoft\windows\currentversion\uninstall\Sample Notes'
app_values=$(reg_list "$app")
uninstall_values=$(reg_list "$uninstall")
expect_eq "App Paths: default" "$prog\\notes.exe" "$(reg_pick "$app_values" '(Default)')"
expect_eq "App Paths: Path" "$prog" "$(reg_pick "$app_values" Path)"
expect_eq "App Paths: Displayname" "Sample Notes" "$(reg_pick "$app_values" Displayname)"
expect_eq "App Paths: Startpath" '\Nordwick\Sample Notes' "$(reg_pick "$app_values" Startpath)"
expect_eq "App Paths: Desktop" "$desktop\\Sample Notes.lnk" "$(reg_pick "$app_values" Desktop)"
expect_eq "App Paths: AppData" 'Nordwick\Sample Notes' "$(reg_pick "$app_values" AppData)"
expect_eq "Uninstall: DisplayName" "Sample Notes" "$(reg_pick "$uninstall_values" DisplayName)"
expect_eq "Uninstall: UninstallString" 'C:\windows\quillui.exe -ui notes.exe /ID=nordwick.sample-notes' "$(reg_pick "$uninstall_values" UninstallString)"
group="$programs\\Nordwick\\Sample Notes"
expect_eq "Start menu group" $'Read me.lnk\nSample Notes.lnk\nUninstall Sample Notes.lnk' \
    "$(cd "$(upath "$group")" 2>/dev/null && LC_ALL=C ls -A | LC_ALL=C sort)"
expect_eq "program shortcut" "$prog\\notes.exe" "$(link_field "$group\\Sample Notes.lnk" target)"
expect_eq "readme shortcut" "$prog\\readme.txt" "$(link_field "$group\\Read me.lnk" target)"
expect_eq "uninstall shortcut" 'C:\windows\quillui.exe' "$(link_field "$group\\Uninstall Sample Notes.lnk" target)"
expect_eq "uninstall shortcut arguments" '-ui notes.exe /ID=nordwick.sample-notes' "$(link_field "$group\\Uninstall Sample Notes.lnk" arguments)"
expect_eq "desktop shortcut" "$prog\\notes.exe" "$(link_field "$desktop\\Sample Notes.lnk" target)"

step "uninstaller: the wizard"
WINEDEBUG=err+all "$WINE" 'C:\windows\quillui.exe' -ui notes.exe </dev/null >"$out/uninstall.log" 2>&1 &
uninstaller=$!
if drive wait-window QuillsetWizard 300 >/dev/null; then
    drive wait-page welcomepage 60 >/dev/null && shot 6-uninstall-welcome
    expect_eq "uninstaller caption" "Sample Notes Uninstaller - Quillset" "$(drive text wizard)"
    drive click next :: wait-page uninstallfinishpage 300 >/dev/null && shot 7-uninstall-finish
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

# ------------------------------------------------------------------ silent
# The same installer without a person: /S with a log and a folder of its
# own (blanks in it, /D= last), the quiet uninstall command it records, and
# the exit codes of success, a bad switch and nothing left to remove.
section silent
run_win "$work/setup.exe" /S /X
expect_eq "silent, unknown switch: exit code" 4 "$RUN_STATUS"
sdest='C:\Quill Silent\Sample Notes'
slog='C:\quill-silent.log'
run_win "$work/setup.exe" /S "/LOG=$slog" "/D=$sdest"
expect_eq "silent install: exit code" 0 "$RUN_STATUS"
CHECKS=$((CHECKS + 1))
no_wizard || fail "a window showed in silent mode"
for f in notes.exe readme.txt; do expect_same "silent install" "$work/sample/$f" "$sdest\\$f"; done
text=$(file_text "$slog")
expect_has "silent install log: destination" "destination: $sdest" "$text"
expect_has "silent install log: uninstaller" 'file written: C:\windows\quillui.exe (' "$text"
expect_eq "silent install log: outcome" "outcome: 0 (success)" "$(printf '%s\n' "$text" | tail -n 1)"
uninstall_values=$(reg_list "$uninstall")
expect_eq "silent install: InstallLocation" "$sdest" "$(reg_pick "$uninstall_values" InstallLocation)"
quiet=$(reg_pick "$uninstall_values" QuietUninstallString)
expect_eq "silent install: QuietUninstallString" 'C:\windows\quillui.exe -ui notes.exe /ID=nordwick.sample-notes /S' "$quiet"
ulog='C:\quill-silent-uninstall.log'
# shellcheck disable=SC2086  # the recorded command, split as Windows splits it
run_win $quiet "/LOG=$ulog"
expect_eq "silent uninstall: exit code" 0 "$RUN_STATUS"
expect_gone "$sdest"
expect_gone 'C:\Quill Silent'
expect_gone "$group"
expect_no_key "$uninstall"
expect_no_key "$app"
expect_has "silent uninstall log" "removed: $sdest" "$(file_text "$ulog")"
run_win 'C:\windows\quillui.exe' -ui notes.exe /S
expect_eq "silent uninstall, nothing recorded: exit code" 5 "$RUN_STATUS"

# start_wizard NAME PAGE: starts NAME.exe (its pid in $installer, Wine's
# errors in out/NAME.log) and takes its wizard past the welcome page and the
# licence to PAGE; fails when a step does.
start_wizard() {
    WINEDEBUG=err+all "$WINE" "$work/$1.exe" </dev/null >"$out/$1.log" 2>&1 &
    installer=$!
    drive wait-window QuillsetWizard 300 >/dev/null &&
        drive wait-page welcomepage 60 :: click next :: wait-page licensepage 60 :: click agree >/dev/null &&
        drive click next :: wait-page "$2" 60 >/dev/null
}

# ------------------------------------------------------------------ password
# The sample packed with a password, through the wizard's password page: a
# wrong password refused with nothing written, then the right one.
section password
vdest='C:\Program Files\Sample Vault'
vault_key='HKLM\software\microsoft\windows\currentversion\uninstall\Sample Vault'
if start_wizard protected passwordpage; then
    shot password-1-page
    expect_eq "password label" "Please enter the password to install Sample Vault." "$(drive text passwordlabel)"
    drive type password 'open sesame 42' :: click next >/dev/null
    expect_eq "wrong password: the box" "The password is incorrect." "$(drive wait-box Error 300)"
    shot password-2-wrong
    expect_eq "wrong password: the box is cleared" 0 "$(drive length password)"
    drive box-click Error 1 >/dev/null
    expect_eq "wrong password: still on its page" passwordpage "$(drive page)"
    expect_gone "$vdest"
    drive type password 'open Sesame 42' :: click next :: wait-page destinationpage 300 >/dev/null
    expect_eq "password: proposed destination" "$vdest" "$(drive text installpath)"
    drive click next :: wait-page finishpage 600 >/dev/null && shot password-3-finish
    expect_eq "password: finish label" "Sample Vault was successfully installed on your computer." "$(drive text finishlabel)"
    drive click launch :: click finish :: wait-gone QuillsetWizard 120 >/dev/null
fi
wait "$installer"
expect_eq "password: installer exit status" 0 "$?"
for f in notes.exe readme.txt; do expect_same "password" "$work/sample/$f" "$vdest\\$f"; done
run_win 'C:\windows\quillui.exe' -ui notes.exe /S
expect_eq "password: silent uninstall exit code" 0 "$RUN_STATUS"
expect_gone "$vdest"
expect_no_key "$vault_key"

# ------------------------------------------------------------------ LZMA
# The sample with a text over several blocks, packed with LZMA in front of
# quillstub-lzma.exe, installed and removed silently.
section lzma
ldest='C:\Program Files\Sample Strong'
run_win "$work/lzma.exe" /S '/LOG=C:\quill-lzma.log'
expect_eq "LZMA install: exit code" 0 "$RUN_STATUS"
expect_eq "LZMA install log: outcome" "outcome: 0 (success)" "$(file_text 'C:\quill-lzma.log' | tail -n 1)"
for f in notes.exe readme.txt; do expect_same "LZMA" "$work/sample/$f" "$ldest\\$f"; done
expect_same "LZMA" "$work/sample/data.txt" "$ldest\\data\\data.txt"
CHECKS=$((CHECKS + 1))
offset=$(cat "$work/archive-offset")
cmp -s <(head -c "$offset" "$work/setup.exe") "$(upath 'C:\windows\quillui.exe')" &&
    fail "the LZMA installer's uninstaller is the default stub"
run_win 'C:\windows\quillui.exe' -ui notes.exe /S '/LOG=C:\quill-lzma-uninstall.log'
expect_eq "LZMA uninstall: exit code" 0 "$RUN_STATUS"
expect_gone "$ldest"
expect_no_key 'HKLM\software\microsoft\windows\currentversion\uninstall\Sample Strong'

# ------------------------------------------------------------------ per user
# The sample as a per-user package in front of quillstub-user.exe, through
# the wizard: below the user's own folders and HKEY_CURRENT_USER, the
# uninstaller in the program folder, nothing machine-wide; removed by the
# recorded quiet command, whose temporary copy leaves nothing behind.
section user
local_appdata=$(reg_pick "$user_folders" 'Local AppData')
user_programs=$(reg_pick "$user_folders" Programs)
uprog="$local_appdata\\Programs\\Sample Own"
ugroup="$user_programs\\Nordwick\\Sample Own"
ukey='HKCU\software\microsoft\windows\currentversion\uninstall\Sample Own'
if start_wizard user destinationpage; then
    shot user-1-destination
    expect_eq "per-user: proposed destination" "$uprog" "$(drive text installpath)"
    drive click next :: wait-page finishpage 600 >/dev/null && shot user-2-finish
    expect_eq "per-user: finish label" "Sample Own was successfully installed on your computer." "$(drive text finishlabel)"
    drive click launch :: click finish :: wait-gone QuillsetWizard 120 >/dev/null
fi
wait "$installer"
expect_eq "per-user: installer exit status" 0 "$?"
for f in notes.exe readme.txt; do expect_same "per-user" "$work/sample/$f" "$uprog\\$f"; done
expect_eq "per-user: the uninstaller is the installer's program part" "$(cat "$work/user-offset")" \
    "$(stat -c %s "$(upath "$uprog\\quillui.exe")" 2>/dev/null)"
ukey_values=$(reg_list "$ukey")
expect_eq "per-user: InstallLocation" "$uprog" "$(reg_pick "$ukey_values" InstallLocation)"
quiet=$(reg_pick "$ukey_values" QuietUninstallString)
expect_eq "per-user: QuietUninstallString" "\"$uprog\\quillui.exe\" -ui notes.exe /ID=nordwick.sample-own /S" "$quiet"
expect_eq "per-user: program shortcut" "$uprog\\notes.exe" "$(link_field "$ugroup\\Sample Own.lnk" target)"
expect_eq "per-user: uninstall shortcut" "$uprog\\quillui.exe" "$(link_field "$ugroup\\Uninstall Sample Own.lnk" target)"
expect_no_key 'HKLM\software\microsoft\windows\currentversion\uninstall\Sample Own'
expect_no_key 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\notes.exe'
ulog='C:\quill-user-uninstall.log'
run_win "$uprog\\quillui.exe" -ui notes.exe /S "/LOG=$ulog"
expect_eq "per-user: the hand-over's exit code" 0 "$RUN_STATUS"
# The temporary copy goes on after the hand-over has ended; it is done when
# its log has its outcome and no copy is left.
# (Looked for in the users' folders only: the machine-wide packages above
# leave theirs in the Windows folder.)
uninstallers() { (cd "$WINEPREFIX/drive_c/users" && find . -iname 'quillui*.exe'); }
copy_done() { [ -z "$(uninstallers)" ] && file_text "$ulog" | grep -q '^outcome'; }
wait_until 300 copy_done
expect_eq "per-user: no uninstaller left" "" "$(uninstallers)"
expect_has "per-user: the copy's outcome" "outcome: 0" "$(file_text "$ulog")"
expect_gone "$uprog"
expect_gone "$ugroup"
expect_gone "$(reg_pick "$user_folders" Desktop)\\Sample Own.lnk"  # a per-user link is on the user's own desktop
expect_no_key "$ukey"
