#!/usr/bin/env bash
# Installation without a licence (welcome goes straight to the destination;
# only the readme is opened at the end), then the uninstaller: folders it
# refuses, a program folder that is already gone, the complete removal with
# everything that must survive it, a second run, and records whose Start menu
# or application-data folder names nothing.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin uninstall

# ------------------------------------------------------------------ package
src=$E2E_WORK/src
mkdir -p "$src/sub"
cp "$QUILL_RECORDER" "$src/note.exe"
printf 'Quill Note read me.\r\n' >"$src/readme.txt"
head -c 70000 /dev/urandom >"$src/sub/data.bin"
cat >"$src/note.qsp" <<'EOF'
[program]
name = Quill Note
main = note.exe
folder = Nordwick\Quill Note
startmenu = Nordwick\Quill Note
appdata = Nordwick\Quill Note

[files]
note.exe = .
readme.txt = .
sub/data.bin = sub
EOF
setup=$E2E_WORK/setup.exe
pack "$src/note.qsp" "$setup"
register_text_viewer

# ------------------------------------------------------------------ install
start_app "$setup"
drive wait-window QuillsetWizard 90
expect_eq "no version: two blanks" "Quillset will install Quill Note  on your computer." "$(drive text welcomelabel)"
drive click next :: wait-page destinationpage
states_middle_page "destination straight after welcome"
drive click back :: wait-page welcomepage
states_first_page "back on welcome"
drive click next :: wait-page destinationpage :: click next :: wait-page finishpage 120
drive click launch :: click readme
expect_states "finish boxes" "launch=visible enabled unchecked" "readme=visible enabled checked"
drive click finish
wait_app 30
drive wait-no-process note.exe 30 :: wait-no-process viewer.exe 30

prog='C:\Program Files\Nordwick\Quill Note'
log=$(launches)
expect_eq "one launch" 1 "$(printf '%s\n' "$log" | grep -c .)"
expect_has "the readme is opened with the text viewer" 'C:\quilltest\viewer.exe' "$log"
expect_has "the readme opened is the installed one" "$prog\\readme.txt" "$log"
expect_lacks "the program is not started" 'note.exe' "$log"

# ------------------------------------------------------------------ surroundings
programs=$(programs_folder)
appdata=$(appdata_folder)
desktop=$(desktop_folder)
common_desktop=$(common_desktop_folder)
profile=${desktop%\\*}
group="$programs\\Nordwick\\Quill Note"
other_group="$programs\\Nordwick\\Other Tool"
mkdir -p "$(upath "$other_group")" "$(upath "$appdata\\Nordwick\\Quill Note")"
: >"$(upath "$other_group\\Other Tool.lnk")"
: >"$(upath "$prog\\user-added.txt")"
: >"$(upath 'C:\Program Files\Nordwick\outside.txt')"
: >"$(upath "$appdata\\Nordwick\\Quill Note\\settings.ini")"
: >"$(upath "$appdata\\Nordwick\\keep.txt")"
reg_set "$RUN_KEY" note.exe 'keep me'
reg_set "$RUN_KEY\\note.exe" started 1
reg_set "$APP_PATHS\\other.exe" Path 'C:\Other'
reg_set "$UNINSTALL\\Other Tool" DisplayName 'Other Tool'
reg_set_default 'HKCR\.qsother' 'QuillOther.File'
reg_set_default 'HKCR\.qstest' 'QuillTest.File'
reg_set_default 'HKCR\QuillTest.File\shell\open\command' '"C:\quilltest\viewer.exe" "%1"'
reg_set "$APP_PATHS\\note.exe" fileassociations .qstest

# Quill Note's own things, all present (the program folder aside).
expect_installed() {
    expect_exists "$group\\Quill Note.lnk"
    expect_exists "$group\\Uninstall Quill Note.lnk"
    expect_exists "$common_desktop\\Quill Note.lnk"
    expect_gone "$desktop\\Quill Note.lnk"  # not the installing account's own desktop
    expect_exists "$appdata\\Nordwick\\Quill Note\\settings.ini"
    expect_key "$APP_PATHS\\note.exe"
    expect_key "$UNINSTALL\\Quill Note"
    expect_key "$RUN_KEY\\note.exe"
    expect_key 'HKCR\.qstest'
    expect_key 'HKCR\QuillTest.File'
}

# Another program's things and the user's, which no uninstall may touch.
expect_survivors() {
    expect_exists "$other_group\\Other Tool.lnk"
    expect_exists 'C:\Program Files\Nordwick\outside.txt'
    expect_exists "$appdata\\Nordwick\\keep.txt"
    expect_exists 'C:\windows\quillui.exe'
    expect_eq "$1: Run value named like the program" 'keep me' "$(reg_value "$RUN_KEY" note.exe)"
    expect_key "$APP_PATHS\\other.exe"
    expect_key "$UNINSTALL\\Other Tool"
    expect_key 'HKCR\.qsother'
}

uninstaller() { start_app 'C:\windows\quillui.exe' -ui note.exe; }

# ------------------------------------------------------------------ refused folders
first=1
for folder in 'C:\' 'C:\windows' 'C:\Program Files' "$profile" "$desktop"; do
    reg_set "$APP_PATHS\\note.exe" Path "$folder"
    uninstaller
    drive wait-window QuillsetWizard 90 :: click next
    text=$(drive wait-box Error)
    expect_has "refusal names the folder" "\"$folder\"" "$text"
    expect_has "refusal of $folder" "nothing was removed" "$text"
    [ $first = 1 ] && shot 01-refused-folder
    drive box-click Error 1
    expect_eq "after refusing $folder" welcomepage "$(drive page)"
    drive click cancel
    expect_eq "cancel question" "Are you sure you want to cancel this uninstall?" "$(drive wait-box Warning)"
    [ $first = 1 ] && shot 02-cancel-question
    drive box-click Warning 6
    wait_app 30
    first=0
done
reg_set "$APP_PATHS\\note.exe" Path "$prog"
expect_exists "$prog\\note.exe"
expect_installed
expect_survivors "after the refusals"

# ------------------------------------------------------------------ program folder gone
mv "$(upath "$prog")" "$(upath "$prog.away")"
uninstaller
drive wait-window QuillsetWizard 90 :: click next
text=$(drive wait-box Error 30)
expect_has "missing program folder: the box names it" "Could not remove $prog: " "$text"
expect_has "missing program folder: nothing removed" "Nothing was removed." "$text"
drive box-click Error 1
expect_eq "missing program folder: still on welcome" welcomepage "$(drive page)"
states_first_page "missing program folder"
drive click cancel :: box-click Warning 6
wait_app 30
mv "$(upath "$prog.away")" "$(upath "$prog")"
expect_installed
expect_survivors "after a missing program folder"

# ------------------------------------------------------------------ the uninstall
command=$(reg_value "$UNINSTALL\\Quill Note" UninstallString)
expect_eq "recorded uninstall command" 'C:\windows\quillui.exe -ui note.exe /ID=quill-note' "$command"
read -ra arguments <<<"${command##* -ui }"
start_app "${command%% -ui *}" -ui "${arguments[@]}"
drive wait-window QuillsetWizard 90
shot 03-uninstall-welcome
expect_eq "caption" "Quill Note Uninstaller - Quillset" "$(drive text wizard)"
expect_eq "welcome title" "Welcome to the Quill Note Uninstaller!" "$(drive text welcometitle)"
expect_eq "welcome label" "Quillset will uninstall Quill Note from your computer." "$(drive text welcomelabel)"
expect_eq "welcome hint" "Click 'Next' to begin uninstalling Quill Note." "$(drive text clicknext1)"
states_first_page "uninstall welcome"
drive click cancel :: box-click Warning 7
expect_eq "cancel answered No" welcomepage "$(drive page)"

drive click next :: wait-page uninstallfinishpage 60
shot 04-uninstall-finish
expect_eq "finish title" "Uninstall Complete!" "$(drive text uninstallfinishtitle)"
expect_eq "finish label" "Quill Note was successfully removed from your computer." "$(drive text uninstallfinishlabel)"
states_last_page "uninstall finish"
drive click finish
wait_app 30

expect_gone "$prog"
expect_gone "$group"
expect_gone "$common_desktop\\Quill Note.lnk"
expect_gone "$appdata\\Nordwick\\Quill Note"
expect_no_key "$APP_PATHS\\note.exe"
expect_no_key "$UNINSTALL\\Quill Note"
expect_no_key "$RUN_KEY\\note.exe"
expect_no_key 'HKCR\.qstest'
expect_no_key 'HKCR\QuillTest.File'
expect_survivors "after the uninstall"
expect_eq "the uninstaller's Finish launches nothing" "$log" "$(launches)"
expect_eq "the vendor folder keeps the other group" "Other Tool" "$(listing "$programs\\Nordwick")"

# ------------------------------------------------------------------ a second run
uninstaller
expect_eq "second uninstall" "Could not find uninstall information for this program." "$(drive wait-box Error)"
shot 05-no-uninstall-information
try_drive wait-window QuillsetWizard 0 && fail "the wizard shows behind the error box"
drive box-click Error 1
wait_app 30

# ------------------------------------------------------------------ hand-made records
# Folders and files of the Start menu and application data, to compare.
tree_of() { (cd "$(upath "$1")" && find . | LC_ALL=C sort); }

# fab_case EXE STARTPATH APPDATA: records a program "Fab <EXE>" in C:\Fab
# under App Paths\EXE (the App Paths key itself when EXE is empty) and
# uninstalls it.
fab_case() {
    local exe=$1 key=$APP_PATHS
    [ -n "$exe" ] && key="$APP_PATHS\\$exe"
    mkdir -p "$(upath 'C:\Fab')"
    : >"$(upath 'C:\Fab\fab.dat')"
    reg_set "$key" Path 'C:\Fab'
    reg_set "$key" Displayname "Fab $exe"
    reg_set "$key" Startpath "$2"
    reg_set "$key" AppData "$3"
    reg_set "$UNINSTALL\\Fab $exe" DisplayName "Fab $exe"
    if [ -n "$exe" ]; then start_app 'C:\windows\quillui.exe' -ui "$exe"; else start_app 'C:\windows\quillui.exe' -ui; fi
    drive wait-window QuillsetWizard 90 :: click next :: wait-page uninstallfinishpage 60 :: click finish
    wait_app 30
    expect_gone 'C:\Fab'
    expect_no_key "$UNINSTALL\\Fab $exe"
}

# The last group in the vendor folder goes, and the vendor folder with it.
rm -rf "$(upath "$other_group")"
mkdir -p "$(upath "$programs\\Nordwick\\Fab One")" "$(upath "$appdata\\Nordwick\\Fab One")"
: >"$(upath "$programs\\Nordwick\\Fab One\\Fab.lnk")"
: >"$(upath "$appdata\\Nordwick\\Fab One\\state.ini")"
fab_case one.exe '\Nordwick\Fab One' 'Nordwick\Fab One'
expect_gone "$programs\\Nordwick"
expect_gone "$appdata\\Nordwick\\Fab One"
expect_exists "$appdata\\Nordwick\\keep.txt"

# Empty names, and names that name no folder: nothing of the Start menu or
# the application data is touched. An extension key without a default value
# goes alone.
mkdir -p "$(upath "$programs\\Nordwick\\Other Tool")"
: >"$(upath "$programs\\Nordwick\\Other Tool\\Other Tool.lnk")"
before_programs=$(tree_of "$programs")
before_appdata=$(tree_of "$appdata")
reg_make_key 'HKCR\.qsbare\ShellNew'
reg_set "$APP_PATHS\\two.exe" fileassociations .qsbare
fab_case two.exe '' ''
expect_no_key 'HKCR\.qsbare'
expect_key 'HKCR\.qsother'
for names in '\|.' '\\|Nordwick\..'; do
    fab_case three.exe "${names%%|*}" "${names#*|}"
done
expect_eq "Start menu untouched" "$before_programs" "$(tree_of "$programs")"
expect_eq "application data untouched" "$before_appdata" "$(tree_of "$appdata")"

# An installation made before the desktop link followed the scope recorded
# it on the desktop of whoever installed: it goes from there, as recorded,
# and every user's desktop keeps what is not recorded.
: >"$(upath "$desktop\\Fab Four.lnk")"
: >"$(upath "$common_desktop\\Fab Four.lnk")"
reg_set "$APP_PATHS\\four.exe" Desktop "$desktop\\Fab Four.lnk"
fab_case four.exe '' ''
expect_gone "$desktop\\Fab Four.lnk"
expect_exists "$common_desktop\\Fab Four.lnk"
rm -f "$(upath "$common_desktop\\Fab Four.lnk")"

# A record on the App Paths key itself (the uninstaller started without a
# name): the App Paths and Run keys themselves stay.
fab_case '' '' ''
expect_key "$APP_PATHS\\other.exe"
expect_eq "Run value after an unnamed uninstall" 'keep me' "$(reg_value "$RUN_KEY" note.exe)"
expect_eq "Start menu untouched by the unnamed record" "$before_programs" "$(tree_of "$programs")"

# ------------------------------------------------------------------ where a record lies
# uninstall_name NAME: runs the uninstaller for NAME through to its finish page.
uninstall_name() {
    start_app 'C:\windows\quillui.exe' -ui "$1"
    drive wait-window QuillsetWizard 90 :: click next :: wait-page uninstallfinishpage 60 :: click finish
    wait_app 30
}
# make_program FOLDER: a program folder holding one file.
make_program() { mkdir -p "$(upath "$1")" && : >"$(upath "$1\\app.dat")"; }

# A main program in a sub-folder, recorded by earlier installations under
# the nested App Paths key; the Start menu group under a vendor folder of its
# own, which goes with it when left empty.
make_program 'C:\Nest'
mkdir -p "$(upath "$programs\\Lone Vendor\\Nest")"
: >"$(upath "$programs\\Lone Vendor\\Nest\\Nest.lnk")"
reg_set "$APP_PATHS\\bin\\nest.exe" Path 'C:\Nest'
reg_set "$APP_PATHS\\bin\\nest.exe" Displayname 'Nest'
reg_set "$APP_PATHS\\bin\\nest.exe" Startpath '\Lone Vendor\Nest'
reg_set "$UNINSTALL\\Nest" DisplayName 'Nest'
uninstall_name 'bin\nest.exe'
expect_gone 'C:\Nest'
expect_gone "$programs\\Lone Vendor"
expect_no_key "$APP_PATHS\\bin\\nest.exe"
expect_no_key "$UNINSTALL\\Nest"

# Recorded by the file name, with a blank in it, and with the folders above
# the program folder that the installation made: they go while empty, up to
# the recorded one; a folder that holds anything stays, and so does all
# above it.
make_program 'C:\Made\Deep\My App'
reg_set "$APP_PATHS\\My App.exe" '' 'C:\Made\Deep\My App\bin\My App.exe'
reg_set "$APP_PATHS\\My App.exe" Path 'C:\Made\Deep\My App'
reg_set "$APP_PATHS\\My App.exe" Displayname 'My App'
reg_set "$APP_PATHS\\My App.exe" CreatedFolder 'C:\Made'
reg_set "$UNINSTALL\\My App" DisplayName 'My App'
uninstall_name 'bin\My App.exe'
expect_gone 'C:\Made'
expect_no_key "$APP_PATHS\\My App.exe"
make_program 'C:\Made\Deep\My App'
: >"$(upath 'C:\Made\keep.txt')"
reg_set "$APP_PATHS\\My App.exe" Path 'C:\Made\Deep\My App'
reg_set "$APP_PATHS\\My App.exe" Displayname 'My App'
reg_set "$APP_PATHS\\My App.exe" CreatedFolder 'C:\Made'
uninstall_name 'My App.exe'
expect_gone 'C:\Made\Deep'
expect_exists 'C:\Made\keep.txt'

# A file-name key that belongs to another program of the same file name is
# not this installation's record: nothing is found and nothing goes.
make_program 'C:\Someone'
reg_set "$APP_PATHS\\tool2.exe" '' 'C:\Someone\tool2.exe'
reg_set "$APP_PATHS\\tool2.exe" Path 'C:\Someone'
reg_set "$APP_PATHS\\tool2.exe" Displayname 'Someone'
start_app 'C:\windows\quillui.exe' -ui 'bin\tool2.exe'
expect_eq "another program's key" "Could not find uninstall information for this program." "$(drive wait-box Error)"
drive box-click Error 1
wait_app 30
expect_exists 'C:\Someone\app.dat'
expect_key "$APP_PATHS\\tool2.exe"
