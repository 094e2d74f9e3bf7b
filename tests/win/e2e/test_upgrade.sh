#!/usr/bin/env bash
# Updates of one product (one id) over each other. 1.0 goes to a folder of
# the user's choice; 1.1 says on its welcome page that it updates 1.0,
# proposes that folder, installs there and leaves one Apps & Features entry.
# 1.0 over 1.1 is refused (exit 2, nothing changed) unless its project allows
# a downgrade. 1.2 installed into another folder moves the installation: the
# first folder goes, nothing is left of it. 1.3 renames the product: its
# entry and desktop link replace the old ones. 1.4 fails half-way (a folder
# stands where its last file goes): 1.3 stays byte for byte, with every
# value, and still runs. Its uninstall leaves the machine as it began (but
# for the shared uninstaller).
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin upgrade

src=$E2E_WORK/src
cp "$QUILL_RECORDER" "$src/notepad.exe"
printf 'extra\r\n' >"$src/zz.txt"
# release VERSION [NAME [MORE KEYS [SUFFIX]]]: the setup of that version, with the
# version in its readme; 1.1 and later ship new.txt too, 1.4 zz.txt last.
release() {
    local version=$1 name=${2:-Fabrikam Notepad} more=${3:-}
    local files='notepad.exe = .
readme.txt = .'
    printf 'Fabrikam Notepad %s\r\n' "$version" >"$src/readme.txt"
    printf 'new in %s\r\n' "$version" >"$src/new.txt"
    [ "$version" != 1.0 ] && files+=$'\nnew.txt = .'
    [ "$version" = 1.4 ] && files+=$'\nzz.txt = .'
    cat >"$src/note.qsp" <<EOF
[program]
name = $name
id = com.fabrikam.notepad
version = $version
main = notepad.exe
folder = Fabrikam Notepad
startmenu = Fabrikam
publisher = Fabrikam
$more

[files]
$files
EOF
    pack "$src/note.qsp" "$E2E_WORK/note-$version${4:-}.exe"
}
release 1.0
release 1.1
release 1.2
release 1.3 'Fabrikam Notes'
release 1.4 'Fabrikam Notes'
release 1.0 'Fabrikam Notepad' 'downgrade = allow' -allow
mkdir -p "$(upath 'C:\Apps')"
begin=$(machine_state)
desktop=$(common_desktop_folder)
group="$(programs_folder)\\Fabrikam"

# entries: the Apps & Features entries that record the product's id.
entries() {
    local key
    reg query "$UNINSTALL" | sed -n 's/^HKEY.*\\[Uu]ninstall\\//p' | while IFS= read -r key; do
        [ "$(reg_value "$UNINSTALL\\$key" ProductId)" = com.fabrikam.notepad ] && echo "$key"
    done
}
# version_files FOLDER: the files of the installation and their contents.
version_files() { (cd "$(upath "$1")" && LC_ALL=C grep -H . -- *.txt | tr -d '\r'; ls); }

# ------------------------------------------------------------------ 1.0, then 1.1 over it
custom='C:\Apps\FabCustom'
run_win "$E2E_WORK/note-1.0.exe" /S "/D=$custom"
expect_eq "1.0: exit code" 0 "$RUN_STATUS"

start_app "$E2E_WORK/note-1.1.exe"
drive wait-window QuillsetWizard 90
shot 01-update-welcome
expect_eq "1.1: the welcome page" \
    "Fabrikam Notepad 1.0 is installed on this computer. Quillset will update it to 1.1." "$(drive text welcomelabel)"
drive click next :: wait-page destinationpage
expect_eq "1.1: the recorded folder is proposed" "$custom" "$(drive text installpath)"
drive click next :: wait-page finishpage 120
drive click launch :: click finish
wait_app 30
expect_eq "1.1: exit code" 0 "$APP_STATUS"
expect_eq "1.1: the files" $'new.txt:new in 1.1\nreadme.txt:Fabrikam Notepad 1.1\nnew.txt\nnotepad.exe\nreadme.txt' \
    "$(version_files "$custom")"
expect_gone 'C:\Program Files\Fabrikam Notepad'
expect_eq "1.1: one entry" "Fabrikam Notepad" "$(entries)"
expect_eq "1.1: its version" 1.1 "$(reg_value "$UNINSTALL\\Fabrikam Notepad" DisplayVersion)"
at11=$(machine_state)
expect_eq "1.1: what the installation made" "+ ./Apps/FabCustom
+ ./Apps/FabCustom/new.txt
+ ./Apps/FabCustom/notepad.exe
+ ./Apps/FabCustom/readme.txt
+ ./ProgramData/Microsoft/Windows/Start Menu/Programs/Fabrikam
+ ./ProgramData/Microsoft/Windows/Start Menu/Programs/Fabrikam/Fabrikam Notepad.lnk
+ ./ProgramData/Microsoft/Windows/Start Menu/Programs/Fabrikam/Uninstall Fabrikam Notepad.lnk
+ ./users/Public/Desktop/Fabrikam Notepad.lnk
+ C:\\windows\\quillui.exe" "$(state_changes "$begin" "$at11" | grep -v '^. \(HKEY\|    \)')"

# ------------------------------------------------------------------ downgrades
log='C:\quill-downgrade.log'
run_win "$E2E_WORK/note-1.0.exe" /S "/LOG=$log"
expect_eq "1.0 over 1.1: exit code" 2 "$RUN_STATUS"
expect_has "1.0 over 1.1: the log names both versions" \
    "failure: Fabrikam Notepad 1.1 is installed on this computer, a newer version than 1.0. Quillset will not replace it with the older one. Nothing was installed or changed." \
    "$(tr -d '\r' <"$(upath "$log")")"
rm -f "$(upath "$log")"
expect_eq "1.0 over 1.1: nothing changed" "" "$(state_changes "$at11" "$(machine_state)")"
run_win "$E2E_WORK/note-1.0-allow.exe" /S
expect_eq "1.0 allowing a downgrade: exit code" 0 "$RUN_STATUS"
expect_eq "1.0 allowing a downgrade: its version" 1.0 "$(reg_value "$UNINSTALL\\Fabrikam Notepad" DisplayVersion)"
expect_eq "1.0 allowing a downgrade: in the recorded folder" "Fabrikam Notepad 1.0" \
    "$(tr -d '\r' <"$(upath "$custom\\readme.txt")")"
run_win "$E2E_WORK/note-1.1.exe" /S
expect_eq "1.1 again: exit code" 0 "$RUN_STATUS"
expect_eq "1.1 again: as before" "" "$(state_changes "$at11" "$(machine_state)")"

# ------------------------------------------------------------------ a move
moved='C:\Apps\Moved'
log='C:\quill-move.log'
run_win "$E2E_WORK/note-1.2.exe" /S "/LOG=$log" "/D=$moved"
expect_eq "1.2 elsewhere: exit code" 0 "$RUN_STATUS"
expect_has "1.2 elsewhere: the log" "removed: $custom" "$(tr -d '\r' <"$(upath "$log")")"
rm -f "$(upath "$log")"
expect_eq "1.2 elsewhere: the files" $'new.txt:new in 1.2\nreadme.txt:Fabrikam Notepad 1.2\nnew.txt\nnotepad.exe\nreadme.txt' \
    "$(version_files "$moved")"
expect_eq "1.2 elsewhere: one entry" "Fabrikam Notepad" "$(entries)"
expect_eq "1.2 elsewhere: the folder moved, nothing else" "- ./Apps/FabCustom
- ./Apps/FabCustom/new.txt
- ./Apps/FabCustom/notepad.exe
- ./Apps/FabCustom/readme.txt
+ ./Apps/Moved
+ ./Apps/Moved/new.txt
+ ./Apps/Moved/notepad.exe
+ ./Apps/Moved/readme.txt" "$(state_changes "$at11" "$(machine_state)" | grep -v '^. \(HKEY\|    \)')"
expect_eq "1.2 elsewhere: App Paths" "$moved" "$(reg_value "$APP_PATHS\\notepad.exe" Path)"

# ------------------------------------------------------------------ a new name
run_win "$E2E_WORK/note-1.3.exe" /S
expect_eq "1.3 renamed: exit code" 0 "$RUN_STATUS"
expect_eq "1.3 renamed: one entry, of the new name" "Fabrikam Notes" "$(entries)"
expect_no_key "$UNINSTALL\\Fabrikam Notepad"
expect_gone "$desktop\\Fabrikam Notepad.lnk"
expect_exists "$desktop\\Fabrikam Notes.lnk"
expect_eq "1.3 renamed: in the recorded folder" "Fabrikam Notepad 1.3" "$(tr -d '\r' <"$(upath "$moved\\readme.txt")")"

# ------------------------------------------------------------------ a failed update
mkdir -p "$(upath "$moved\\zz.txt")"
: >"$(upath "$moved\\zz.txt\\inside.txt")"
sums() { (cd "$(upath "$moved")" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum); }
at13=$(machine_state)
sums13=$(sums)
values13=$(reg query "$APP_PATHS\\notepad.exe"; reg query "$UNINSTALL\\Fabrikam Notes")
run_win "$E2E_WORK/note-1.4.exe" /S
expect_eq "1.4 failing: exit code" 2 "$RUN_STATUS"
expect_eq "1.4 failing: nothing changed" "" "$(state_changes "$at13" "$(machine_state)")"
expect_eq "1.4 failing: every file as it was" "$sums13" "$(sums)"
expect_eq "1.4 failing: every value as it was" "$values13" \
    "$(reg query "$APP_PATHS\\notepad.exe"; reg query "$UNINSTALL\\Fabrikam Notes")"
rm -rf "$(upath "$moved\\zz.txt")"
run_win "$(upath "$moved\\notepad.exe")" still-working
expect_has "1.3 still runs" still-working "$(launches)"
rm -f "$(upath "$LAUNCH_LOG")"

# ------------------------------------------------------------------ the end
eval "command=($(reg_value "$UNINSTALL\\Fabrikam Notes" QuietUninstallString))"
command[0]='C:\windows\quillui.exe'  # the shell's eval took its backslashes
run_win "${command[@]}"
expect_eq "uninstall: exit code" 0 "$RUN_STATUS"
# The machine-wide uninstaller is shared by every installation and stays.
expect_eq "uninstall: the machine as it began" '+ C:\windows\quillui.exe' "$(state_changes "$begin" "$(machine_state)")"
