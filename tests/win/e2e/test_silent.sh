#!/usr/bin/env bash
# Deployment without a person: silent install to a /D= folder with blanks and
# its log, the Apps & Features values, a main program whose name holds a blank
# and lies in a sub-folder, silent uninstall by the recorded command, and the
# exit code of every outcome.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin silent

src=$E2E_WORK/src
mkdir -p "$src/bin" "$src/docs"
cp "$QUILL_RECORDER" "$src/bin/My Notes.exe"
printf 'Read me.\r\n' >"$src/readme.txt"
head -c 70000 /dev/urandom >"$src/docs/data.bin"
cat >"$src/notes.qsp" <<'EOF'
[program]
name = Quill Silent
version = 2.5.1
main = bin\My Notes.exe
folder = Nordwick\Quill Silent
startmenu = Nordwick Tools\Quill Silent
publisher = Nordwick Ltd
url = https://nordwick.example/silent

[files]
bin/My Notes.exe = bin
readme.txt = .
docs/data.bin = docs
EOF
setup=$E2E_WORK/setup.exe
pack "$src/notes.qsp" "$setup"

# ------------------------------------------------------------------ switches
start_app "$setup" '/?'
help=$(drive wait-box Quillset 30)
shot 01-help
expect_has "/? lists /D=" '/D=folder' "$help"
expect_has "/? lists the exit codes" '5	nothing recorded to uninstall' "$help"
drive box-click Quillset 1
wait_app 30
expect_eq "/? exit code" 0 "$APP_STATUS"

run_win "$setup" /S /X
expect_eq "bad switch, silent: exit code" 4 "$RUN_STATUS"
start_app "$setup" /Y
expect_has "bad switch: the box names it" "Unknown switch /Y." "$(drive wait-box Error 30)"
drive box-click Error 1
wait_app 30
expect_eq "bad switch exit code" 4 "$APP_STATUS"
try_drive wait-window QuillsetWizard 0 && fail "the wizard shows after a bad switch"

# ------------------------------------------------------------------ silent install
dest='C:\My Apps\Quill Silent'
log='C:\quill-install.log'
run_win "$setup" /S "/LOG=$log" "/D=$dest"
expect_eq "silent install exit code" 0 "$RUN_STATUS"
try_drive wait-window QuillsetWizard 0 && fail "a window showed in silent mode"
for f in 'bin\My Notes.exe' readme.txt 'docs\data.bin'; do expect_exists "$dest\\$f"; done
cmp -s "$src/docs/data.bin" "$(upath "$dest\\docs\\data.bin")" || fail "docs\\data.bin differs"
expect_gone 'C:\Program Files\Nordwick\Quill Silent'
expect_gone "$LAUNCH_LOG"  # nothing was launched

text=$(tr -d '\r' <"$(upath "$log")")
printf '%s\n' "$text" | sed 's/^/   log: /'
expect_has "log: package" "package: " "$text"
expect_has "log: destination" "destination: $dest" "$text"
expect_has "log: folder" "folder created: C:\\My Apps" "$text"
expect_has "log: sub-folder" "folder created: $dest\\docs" "$text"
expect_has "log: file with size" "file written: $dest\\docs\\data.bin (70000 bytes)" "$text"
expect_has "log: main program" "file written: $dest\\bin\\My Notes.exe (" "$text"
expect_has "log: uninstaller" 'file written: C:\windows\quillui.exe (' "$text"
expect_has "log: registry" "registry: HKLM\\software\\microsoft\\windows\\currentversion\\uninstall\\Quill Silent\\DisplayVersion = 2.5.1" "$text"
expect_has "log: shortcut" "shortcut: $(programs_folder)\\Nordwick Tools\\Quill Silent\\Quill Silent.lnk" "$text"
expect_eq "log: outcome last" "outcome: 0 (success)" "$(printf '%s\n' "$text" | tail -n 1)"

# ------------------------------------------------------------------ registry
# App Paths is named by the program's file name, which is what Windows reads.
app="$APP_PATHS\\My Notes.exe"
expect_key "$app"
expect_no_key "$APP_PATHS\\bin"
expect_eq "App Paths default" "$dest\\bin\\My Notes.exe" "$(reg_value "$app" '(Default)')"
expect_eq "App Paths Path" "$dest" "$(reg_value "$app" Path)"
un="$UNINSTALL\\Quill Silent"
quiet='C:\windows\quillui.exe -ui "bin\My Notes.exe" /ID=nordwick-ltd.quill-silent /S'
expect_eq "DisplayName" "Quill Silent" "$(reg_value "$un" DisplayName)"
expect_eq "UninstallString" 'C:\windows\quillui.exe -ui "bin\My Notes.exe" /ID=nordwick-ltd.quill-silent' \
    "$(reg_value "$un" UninstallString)"
expect_eq "QuietUninstallString" "$quiet" "$(reg_value "$un" QuietUninstallString)"
expect_eq "DisplayVersion" "2.5.1" "$(reg_value "$un" DisplayVersion)"
expect_eq "Publisher" "Nordwick Ltd" "$(reg_value "$un" Publisher)"
expect_eq "InstallLocation" "$dest" "$(reg_value "$un" InstallLocation)"
expect_eq "DisplayIcon" "$dest\\bin\\My Notes.exe" "$(reg_value "$un" DisplayIcon)"
expect_eq "URLInfoAbout" "https://nordwick.example/silent" "$(reg_value "$un" URLInfoAbout)"
bytes=$(($(stat -c %s "$src/bin/My Notes.exe") + $(stat -c %s "$src/readme.txt") + 70000))
expect_eq "EstimatedSize (KiB)" "$(((bytes + 1023) / 1024))" "$(reg_dword "$un" EstimatedSize)"
expect_eq "NoModify" 1 "$(reg_dword "$un" NoModify)"
expect_eq "NoRepair" 1 "$(reg_dword "$un" NoRepair)"
reg query "$un" | sed '/^$/d; s/^/   /'

# ------------------------------------------------------------------ silent uninstall
# The recorded command, split as Windows splits it.
eval "command=($(reg_value "$un" QuietUninstallString))"
command[0]='C:\windows\quillui.exe'
ulog='C:\quill-uninstall.log'
run_win "${command[@]}" "/LOG=$ulog"
expect_eq "silent uninstall exit code" 0 "$RUN_STATUS"
expect_gone "$dest"
expect_gone 'C:\My Apps'  # created by the installation, left empty
expect_gone "$(programs_folder)\\Nordwick Tools"
expect_no_key "$app"
expect_no_key "$un"
expect_has "uninstall log" "removed: $dest" "$(tr -d '\r' <"$(upath "$ulog")")"

run_win 'C:\windows\quillui.exe' -ui 'bin\My Notes.exe' /S
expect_eq "nothing to uninstall: exit code" 5 "$RUN_STATUS"

# A folder above the program folder that existed before, or holds anything,
# stays; the unquoted name of earlier installations still works.
mkdir -p "$(upath 'C:\Kept')"
run_win "$setup" /S '/D=C:\Kept\Quill Silent'
expect_eq "install below an existing folder" 0 "$RUN_STATUS"
run_win 'C:\windows\quillui.exe' -ui bin\\My Notes.exe /S
expect_eq "unquoted name: exit code" 0 "$RUN_STATUS"
expect_gone 'C:\Kept\Quill Silent'
expect_exists 'C:\Kept'

# ------------------------------------------------------------------ failures
run_win "$setup" /S '/LOG=C:\quill-fail.log' '/D=Q:\Nowhere\Quill Silent'
expect_eq "engine failure: exit code" 2 "$RUN_STATUS"
expect_has "engine failure logged" 'failure: Could not create the folder Q:\Nowhere\Quill Silent\bin: ' \
    "$(tr -d '\r' <"$(upath 'C:\quill-fail.log')")"
expect_no_key "$UNINSTALL\\Quill Silent"

# A /D= folder the wizard's destination page would refuse is refused the
# same way: nothing is written, the log says why.
run_win "$setup" /S '/LOG=C:\quill-refused.log' '/D=C:\Program Files'
expect_eq "refused /D= folder: exit code" 2 "$RUN_STATUS"
expect_has "refused /D= folder logged" 'failure: Quillset will not install into "C:\Program Files"' \
    "$(tr -d '\r' <"$(upath 'C:\quill-refused.log')")"
expect_gone 'C:\Program Files\readme.txt'
expect_no_key "$UNINSTALL\\Quill Silent"

offset=$(archive_offset "$setup")
damaged=$E2E_WORK/damaged.exe
cp "$setup" "$damaged"
printf 'X' | dd of="$damaged" bs=1 seek=$((offset + 856)) conv=notrunc status=none  # first block marker
run_win "$damaged" /S '/D=C:\Damaged'
expect_eq "damaged block (integrity record): exit code" 3 "$RUN_STATUS"
expect_gone 'C:\Damaged'
# Resealed, the damage is found only while extracting: still 3, and the run
# is taken back.
python3 "$QUILL_SOURCE_DIR/tests/cli/packtool.py" patch "$setup" "$damaged" marker_flip seal || die "packtool patch"
run_win "$damaged" /S '/LOG=C:\quill-damaged.log' '/D=C:\Damaged'
expect_eq "damaged block (resealed): exit code" 3 "$RUN_STATUS"
expect_has "damaged block logged" 'failure: Could not extract C:\Damaged\' "$(tr -d '\r' <"$(upath 'C:\quill-damaged.log')")"
expect_gone 'C:\Damaged'
cp "$setup" "$damaged"
printf '\000' | dd of="$damaged" bs=1 seek=$(($(stat -c %s "$setup") - 5236)) conv=notrunc status=none
run_win "$damaged" /S
expect_eq "no package: exit code" 3 "$RUN_STATUS"
head -c "$offset" "$setup" >"$damaged"
run_win "$damaged" /S
expect_eq "bare installer: exit code" 3 "$RUN_STATUS"
