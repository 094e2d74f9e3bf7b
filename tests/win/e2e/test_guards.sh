#!/usr/bin/env bash
# The uninstaller's folder guards against recorded values that spell a
# protected folder another way: trailing dots and blanks, the \\?\ and \\.\
# prefixes, forward slashes, letter case, .. climbs, short names and a
# stream name. Canary files in Program Files, the Start menu's Programs
# folder, the application data and a folder on the drive root must survive
# every case; a refused record removes nothing at all.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin guards

cp "$QUILL_STUB" "$(upath 'C:\windows\quillui.exe')"
plant_canaries

# record PATH STARTPATH APPDATA: a program "Fab" recorded under App Paths\fab.exe.
record() {
    mkdir -p "$(upath 'C:\Fab')"
    : >"$(upath 'C:\Fab\fab.dat')"
    reg_set "$APP_PATHS\\fab.exe" Path "$1"
    reg_set "$APP_PATHS\\fab.exe" Displayname Fab
    reg_set "$APP_PATHS\\fab.exe" Startpath "$2"
    reg_set "$APP_PATHS\\fab.exe" AppData "$3"
    reg_set "$UNINSTALL\\Fab" DisplayName Fab
}

# refused WHAT PATH STARTPATH APPDATA: the uninstaller names the value in one
# box, says that nothing was removed, and removes nothing.
shots=0
refused() {
    local what=$1 value
    record "$2" "$3" "$4"
    case $what in path) value=$2 ;; startpath) value=$3 ;; appdata) value=$4 ;; esac
    start_app 'C:\windows\quillui.exe' -ui fab.exe
    drive wait-window QuillsetWizard 90 :: click next
    local text
    text=$(drive wait-box Error 30)
    expect_has "$what $value: the box names the value" "\"$value\"" "$text"
    expect_has "$what $value: nothing removed" "nothing was removed" "$text"
    [ $shots = 0 ] && shot 01-refused && shots=1
    drive box-click Error 1
    drive click cancel :: box-click Warning 6
    wait_app 30
    expect_canaries "$what $value"
    expect_exists 'C:\Fab\fab.dat'
    expect_key "$APP_PATHS\\fab.exe"
    expect_key "$UNINSTALL\\Fab"
}

# The program folder in disguise: Program Files, the drive root, Windows.
for path in 'C:\Program Files.' 'C:\Program Files. . ' '\\?\C:\Program Files' '\\.\C:\Program Files' \
            'C:/Program Files/' 'c:\PROGRAM FILES' 'C:\Program Files\Canary\..' \
            'C:\Program Files\Canary\.\..\.' 'C:\Canary\..' '\\?\C:\Canary\..\' 'C:\.' \
            'C:\Program Files::$INDEX_ALLOCATION' 'C:\windows\system32\..' 'Program Files' '\Program Files'; do
    refused path "$path" '' ''
done
# Its short name, as the file system hands it out.
short=$("$WINE" cmd /c 'for %I in ("C:\Program Files") do @echo %~sI' 2>/dev/null | tr -d '\r')
if [ -n "$short" ] && [ "$short" != 'C:\Program Files' ]; then
    refused path "$short" '' ''
else
    echo "== guards: no short name for C:\Program Files ($short)"
fi

# The Start menu group and the application-data folder leading outside.
for start in '\..' '\Canary\..\..' '\..\..\..\..\..\..\windows\system32' '/../..'; do
    refused startpath 'C:\Fab' "$start" ''
done
for data in '..' 'Canary\..\..' '..\..\..' '\\?\C:\Canary' 'C:\Canary'; do
    refused appdata 'C:\Fab' '' "$data"
done

# Values that name the base itself name nothing: the program folder goes,
# the Start menu and the application data stay as they are.
for names in '\...|...' '\.|.' '\ . |. .'; do
    record 'C:\Fab' "${names%%|*}" "${names#*|}"
    start_app 'C:\windows\quillui.exe' -ui fab.exe
    drive wait-window QuillsetWizard 90 :: click next :: wait-page uninstallfinishpage 60 :: click finish
    wait_app 30
    expect_gone 'C:\Fab'
    expect_no_key "$UNINSTALL\\Fab"
    expect_canaries "names $names"
done
