#!/usr/bin/env bash
# What an installation records of itself, and removal of exactly that: an
# installation into a folder that holds the user's documents leaves them when
# it is uninstalled (and says so in its log and on its finish page); a folder
# the installation made still goes whole, with what the user added; an
# upgrade removes the file the new version no longer ships and keeps the one
# the user changed; a damaged record removes nothing. Each case ends with the
# files and registry keys compared with what is expected.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin owned_removal

src=$E2E_WORK/src
mkdir -p "$src/v1/sub" "$src/v1/docs" "$src/v2/docs"
cp "$QUILL_RECORDER" "$src/v1/app.exe"
cp "$QUILL_RECORDER" "$src/v2/app.exe"
printf 'Read me 1.0\r\n' >"$src/v1/readme.txt"
printf 'Read me 1.1\r\n' >"$src/v2/readme.txt"
printf 'extra\r\n' >"$src/v1/sub/extra.txt"
printf 'old notes\r\n' >"$src/v1/docs/old.txt"
printf 'settings as shipped\r\n' >"$src/v1/docs/settings.ini"
printf 'new in 1.1\r\n' >"$src/v2/docs/new.txt"
project() {  # project VERSION FILES...
    local version=$1
    shift
    printf '[program]\nname = Quill Owned\nversion = %s\nmain = app.exe\nfolder = Nordwick\\Quill Owned\n' "$version"
    printf 'startmenu = Nordwick\\Quill Owned\n\n[files]\n'
    printf '%s\n' "$@"
}
project 1.0 'app.exe = .' 'readme.txt = .' 'sub/extra.txt = sub' 'docs/old.txt = docs' \
    'docs/settings.ini = docs' >"$src/v1/owned.qsp"
project 1.1 'app.exe = .' 'readme.txt = .' 'docs/new.txt = docs' >"$src/v2/owned.qsp"
v1=$E2E_WORK/setup-1.0.exe
v2=$E2E_WORK/setup-1.1.exe
pack "$src/v1/owned.qsp" "$v1"
pack "$src/v2/owned.qsp" "$v2"

app="$APP_PATHS\\app.exe"
manifest='C:\windows\Quillset\app.exe.manifest'
uninstall_log='C:\quill-uninstall.log'
silent_uninstall() {
    rm -f "$(upath "$uninstall_log")"
    run_win 'C:\windows\quillui.exe' -ui app.exe /S "/LOG=$uninstall_log"
}
uninstall_text() { tr -d '\r' <"$(upath "$uninstall_log")"; }
# Every file and folder below a folder, one relative path a line.
tree() { (cd "$(upath "$1")" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort); }
# The machine's records of installations, and the record folder.
records() {
    reg query "$APP_PATHS" /s | grep -v '^$'
    reg query "$UNINSTALL" /s | grep -v '^$'
    listing 'C:\windows\Quillset'
}
records_before=$(records)

# ------------------------------------------------------------------ a folder that was there
mkdir -p "$(upath 'C:\Data\sub')"
printf 'my letter' >"$(upath 'C:\Data\important.docx')"
printf 'my thesis' >"$(upath 'C:\Data\sub\thesis.txt')"
run_win "$v1" /S '/D=C:\Data'
expect_eq "install into C:\\Data: exit code" 0 "$RUN_STATUS"
expect_eq "the manifest's place is recorded" "$manifest" "$(reg_value "$app" Manifest)"
expect_exists "$manifest"
expect_exists 'C:\Data\docs\old.txt'

# A damaged record removes nothing: cut short, then one byte changed.
cp "$(upath "$manifest")" "$E2E_WORK/manifest.good"
for damage in cut flip; do
    if [ $damage = cut ]; then
        head -c 100 "$E2E_WORK/manifest.good" >"$(upath "$manifest")"
        reason='it is cut short'
    else
        cp "$E2E_WORK/manifest.good" "$(upath "$manifest")"
        printf '\x01' | dd of="$(upath "$manifest")" bs=1 seek=6 conv=notrunc 2>/dev/null
        reason='it is damaged'
    fi
    silent_uninstall
    expect_eq "$damage manifest: exit code" 2 "$RUN_STATUS"
    expect_has "$damage manifest: the log names it" \
        "failure: The record of what Quill Owned installed, $manifest, cannot be used: $reason" "$(uninstall_text)"
    expect_has "$damage manifest: nothing removed" "nothing was removed" "$(uninstall_text)"
    expect_exists 'C:\Data\app.exe'
    expect_key "$app"
done
cp "$E2E_WORK/manifest.good" "$(upath "$manifest")"

start_app 'C:\windows\quillui.exe' -ui app.exe "/LOG=$uninstall_log"
drive wait-window QuillsetWizard 90 :: click next :: wait-page uninstallfinishpage 60
finish=$(drive text uninstallfinishlabel)
shot 01-left-in-folder
expect_has "the finish page says what was left and where" \
    'Files that the installation did not make, or that were changed since, were left in C:\Data.' "$finish"
drive click finish
wait_app 30
expect_eq "uninstall from C:\\Data: exit code" 0 "$APP_STATUS"
text=$(uninstall_text)
printf '%s\n' "$text" | sed 's/^/   log: /'
expect_has "log: an installed file removed" 'removed: C:\Data\docs\old.txt' "$text"
expect_has "log: the user's document left" 'left: C:\Data\important.docx' "$text"
expect_has "log: the user's folder left" 'left: C:\Data\sub' "$text"
expect_lacks "the folder is not removed whole" 'removed: C:\Data'$'\n' "$text"$'\n'
expect_eq "C:\\Data after the uninstall" $'./important.docx\n./sub\n./sub/thesis.txt' "$(tree 'C:\Data')"
expect_eq "the user's document is untouched" 'my letter' "$(cat "$(upath 'C:\Data\important.docx')")"
expect_eq "records after the uninstall from C:\\Data" "$records_before" "$(records)"

# ------------------------------------------------------------------ a folder the installation made
run_win "$v1" /S '/D=C:\Fresh\Quill Owned'
expect_eq "fresh install: exit code" 0 "$RUN_STATUS"
printf 'added later' >"$(upath 'C:\Fresh\Quill Owned\added.txt')"
silent_uninstall
expect_eq "fresh uninstall: exit code" 0 "$RUN_STATUS"
expect_has "log: the folder goes whole" 'removed: C:\Fresh\Quill Owned' "$(uninstall_text)"
expect_gone 'C:\Fresh'
expect_eq "records after the fresh uninstall" "$records_before" "$(records)"

# ------------------------------------------------------------------ an upgrade that drops files
up='C:\Up\Quill Owned'
run_win "$v1" /S "/D=$up"
expect_eq "1.0: exit code" 0 "$RUN_STATUS"
printf 'settings the user changed\r\n' >"$(upath "$up\\docs\\settings.ini")"
log='C:\quill-upgrade.log'
run_win "$v2" /S "/LOG=$log" "/D=$up"
expect_eq "1.1 over 1.0: exit code" 0 "$RUN_STATUS"
text=$(tr -d '\r' <"$(upath "$log")")
printf '%s\n' "$text" | sed 's/^/   log: /'
expect_has "log: the dropped file removed" "removed: $up\\docs\\old.txt" "$text"
expect_has "log: the changed file kept" "kept: $up\\docs\\settings.ini (changed since it was installed)" "$text"
expect_eq "the folder after the upgrade" \
    $'./app.exe\n./docs\n./docs/new.txt\n./docs/settings.ini\n./readme.txt' "$(tree "$up")"
expect_eq "the readme is 1.1's" 'Read me 1.1' "$(tr -d '\r' <"$(upath "$up\\readme.txt")")"
expect_eq "one manifest" 'app.exe.manifest' "$(listing 'C:\windows\Quillset')"
find "$WINEPREFIX/drive_c" -name '*.quillset-old*' | grep . && fail "an old copy was left behind"
# The folder 1.0 made is still the installation's own: it goes whole.
silent_uninstall
expect_eq "uninstall of 1.1: exit code" 0 "$RUN_STATUS"
expect_gone 'C:\Up'
expect_eq "records after the upgrade's uninstall" "$records_before" "$(records)"

# ------------------------------------------------------------------ a move out of a folder that was there
# The update goes elsewhere: the earlier copy is retired as an uninstall
# would retire it, so the user's documents stay where they were.
mkdir -p "$(upath 'C:\Kept\sub')"
printf 'my letter' >"$(upath 'C:\Kept\important.docx')"
run_win "$v1" /S '/D=C:\Kept'
expect_eq "install into C:\\Kept: exit code" 0 "$RUN_STATUS"
run_win "$v2" /S '/D=C:\Moved\Quill Owned'
expect_eq "1.1 moved to another folder: exit code" 0 "$RUN_STATUS"
expect_eq "C:\\Kept after the move" $'./important.docx\n./sub' "$(tree 'C:\Kept')"
expect_eq "the user's document is untouched by the move" 'my letter' "$(cat "$(upath 'C:\Kept\important.docx')")"
silent_uninstall
expect_eq "uninstall after the move: exit code" 0 "$RUN_STATUS"
expect_gone 'C:\Moved'
expect_eq "C:\\Kept after the uninstall" $'./important.docx\n./sub' "$(tree 'C:\Kept')"
expect_eq "records after the move's uninstall" "$records_before" "$(records)"
true
