#!/usr/bin/env bash
# Device names. Packages whose stored file name or folder is a name Windows
# opens as a device (NUL, CON, com1.log, "NUL ", ...), or that store one file
# twice in other letters, cannot be built; made by hand they are refused by
# quillpack list, verify and extract and by the installer before any page: at
# once, with the package named damaged and nothing written. /D= with a device
# name or in a device or volume form is refused with nothing changed, silently
# and on the destination page.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin device_names

PACKTOOL=$QUILL_SOURCE_DIR/tests/cli/packtool.py

src=$E2E_WORK/src
cp "$QUILL_RECORDER" "$src/dev.exe"
printf 'one\r\n' >"$src/a.txt"
printf 'two\r\n' >"$src/b.txt"
# Entries in this order: 0 dev.exe, 1 a.txt, 2 docs\b.txt.
printf '[program]\nname = Quill Devices\nmain = dev.exe\n[files]\ndev.exe = .\na.txt = .\nb.txt = docs\n' \
    >"$src/devices.qsp"
good=$E2E_WORK/good.exe
pack "$src/devices.qsp" "$good"

# The build itself refuses a device name.
printf 'x' >"$src/com1.log"
printf '[program]\nname = Quill Devices\nmain = dev.exe\n[files]\ndev.exe = .\ncom1.log = .\n' >"$src/bad.qsp"
"$QUILLPACK" build "$src/bad.qsp" -o "$E2E_WORK/bad-build.exe" --stub "$QUILL_STUB" 2>"$E2E_WORK/stderr" &&
    fail "quillpack build packed com1.log"
expect_has "build: names the file" "file name 'com1.log' is a device name on Windows" "$(cat "$E2E_WORK/stderr")"
[ -e "$E2E_WORK/bad-build.exe" ] && fail "build: an installer was written"

# run_timed EXE ARGS...: as run_win, but a run that hangs is ended after 60
# seconds (exit code 124).
run_timed() {
    timeout 60 "$WINE" "$@" </dev/null >>"$E2E_WORK/app.log" 2>&1
    RUN_STATUS=$?
}

log='C:\quill-devices.log'
log_text() { tr -d '\r' <"$(upath "$log")" 2>/dev/null; }

nothing_written() {
    expect_gone 'C:\Program Files\Quill Devices'
    expect_gone 'C:\Tools'
    expect_gone 'C:\windows\quillui.exe'
    expect_no_key "$APP_PATHS\\dev.exe"
    expect_no_key "$UNINSTALL\\Quill Devices"
}

# ------------------------------------------------------------------ stored names
# entry|field|value: every device name form, a device folder, and names
# that differ only in letter case.
cases=(
    "1|fileName|NUL" "1|fileName|CON" "1|fileName|PRN" "1|fileName|con.txt" "1|fileName|nul.txt"
    '1|fileName|CONIN$' '1|fileName|CONOUT$' "1|fileName|com1.log" "1|fileName|NUL " "1|fileName|nul."
    "1|fileName|COM1" "1|fileName|AUX" "1|fileName|LPT²" "2|subPath|\\docs\\nul" "2|subPath|\\Con.d"
    "0|fileName|A.TXT" "1|fileName|DEV.exe" "1|fileName|dev.exe. "
)
k=0
for c in "${cases[@]}"; do
    IFS='|' read -r entry field value <<<"$c"
    k=$((k + 1))
    what="$field '$value'"
    bad=$E2E_WORK/bad-$k.exe
    python3 "$PACKTOOL" name "$good" "$bad" "$entry" "$field" "$value" || { fail "$what: crafting"; continue; }
    case "$value" in
        A.TXT | DEV.exe | "dev.exe. ") why="is stored twice" ;;
        *) why="names a device on Windows" ;;
    esac
    for command in list verify extract; do
        args=("$command" "$bad")
        [ "$command" = extract ] && args+=(-d "$E2E_WORK/out-$k")
        "$QUILLPACK" "${args[@]}" >/dev/null 2>"$E2E_WORK/stderr"
        expect_eq "$what: quillpack $command exit code" 5 "$?"
        expect_has "$what: quillpack $command says why" "$why" "$(cat "$E2E_WORK/stderr")"
    done
    [ -e "$E2E_WORK/out-$k" ] && fail "$what: quillpack extract wrote something"
    rm -f "$(upath "$log")"
    run_timed "$bad" /S "/LOG=$log"
    expect_eq "$what: silent exit code (3: the package is damaged)" 3 "$RUN_STATUS"
    expect_has "$what: the log says why" "$why" "$(log_text)"
    expect_has "$what: the log says nothing changed" "Nothing was installed or changed." "$(log_text)"
    nothing_written "$what"
done

# With a window: one box at once, no page.
start_app "$E2E_WORK/bad-1.exe"
text=$(drive wait-box Error 60)
expect_has "NUL: the box names the file" 'the file name "NUL" names a device' "$text"
expect_has "NUL: nothing changed" "Nothing was installed or changed." "$text"
shot 01-stored-device-name
try_drive wait-window QuillsetWizard 0 && fail "NUL: the wizard shows"
drive box-click Error 1
wait_app 30
expect_eq "NUL: exit code" 3 "$APP_STATUS"
nothing_written "NUL with a window"

# ------------------------------------------------------------------ /D=
dests=('C:\Tools\NUL' 'C:\Tools\con.txt\QS' 'C:\Tools\COM1' 'C:\Tools\nul.' 'C:\Tools\CONOUT$' 'C:\Tools\aux\QS'
       '\\.\C:\Tools\dotdev' '//./C:/Tools/dotdev' '\\?\C:\Tools\QS' '\\?\GLOBALROOT\Device\HarddiskVolume1\Tools'
       '\??\C:\Tools\QS' '\\.\NUL')
for d in "${dests[@]}"; do
    rm -f "$(upath "$log")"
    run_timed "$good" /S "/LOG=$log" "/D=$d"
    expect_eq "/D=$d: silent exit code (2: refused)" 2 "$RUN_STATUS"
    expect_has "/D=$d: the log names the folder" "Quillset will not install into \"$d\": it names a device" "$(log_text)"
    expect_has "/D=$d: the log says nothing changed" "nothing was changed" "$(log_text)"
    nothing_written "/D=$d"
done

# The destination page refuses them too, and the page stays.
start_app "$good"
drive wait-window QuillsetWizard 60 :: wait-page welcomepage :: click next :: wait-page destinationpage 30
for typed in 'C:\Tools\NUL' '\\.\C:\Tools\dotdev'; do
    drive settext installpath "$typed" :: click next
    text=$(drive wait-box Error 30)
    expect_has "page $typed: the box names the folder" "Quillset will not install into \"$typed\": it names a device" "$text"
    expect_has "page $typed: nothing changed" "nothing was changed" "$text"
    [ "$typed" = 'C:\Tools\NUL' ] && shot 02-destination-device
    drive box-click Error 1
    expect_eq "page $typed: the page stays" destinationpage "$(drive page)"
done
drive click cancel :: box-click Warning 6
wait_app 30
nothing_written "typed destinations"

# The untouched package installs to an ordinary /D= folder and comes off again.
run_timed "$good" /S "/LOG=$log" '/D=C:\Tools\Quill Devices'
expect_eq "good package: exit code" 0 "$RUN_STATUS"
expect_exists 'C:\Tools\Quill Devices\docs\b.txt'
run_timed "$(upath 'C:\windows\quillui.exe')" -ui dev.exe /S
expect_eq "good package: uninstall exit code" 0 "$RUN_STATUS"
expect_gone 'C:\Tools\Quill Devices'
