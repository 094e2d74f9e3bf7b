#!/usr/bin/env bash
# The installer's own guards: a package whose stored folders lead outside
# their base (a default folder of ".", a Start menu folder climbing with
# "..", an entry's folder without its leading backslash) is refused as
# damaged in one box before any page, and a typed installation folder that
# is Program Files itself or a drive root is refused on the destination
# page, which stays. Canary files in Program Files, the Start menu's Programs
# folder, the application data and a folder on the drive root survive, and
# nothing is written in any refused case.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin install_guards

PACKTOOL=$QUILL_SOURCE_DIR/tests/cli/packtool.py
plant_canaries
programs=$(programs_folder)

# What lies in the folders an installation writes to, to see that a refused
# one wrote nothing.
watched=('C:\Program Files' "$programs" "$(appdata_folder)" 'C:\' 'C:\windows\system32')
snapshot() {
    local w
    for w in "${watched[@]}"; do
        echo "== $w"
        listing "$w"
    done
}

# nothing_written WHAT: the canaries are there, and no file, folder or
# registry key of the installation.
nothing_written() {
    expect_canaries "$1"
    expect_eq "$1: the watched folders are unchanged" "$before" "$(snapshot)"
    expect_gone 'C:\windows\quillui.exe'
    expect_no_key "$APP_PATHS\\grd.exe"
    expect_no_key "$UNINSTALL\\Quill Guard"
}

src=$E2E_WORK/src
mkdir -p "$src/docs"
cp "$QUILL_RECORDER" "$src/grd.exe"
printf 'The guide.\n' >"$src/docs/guide.txt"
cat >"$src/guard.qsp" <<'EOF'
[program]
name = Quill Guard
main = grd.exe
folder = Nordwick\Quill Guard
startmenu = Nordwick\Quill Guard
appdata = Nordwick\Quill Guard

[shortcuts]
Guide = docs\guide.txt

[files]
grd.exe = .
docs/guide.txt = docs
EOF
good=$E2E_WORK/good.exe
pack "$src/guard.qsp" "$good"
before=$(snapshot)

# ------------------------------------------------------------------ stored fields
# the patch | what the box names
cases=(
    'default_dot|the default folder "."'
    'startmenu_system32|the Start menu folder "\..\..\..\..\..\..\windows\system32"'
    'startmenu_up|the Start menu folder "\.."'
    'subpath_nobackslash|the folder "evil"'
)
shots=0
for c in "${cases[@]}"; do
    IFS='|' read -r name names <<<"$c"
    bad=$E2E_WORK/$name.exe
    python3 "$PACKTOOL" patch "$good" "$bad" "$name" seal || { fail "$name: patching"; continue; }
    start_app "$bad"
    text=$(drive wait-box Error 60)
    expect_has "$name: the box names the field" "The installation package is damaged: $names" "$text"
    expect_has "$name: nothing changed" "Nothing was installed or changed." "$text"
    [ $shots = 0 ] && shot 01-damaged-field && shots=1
    try_drive wait-window QuillsetWizard 0 && fail "$name: the wizard shows"
    drive box-click Error 1
    wait_app 30
    nothing_written "$name"
done

# ------------------------------------------------------------------ typed destination
# Program Files itself, in two spellings, and the drive root: refused with
# one box naming the folder; the destination page stays and Next works
# again once the folder is one of the program's own.
start_app "$good"
drive wait-window QuillsetWizard 60 :: wait-page welcomepage :: click next :: wait-page destinationpage 30
for typed in 'C:\Program Files' 'C:\Program Files.' 'C:\'; do
    drive settext installpath "$typed" :: click next
    text=$(drive wait-box Error 30)
    expect_has "destination $typed: the box names the folder" "Quillset will not install into \"$typed\"" "$text"
    expect_has "destination $typed: nothing changed" "nothing was changed" "$text"
    [ "$typed" = 'C:\' ] && shot 02-destination-root
    drive box-click Error 1
    expect_eq "destination $typed: the page stays" destinationpage "$(drive page)"
    expect_eq "destination $typed: the typed folder stays" "$typed" "$(drive text installpath)"
done
nothing_written "typed destinations"
drive click cancel :: box-click Warning 6
wait_app 30
nothing_written "typed destinations, cancelled"

# The unchanged package still installs where it proposes.
start_app "$good"
drive wait-window QuillsetWizard 60 :: wait-page welcomepage :: click next :: wait-page destinationpage 30
expect_eq "proposed destination" 'C:\Program Files\Nordwick\Quill Guard' "$(drive text installpath)"
drive click next :: wait-page finishpage 120 :: click launch :: click finish
wait_app 60
expect_exists 'C:\Program Files\Nordwick\Quill Guard\grd.exe'
expect_exists 'C:\Program Files\Nordwick\Quill Guard\docs\guide.txt'
expect_key "$APP_PATHS\\grd.exe"
expect_canaries "after the good install"
