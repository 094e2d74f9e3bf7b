#!/usr/bin/env bash
# End-to-end installation without the wizard: a package built by quillpack is
# installed by the install engine alone (quillheadless) in a fresh Wine prefix,
# and everything the installation leaves behind is checked: the files with
# their bytes and attributes, the progress points, the App Paths and Uninstall
# registry values, the Start menu and desktop shortcuts (read back through the
# shell link object) and the uninstaller copy. Then the same package goes to a
# destination typed with a final backslash, and an enciphered package is
# installed without its key, which must fail without writing anything.
#
# Environment (set by ctest): QUILL_HEADLESS (quillheadless.exe), QUILLPACK
# (native quillpack), QUILL_SOURCE_DIR, QUILL_BUILD_DIR (the win64 build
# holding setup/quillstub-x64.exe; QUILL_STUB overrides the stub).
set -u
: "${QUILL_HEADLESS:?QUILL_HEADLESS must name quillheadless.exe}"
: "${QUILLPACK:?QUILLPACK must name the quillpack binary}"
: "${QUILL_SOURCE_DIR:?QUILL_SOURCE_DIR must name the source tree}"
: "${QUILL_BUILD_DIR:?QUILL_BUILD_DIR must name the win64 build folder}"
STUB=${QUILL_STUB:-$QUILL_BUILD_DIR/setup/quillstub-x64.exe}
WINESERVER=${QUILL_WINESERVER:-/usr/lib/wine/wineserver}
for f in "$QUILL_HEADLESS" "$QUILLPACK" "$STUB"; do
    [ -f "$f" ] || { echo "missing $f (build it first)" >&2; exit 1; }
done

# shellcheck source=../wine-env.sh
. "$QUILL_SOURCE_DIR/tests/win/wine-env.sh"

WORK=$(mktemp -d)
cleanup() {
    if [ -n "${WINEPREFIX:-}" ] && [ "$WINEPREFIX" = "$WORK/prefix" ]; then
        "$WINESERVER" -k >/dev/null 2>&1
        "$WINESERVER" -w >/dev/null 2>&1
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
FAILURES=0
fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}
expect_eq() {  # WHAT GOT WANT
    [ "$2" == "$3" ] || fail "$1: got [$2], expected [$3]"
}

quill_wine_fresh_prefix "$WORK/prefix"
# The prefix's desktop is a link into the home folder; make it a folder of its
# own so the desktop shortcut stays inside the prefix.
USERNAME_IN_PREFIX=
for d in "$WINEPREFIX"/drive_c/users/*/; do
    name=$(basename "$d")
    [ "$name" = Public ] && continue
    USERNAME_IN_PREFIX=$name
    if [ -L "$d/Desktop" ]; then rm "$d/Desktop"; mkdir "$d/Desktop"; fi
done
[ -n "$USERNAME_IN_PREFIX" ] || { echo "no user folder in the Wine prefix" >&2; exit 1; }

WINDOWS='C:\windows'
# A machine-wide installation puts its desktop link on every user's desktop.
DESKTOP='C:\users\Public\Desktop'
mkdir -p "$WINEPREFIX/drive_c/users/Public/Desktop"
PROGRAMS='C:\ProgramData\Microsoft\Windows\Start Menu\Programs'

# Unix path of a C: path inside the prefix; Windows path of a Unix path.
cpath() {
    local rest=${1#C:\\}
    printf '%s/drive_c/%s' "$WINEPREFIX" "${rest//\\//}"
}
zpath() { printf 'Z:%s' "${1//\//\\}"; }

# run PROGRAM ARGS...: runs a Windows program; its output, without CRs, goes
# to $WORK/out. Returns the program's exit code.
run() {
    "$QUILL_WINE64" "$@" >"$WORK/out.raw" 2>>"$WORK/wine.log"
    local rc=$?
    tr -d '\r' <"$WORK/out.raw" >"$WORK/out"
    return $rc
}
field() { sed -n "s/^$1=//p" "$WORK/out"; }  # a key=value line of $WORK/out

# ------------------------------------------------------------------ package
SRC=$WORK/src
mkdir -p "$SRC/app/data"
head -c 3000 /dev/urandom >"$SRC/app/headless.exe"
printf 'Headless Test\r\nRead me first.\r\n' >"$SRC/app/readme.txt"
printf 'colour=blue\r\n' >"$SRC/app/data/settings.dat"
head -c 204800 /dev/urandom >"$SRC/app/random.bin"
yes 'a line that compresses well' | head -c $((65536 * 2)) >"$SRC/app/exact.bin"
: >"$SRC/app/empty.txt"
printf 'Use it well.\n' >"$SRC/licence.txt"

NAME='  Headless Test  '  # the blanks belong to the name
N='Headless Test'         # the name trimmed
MAIN=headless.exe
ID=headless-test           # the product id quillpack derives from the name
cat >"$SRC/headless.qsp" <<EOF
[program]
name = "$NAME"
version = 2.5
main = $MAIN
folder = Nordwick\\Headless Test
startmenu = Nordwick\\Headless Test
appdata = Nordwick\\Headless Test
licence = licence.txt

[shortcuts]
" Read me " = readme.txt
Random data = random.bin
Settings = data\\settings.dat

[files]
app/headless.exe = .
app/readme.txt = .
app/data/settings.dat = data | readonly hidden
app/random.bin = .
app/exact.bin = .
app/empty.txt = .
EOF

# Installed files: path inside the installation folder | source | read-only,
# hidden and system bits as `quillheadless attrs` shows them. (The archive bit
# is left out: Wine reports it for every file.)
FILES=(
    "headless.exe|app/headless.exe|---"
    "readme.txt|app/readme.txt|---"
    'data\settings.dat|app/data/settings.dat|RH-'
    "random.bin|app/random.bin|---"
    "exact.bin|app/exact.bin|---"
    "empty.txt|app/empty.txt|---"
)

if ! "$QUILLPACK" build "$SRC/headless.qsp" -o "$WORK/setup.exe" --stub "$STUB" >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    echo "quillpack build failed" >&2
    exit 1
fi
ARCHIVE_OFFSET=$("$QUILLPACK" info "$WORK/setup.exe" | sed -n 's/^  archiveOffset *//p')
[ -n "$ARCHIVE_OFFSET" ] || { echo "no archiveOffset from quillpack info" >&2; exit 1; }

# ------------------------------------------------------------------ checks

# check_registry KEY COUNT NAME=DATA...: the key below HKLM holds exactly COUNT
# values, among them each NAME (exact letter case; empty for the default
# value) as a text value with exactly DATA.
check_registry() {
    local key=$1 count=$2
    shift 2
    if ! run reg query "HKLM\\$key"; then
        fail "registry key HKLM\\$key is missing"
        return
    fi
    expect_eq "number of values in $key" "$(grep -c '^    [^ ].*    REG_' "$WORK/out")" "$count"
    local pair name data shown line
    for pair in "$@"; do
        name=${pair%%=*}
        data=${pair#*=}
        shown=${name:-(Default)}
        line=$(grep -F -x -e "    $shown    REG_SZ    $data" -e "    $shown    REG_SZ" "$WORK/out" | head -1)
        if [ -z "$line" ]; then
            fail "$key: value '$shown' is not REG_SZ [$data]: $(grep -F -i "    $shown    " "$WORK/out")"
        elif [ -n "$data" ] && [ "$line" == "    $shown    REG_SZ" ]; then
            fail "$key: value '$shown' is empty, expected [$data]"
        fi
    done
}

# check_link LINK TARGET ARGUMENTS DESCRIPTION WORKDIR
check_link() {
    if ! run "$QUILL_HEADLESS" readlink "$1"; then
        fail "shortcut $1 cannot be read: $(cat "$WORK/out")"
        return
    fi
    expect_eq "$1: target" "$(field target)" "$2"
    expect_eq "$1: arguments" "$(field arguments)" "$3"
    expect_eq "$1: description" "$(field description)" "$4"
    expect_eq "$1: working folder" "$(field workdir)" "$5"
}

# check_installed DESTINATION: everything a successful installation of
# setup.exe to DESTINATION (as typed) leaves behind; $WORK/install.out holds
# quillheadless's output.
check_installed() {
    local D=$1
    local DN=${D%\\}
    local DB="$DN\\"
    local G="$PROGRAMS\\Nordwick\\Headless Test\\"
    local out=$WORK/install.out row rel src attrs

    expect_eq "status" "$(sed -n 's/^status=//p' "$out")" "Extracted"
    expect_eq "failed" "$(sed -n 's/^failed=//p' "$out")" 0
    expect_eq "completion calls" "$(sed -n 's/^done=//p' "$out")" 1

    for row in "${FILES[@]}"; do
        IFS='|' read -r rel src attrs <<<"$row"
        cmp -s "$SRC/$src" "$(cpath "$DB$rel")" || fail "$DB$rel differs from $src"
        run "$QUILL_HEADLESS" attrs "$DB$rel"
        expect_eq "attributes of $DB$rel" "$(field attributes | cut -d' ' -f2 | cut -c1-3)" "$attrs"
    done

    # Progress: below 90 and never going back while extracting, then exactly
    # 90, 95, 100.
    local values=() v previous=0
    mapfile -t values < <(sed -n 's/^progress=//p' "$out")
    local n=${#values[@]}
    if [ "$n" -lt 4 ]; then
        fail "progress: only [${values[*]}]"
    else
        expect_eq "last progress points" "${values[*]:n-3}" "90 95 100"
        for v in "${values[@]:0:n-3}"; do
            { [ "$v" -ge "$previous" ] && [ "$v" -lt 90 ]; } || fail "progress during extraction: [${values[*]}]"
            previous=$v
        done
    fi

    # CreatedFolder is there when the installation made a folder above the
    # program folder.
    local appValues=8
    run reg query "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\$MAIN" /v CreatedFolder &&
        appValues=9
    check_registry "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\$MAIN" "$appValues" \
        "=$DB$MAIN" \
        "Path=$D" \
        "Displayname=$NAME" \
        "Startpath=\\Nordwick\\Headless Test" \
        "Desktop=$DESKTOP\\$NAME.lnk" \
        "AppData=Nordwick\\Headless Test" \
        "Manifest=$WINDOWS\\Quillset\\$MAIN.manifest" \
        "ProductId=$ID"
    # The two values of old, the Apps & Features details (this project has a
    # version, but no publisher or web address), the product id and three
    # numbers.
    check_registry "software\\microsoft\\windows\\currentversion\\uninstall\\$NAME" 10 \
        "DisplayName=$NAME" \
        "UninstallString=$WINDOWS\\quillui.exe -ui $MAIN /ID=$ID" \
        "QuietUninstallString=$WINDOWS\\quillui.exe -ui $MAIN /ID=$ID /S" \
        "ProductId=$ID" \
        "DisplayVersion=2.5" \
        "InstallLocation=$DN" \
        "DisplayIcon=$DB$MAIN"

    # Link file | target | arguments | description | working folder.
    local LINKS=(
        "$G$NAME.lnk|$DB$MAIN||$N|$DN"
        "$G Read me .lnk|${DB}readme.txt||Read me|$DN"
        "${G}Random data.lnk|${DB}random.bin||Random data|$DN"
        "${G}Settings.lnk|${DB}data\\settings.dat||Settings|$DN"
        "${G}Uninstall $N.lnk|$WINDOWS\\quillui.exe|-ui $MAIN /ID=$ID|Uninstall $N|$WINDOWS"
        "$DESKTOP\\$NAME.lnk|$DB$MAIN||$N|$DN"
    )
    local link target args description workdir
    for row in "${LINKS[@]}"; do
        IFS='|' read -r link target args description workdir <<<"$row"
        check_link "$link" "$target" "$args" "$description" "$workdir"
    done
    expect_eq "the program group's files" "$(cd "$(cpath "$G")" && ls -A | sort | tr '\n' '/')" \
        "$(printf '%s\n' " Read me .lnk" "$NAME.lnk" "Random data.lnk" "Settings.lnk" "Uninstall $N.lnk" |
            sort | tr '\n' '/')"

    cmp -s <(head -c "$ARCHIVE_OFFSET" "$WORK/setup.exe") "$(cpath "$WINDOWS\\quillui.exe")" ||
        fail "$WINDOWS\\quillui.exe is not the first $ARCHIVE_OFFSET bytes of the package"
}

# ------------------------------------------------------------------ cases

# A complete installation, and one to a destination typed with a final
# backslash: only "Path" keeps the backslash.
for DEST in 'C:\Program Files\Headless Test' 'C:\Apps\Headless Two\'; do
    run "$QUILL_HEADLESS" "$(zpath "$WORK/setup.exe")" "$DEST"
    rc=$?
    if [ "$rc" -ne 0 ]; then
        fail "installing to $DEST: exit code $rc"
        sed 's/^/    /' "$WORK/out" >&2
    fi
    cp "$WORK/out" "$WORK/install.out"
    check_installed "$DEST"
done

# An enciphered package installed without its key fails at its first file:
# the completion is still reported, and nothing is written.
mkdir -p "$SRC/sealed"
printf 'sealed' >"$SRC/sealed/sealed.exe"
head -c 4168 /dev/urandom >"$WORK/key.bin"
printf '[program]\nname = Sealed Test\nmain = sealed.exe\nstartmenu = Nordwick\\Sealed Test\n[files]\nsealed/sealed.exe = .\n' \
    >"$SRC/sealed.qsp"
if "$QUILLPACK" build "$SRC/sealed.qsp" -o "$WORK/sealed.exe" --stub "$STUB" --context "$WORK/key.bin" \
    >"$WORK/build.log" 2>&1; then
    expect_eq "sealed package enciphered" \
        "$("$QUILLPACK" info "$WORK/sealed.exe" | sed -n 's/^  encrypted *//p')" yes
    rm -f "$(cpath "$WINDOWS\\quillui.exe")"
    SEALED='C:\Program Files\Sealed Test'
    run "$QUILL_HEADLESS" "$(zpath "$WORK/sealed.exe")" "$SEALED"
    rc=$?
    [ "$rc" -ne 0 ] || fail "sealed package: exit code 0"
    expect_eq "sealed package: failed" "$(field failed)" 1
    expect_eq "sealed package: completion calls" "$(field "done")" 1
    expect_eq "sealed package: progress" "$(field progress)" ""
    for path in "$SEALED" "$PROGRAMS\\Nordwick\\Sealed Test" "$DESKTOP\\Sealed Test.lnk" "$WINDOWS\\quillui.exe"; do
        [ ! -e "$(cpath "$path")" ] || fail "sealed package: $path was written"
    done
    for key in "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\sealed.exe" \
        "software\\microsoft\\windows\\currentversion\\uninstall\\Sealed Test"; do
        ! run reg query "HKLM\\$key" || fail "sealed package: registry key $key was written"
    done
else
    cat "$WORK/build.log" >&2
    fail "quillpack build of the sealed package failed"
fi

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES failure(s)" >&2
    exit 1
fi
echo "all passed"
