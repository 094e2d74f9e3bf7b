# Common ground of the end-to-end tests; source it from a test_*.sh script.
#
# Each script gets its own copy of the run's Wine prefix and its own virtual
# display, builds its packages with quillpack from sources it generates, starts
# the installer or uninstaller with wine64 and works it with quilldrive, the
# way a person would. Checks record failures and go on; a step that the rest
# of the script depends on (a window that never shows) ends the script.
#
# Inputs (ctest passes them; the defaults suit a direct run from the checkout):
#   QUILL_SOURCE_DIR  the checkout
#   QUILL_BUILD_DIR   the win64 build folder
#   QUILL_STUB        the installer stub (quillstub-x64.exe)
#   QUILL_DRIVER      quilldrive.exe; quillrecord.exe lies beside it
#   QUILLPACK         the native package builder
# Screenshots go to $QUILL_SOURCE_DIR/build/screenshots.
set -uo pipefail

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
QUILL_SOURCE_DIR=${QUILL_SOURCE_DIR:-$(cd "$E2E_HERE/../../.." && pwd)}
QUILL_BUILD_DIR=${QUILL_BUILD_DIR:-$QUILL_SOURCE_DIR/build/win64}
QUILL_STUB=${QUILL_STUB:-$QUILL_BUILD_DIR/setup/quillstub-x64.exe}
QUILL_DRIVER=${QUILL_DRIVER:-$QUILL_BUILD_DIR/tests/win/driver/quilldrive.exe}
QUILLPACK=${QUILLPACK:-$QUILL_SOURCE_DIR/build/native/builder/quillpack}
QUILL_RECORDER=$(dirname "$QUILL_DRIVER")/quillrecord.exe
E2E_SHOTS=$QUILL_SOURCE_DIR/build/screenshots
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

# No menu entries or icons for installed shortcuts on the Linux side.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"
# shellcheck source=../wine-env.sh
. "$E2E_HERE/../wine-env.sh"
# shellcheck source=../xvfb.sh
. "$E2E_HERE/../xvfb.sh"

E2E_FAILURES=0
E2E_NAME=
E2E_WORK=
APP_PID=

# ------------------------------------------------------------------ set-up

# e2e_begin NAME: a work folder, a fresh prefix and a display of our own.
e2e_begin() {
    E2E_NAME=$1
    local f
    for f in "$QUILL_STUB" "$QUILL_DRIVER" "$QUILL_RECORDER" "$QUILLPACK"; do
        [ -f "$f" ] || { echo "e2e: missing $f (build the win64 and native presets first)"; exit 1; }
    done
    E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quill-e2e-$E2E_NAME.XXXXXX")
    trap e2e_end EXIT
    trap 'exit 1' TERM
    quill_wine_fresh_prefix "$E2E_WORK/prefix"
    # A prefix made before its user folders were kept inside it still links
    # Desktop, Documents, ... to the real home folder.
    for f in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$f" ]; then rm "$f" && mkdir "$f"; fi
    done
    # Unmanaged windows: without a window manager, Wine otherwise waits two
    # seconds for every window it hides to be withdrawn.
    printf '\n[Software\\\\Wine\\\\X11 Driver] %s\n"Managed"="N"\n' "$(date +%s)" >>"$WINEPREFIX/user.reg"
    # The run's prefix may hold an uninstaller left by other Windows tests.
    rm -f "$WINEPREFIX/drive_c/windows/quillui.exe"
    # A display of our own, so that concurrent tests never share a screen
    # (the wizard windows are all centred, and screenshots would mix).
    # The lock keeps two scripts from picking the same display number.
    exec 8>"${TMPDIR:-/tmp}/quill-e2e-xvfb.lock"
    flock 8
    DISPLAY='' quill_xvfb_start || { flock -u 8; echo "e2e: no display"; exit 1; }
    flock -u 8
    exec 8>&-
    # One server for the whole script, with the prefix's background programs
    # (services, the desktop) started here, writing nowhere: started from
    # inside a $(...), they would keep its pipe open.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || die "wineserver did not start"
    "$WINE" "$QUILL_DRIVER" page </dev/null >/dev/null 2>&1
    mkdir -p "$E2E_SHOTS" "$E2E_WORK/src"
    rm -f "$E2E_SHOTS/$E2E_NAME"-*.png
    echo "== $E2E_NAME: prefix $WINEPREFIX, display $DISPLAY"
}

e2e_end() {
    local status=$?
    [ -e "$E2E_WORK/fatal" ] && E2E_FAILURES=$((E2E_FAILURES + 1))
    if [ -n "$E2E_WORK" ]; then
        "$WINESERVER" -k 2>/dev/null
        quill_xvfb_stop
        [ "${E2E_KEEP:-0}" = 1 ] && [ "$E2E_FAILURES" -gt 0 ] && echo "== kept $E2E_WORK" || rm -rf "$E2E_WORK"
    fi
    if [ "$E2E_FAILURES" -gt 0 ]; then
        echo "== $E2E_NAME: $E2E_FAILURES check(s) failed"
        exit 1
    fi
    [ "$status" -eq 0 ] && echo "== $E2E_NAME: all checks passed"
    exit "$status"
}

# die MESSAGE: ends the script, also from inside a command substitution.
die() {
    echo "FATAL: $*" >&2
    shot "FATAL"
    : >"$E2E_WORK/fatal"
    [ "$BASHPID" != "$$" ] && kill -TERM "$$"
    exit 1
}

# ------------------------------------------------------------------ checks

fail() {
    echo "FAIL: $*" >&2
    E2E_FAILURES=$((E2E_FAILURES + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    if [ "$2" != "$3" ]; then
        fail "$1"$'\n'"  expected: [$2]"$'\n'"  actual:   [$3]"
    fi
}

# expect_has WHAT NEEDLE HAYSTACK
expect_has() {
    case $3 in
        *"$2"*) ;;
        *) fail "$1: [$2] not in [$3]" ;;
    esac
}

expect_lacks() {
    case $3 in
        *"$2"*) fail "$1: [$2] should not be in [$3]" ;;
    esac
}

# expect_exists / expect_gone WINDOWS-PATH: a file or folder in the prefix.
expect_exists() { [ -e "$(upath "$1")" ] || fail "missing: $1"; }
expect_gone() { [ ! -e "$(upath "$1")" ] || fail "still there: $1"; }

# ------------------------------------------------------------------ the wizard

# drive ARGS...: runs quilldrive; its failure ends the script.
# Wine's host process now and then dies in the Linux dynamic loader as it
# exits ("Inconsistency detected by ld.so: dl-fini.c"), whatever the command
# did. A command that only looks at the windows is then asked once more; one
# that acts (click, type, ...) is not repeated.
drive_only_looks() {
    case $1 in
    wait-window | wait-gone | page | wait-page | text | length | masked | state | progress | wait-progress | \
        wait-box | boxes | tree | wait-no-process) return 0 ;;
    esac
    return 1
}
drive() {
    local out status err
    err=$(mktemp)
    out=$("$WINE" "$QUILL_DRIVER" "$@" 2>"$err")
    status=$?
    if [ "$status" -ne 0 ] && grep -q 'Inconsistency detected by ld.so' "$err" && drive_only_looks "$1"; then
        cat "$err" >&2
        echo "quilldrive $1: Wine's loader failed at exit; asking once more" >&2
        out=$("$WINE" "$QUILL_DRIVER" "$@" 2>"$err")
        status=$?
    fi
    cat "$err" >&2
    rm -f "$err"
    if [ "$status" -ne 0 ]; then
        [ -n "$out" ] && echo "$out"
        die "quilldrive $*"
    fi
    [ -n "$out" ] && printf '%s\n' "$out"
    return 0
}

# try_drive ARGS...: runs quilldrive and returns its status.
try_drive() { "$WINE" "$QUILL_DRIVER" "$@" 2>/dev/null; }

# start_app EXE [ARGS...]: starts a Windows program in the background.
start_app() {
    "$WINE" "$@" >>"$E2E_WORK/app.log" 2>&1 &
    APP_PID=$!
}

# wait_app [SECONDS]: waits until the started program has ended; its exit
# code is then in APP_STATUS.
APP_STATUS=
wait_app() {
    local limit=${1:-30} i
    for ((i = 0; i < limit * 10; i++)); do
        if ! kill -0 "$APP_PID" 2>/dev/null; then
            wait "$APP_PID" 2>/dev/null
            APP_STATUS=$?
            return 0
        fi
        sleep 0.1
    done
    die "the program did not end within $limit s"
}

# shot NAME: the whole screen as build/screenshots/<test>-NAME.png.
shot() {
    [ -n "${DISPLAY:-}" ] && import -window root "$E2E_SHOTS/$E2E_NAME-$1.png" 2>/dev/null
    return 0
}

# expect_states WHAT NAME=STATE...: control states, as quilldrive prints them.
expect_states() {
    local what=$1 pair names=() want=
    shift
    for pair in "$@"; do
        names+=("${pair%%=*}")
        want+="${pair%%=*}: ${pair#*=}"$'\n'
    done
    local raw
    raw=$(drive state "${names[@]}")
    expect_eq "$what" "${want%$'\n'}" "$(paste -d ' ' <(printf '%s:\n' "${names[@]}") <(printf '%s\n' "$raw"))"
}

# The buttons as the wizard leaves them on each kind of page.
states_first_page() { expect_states "$1" "back=visible disabled unchecked" "next=visible enabled unchecked" "finish=hidden enabled unchecked" "cancel=visible enabled unchecked"; }
states_middle_page() { expect_states "$1" "back=visible enabled unchecked" "next=visible enabled unchecked" "finish=hidden enabled unchecked" "cancel=visible enabled unchecked"; }
states_last_page() { expect_states "$1" "back=visible disabled unchecked" "next=hidden disabled unchecked" "finish=visible enabled unchecked" "cancel=visible disabled unchecked"; }

# ------------------------------------------------------------------ files

# upath WINDOWS-PATH: where a C: path lies on the Linux side.
upath() {
    local p=${1//\\//}
    case $p in
        [Cc]:*) p=${p:2} ;;
    esac
    printf '%s/drive_c%s' "$WINEPREFIX" "$p"
}

# Windows attributes of a file as letters in the order R, H, S. Wine reports
# the archive attribute on every regular file, so it tells nothing here.
attributes() {
    local line
    line=$("$WINE" attrib "$1" 2>/dev/null | tr -d '\r' | head -n 1)
    line=${line%%[A-Za-z]:\\*}
    local out=
    case $line in *R*) out+=R ;; esac
    case $line in *H*) out+=H ;; esac
    case $line in *S*) out+=S ;; esac
    printf '%s' "$out"
}

# lnk_has LINK TEXT: the shortcut file holds TEXT (as 8-bit or UTF-16 text).
lnk_has() {
    local f
    f=$(upath "$1")
    [ -f "$f" ] || { fail "missing shortcut $1"; return; }
    if ! grep -qaF -- "$2" "$f" && ! tr -d '\000' <"$f" | grep -qaF -- "$2"; then
        fail "shortcut $1 does not hold [$2]"
    fi
}

# The folder list of a Windows folder, one name a line, sorted.
listing() { (cd "$(upath "$1")" 2>/dev/null && LC_ALL=C ls -A) | LC_ALL=C sort; }

# ------------------------------------------------------------------ registry

reg() { "$WINE" reg "$@" 2>/dev/null | tr -d '\r'; }

# reg_values KEY: "name=data" for each text value of the key, as listed.
reg_values() {
    reg query "$1" | sed -n 's/^    \(.*\)    REG_SZ    \(.*\)$/\1=\2/p; s/^    \(.*\)    REG_SZ$/\1=/p'
}

# reg_dword KEY NAME: a REG_DWORD value in decimal (empty when missing).
reg_dword() {
    local hex
    hex=$(reg query "$1" /v "$2" | sed -n 's/^    .*    REG_DWORD    0x\([0-9a-fA-F]*\)$/\1/p' | head -n 1)
    [ -n "$hex" ] && printf '%d' "0x$hex"
}

# reg_value KEY NAME: the data of one value (empty when missing).
reg_value() { reg_values "$1" | sed -n "s/^$2=//Ip" | head -n 1; }

reg_has_key() { "$WINE" reg query "$1" >/dev/null 2>&1; }
# reg_add ARGS...: "reg add ARGS /f"; a failure ends the script.
reg_add() {
    local out
    out=$("$WINE" reg add "$@" /f 2>&1) || die "reg add $* (status $?): $out"
}
reg_set() { reg_add "$1" /v "$2" /d "$3"; }
reg_set_default() { reg_add "$1" /ve /d "$2"; }
reg_make_key() { reg_add "$1"; }

expect_key() { reg_has_key "$1" || fail "registry key missing: $1"; }
expect_no_key() { ! reg_has_key "$1" || fail "registry key still there: $1"; }

APP_PATHS='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths'
UNINSTALL='HKLM\software\microsoft\windows\currentversion\uninstall'
RUN_KEY='HKCU\software\microsoft\windows\currentversion\run'

# The prefix's special folders, as the programs inside see them.
desktop_folder() { reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' Desktop; }
# Every user's desktop: where a machine-wide installation puts its link.
common_desktop_folder() { reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' 'Common Desktop'; }
appdata_folder() { reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' AppData; }
programs_folder() { echo "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' 'Common Start Menu')\\Programs"; }

# plant_canaries: a file in a folder of its own in Program Files, the Start
# menu's Programs folder, the application data and on the drive root, which
# the guard tests must never lose (CANARIES lists them).
CANARIES=()
plant_canaries() {
    CANARIES=('C:\Program Files\Canary\canary.txt' "$(programs_folder)\\Canary\\canary.txt"
              "$(appdata_folder)\\Canary\\canary.txt" 'C:\Canary\canary.txt')
    local c
    for c in "${CANARIES[@]}"; do
        mkdir -p "$(upath "${c%\\*}")"
        : >"$(upath "$c")"
    done
}

# expect_canaries WHAT: every planted canary is still there.
expect_canaries() {
    local c
    for c in "${CANARIES[@]}"; do
        [ -e "$(upath "$c")" ] || fail "$1: canary gone: $c"
    done
}

# run_win EXE [ARGS...]: runs a Windows program to its end; its exit code is
# in RUN_STATUS.
RUN_STATUS=
run_win() {
    "$WINE" "$@" </dev/null >>"$E2E_WORK/app.log" 2>&1
    RUN_STATUS=$?
}

# ------------------------------------------------------------------ packages

# pack PROJECT OUT [OPTIONS...]: builds an installer with the test's stub.
pack() {
    local project=$1 out=$2
    shift 2
    "$QUILLPACK" build "$project" -o "$out" --stub "$QUILL_STUB" "$@" || die "quillpack build $project"
}

# archive_offset PACKAGE: the length of the installer program in front of the
# archive.
archive_offset() { "$QUILLPACK" info "$1" | sed -n 's/^  archiveOffset *//p'; }

# ------------------------------------------------------------------ launches

# Launches of quillrecord copies are noted in C:\quill-launches.txt.
LAUNCH_LOG='C:\quill-launches.txt'

# register_text_viewer: .txt files open with a quillrecord copy, so that
# opening a text file leaves a line in the launch log.
register_text_viewer() {
    mkdir -p "$(upath 'C:\quilltest')"
    cp "$QUILL_RECORDER" "$(upath 'C:\quilltest\viewer.exe')"
    reg_set_default 'HKCR\.txt' 'QuillTest.Text'
    reg_set_default 'HKCR\QuillTest.Text\shell\open\command' '"C:\quilltest\viewer.exe" "%1"'
}

launches() { tr -d '\r' <"$(upath "$LAUNCH_LOG")" 2>/dev/null; }

# ------------------------------------------------------------------ snapshots

# machine_state: what installations change, as text: every file and folder
# on drive C: outside the Windows folder (shortcuts included) but for the
# temporary folders, the uninstaller in the Windows folder, and the App
# Paths and Uninstall keys with all their values.
machine_state() {
    (cd "$WINEPREFIX/drive_c" && find . \( -path ./windows -o -path '*/AppData/Local/Temp' -o -path '*/Temp' \) \
        -prune -o -print | LC_ALL=C sort)
    [ -e "$(upath 'C:\windows\quillui.exe')" ] && echo 'C:\windows\quillui.exe'
    reg query "$APP_PATHS" /s | sed '/^$/d'
    reg query "$UNINSTALL" /s | sed '/^$/d'
}

# state_changes BEFORE AFTER: the lines that went ("- ") and came ("+ ").
state_changes() {
    diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | sed -n 's/^< /- /p; s/^> /+ /p'
}
