#!/usr/bin/env bash
# A per-user installation ("scope = user", the stub that runs without
# elevation): the destination is proposed below the user's local programs
# folder, the registration goes to HKEY_CURRENT_USER, the shortcuts to the
# user's own Start menu, the uninstaller into the program folder, and nothing
# machine-wide is touched. Its uninstaller hands over to a copy of itself in
# the temporary folder, returns the copy's exit code once the removal is
# done, and leaves nothing behind, itself included.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin user-scope
# The per-user twin of the machine stub: quillstub-user.exe, quillstub-user-x64.exe.
stub_name=$(basename "$QUILL_STUB")
USER_STUB=$(dirname "$QUILL_STUB")/${stub_name/quillstub/quillstub-user}
[ -f "$USER_STUB" ] || die "missing $USER_STUB"

# ------------------------------------------------------------------ package
src=$E2E_WORK/src
mkdir -p "$src/sub"
cp "$QUILL_RECORDER" "$src/note.exe"
printf 'Quill Note read me.\r\n' >"$src/readme.txt"
head -c 70000 /dev/urandom >"$src/sub/data.bin"
cat >"$src/note.qsp" <<'EOP'
[program]
name = Quill Note
version = 3.0
publisher = Nordwick
main = note.exe
folder = Nordwick\Quill Note
startmenu = Nordwick\Quill Note
appdata = Nordwick\Quill Note
scope = user

[shortcuts]
Read me = readme.txt

[files]
note.exe = .
readme.txt = .
sub/data.bin = sub
EOP
setup=$E2E_WORK/setup.exe

# quillpack takes the stub of the project's scope and refuses the other one.
"$QUILLPACK" build "$src/note.qsp" -o "$setup" --stub "$QUILL_STUB" 2>"$E2E_WORK/refused.txt"
expect_eq "a machine stub for a per-user project is refused" 2 "$?"
expect_has "the refusal names the scopes" "built for machine scope" "$(cat "$E2E_WORK/refused.txt")"
[ ! -e "$setup" ] || fail "a refused build left $setup"
sed 's/^scope = user$/scope = machine/' "$src/note.qsp" >"$src/machine.qsp"
"$QUILLPACK" build "$src/machine.qsp" -o "$E2E_WORK/machine.exe" --stub "$USER_STUB" 2>/dev/null
expect_eq "a user stub for a machine project is refused" 2 "$?"
"$QUILLPACK" build "$src/note.qsp" -o "$setup" --stub "$USER_STUB" || die "quillpack build (user scope)"
expect_has "info shows the scope" "scope               user" "$("$QUILLPACK" info "$setup")"

# ------------------------------------------------------------------ places
SHELL_FOLDERS='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
local_appdata=$(reg_value "$SHELL_FOLDERS" 'Local AppData')
user_programs=$(reg_value "$SHELL_FOLDERS" Programs)
desktop=$(desktop_folder)
appdata=$(appdata_folder)
[ -n "$local_appdata" ] && [ -n "$user_programs" ] || die "no per-user folders in the prefix"
prog="$local_appdata\\Programs\\Nordwick\\Quill Note"
group="$user_programs\\Nordwick\\Quill Note"
USER_APP_PATHS='HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths'
USER_UNINSTALL='HKCU\software\microsoft\windows\currentversion\uninstall'
# The outermost folder the installation creates above the program folder.
created="$local_appdata\\Programs"
[ -d "$(upath "$created")" ] && created="$created\\Nordwick"
machine_before=$(cd "$WINEPREFIX/drive_c" && find windows/quillui.exe 'Program Files' ProgramData 2>/dev/null | LC_ALL=C sort)

# ------------------------------------------------------------------ install
start_app "$setup"
drive wait-window QuillsetWizard 90
expect_eq "proposed destination" "$prog" "$(drive text installpath)"
drive click next :: wait-page destinationpage
shot 01-destination
drive click next :: wait-page finishpage 120
drive click launch
drive click finish
wait_app 30

expect_exists "$prog\\note.exe"
expect_exists "$prog\\sub\\data.bin"
expect_exists "$prog\\quillui.exe"
expect_eq "uninstaller = executable part" "$(archive_offset "$setup")" "$(stat -c %s "$(upath "$prog\\quillui.exe")")"
# Registration and the Apps & Features values, all below HKEY_CURRENT_USER.
expect_eq "App Paths values" "(Default)=$prog\\note.exe
AppData=Nordwick\\Quill Note
CreatedFolder=$created
Desktop=$desktop\\Quill Note.lnk
Displayname=Quill Note
Manifest=$local_appdata\\Quillset\\note.exe.manifest
Path=$prog
ProductId=nordwick.quill-note
Startpath=\\Nordwick\\Quill Note" "$(reg_values "$USER_APP_PATHS\\note.exe" | LC_ALL=C sort)"
expect_eq "Uninstall values" "DisplayIcon=$prog\\note.exe
DisplayName=Quill Note
DisplayVersion=3.0
InstallLocation=$prog
ProductId=nordwick.quill-note
Publisher=Nordwick
QuietUninstallString=\"$prog\\quillui.exe\" -ui note.exe /ID=nordwick.quill-note /S
UninstallString=\"$prog\\quillui.exe\" -ui note.exe /ID=nordwick.quill-note" "$(reg_values "$USER_UNINSTALL\\Quill Note" | LC_ALL=C sort)"
for v in EstimatedSize NoModify NoRepair; do
    [ -n "$(reg_dword "$USER_UNINSTALL\\Quill Note" $v)" ] || fail "no $v below HKEY_CURRENT_USER"
done
lnk_has "$group\\Quill Note.lnk" "$prog\\note.exe"
lnk_has "$group\\Read me.lnk" "$prog\\readme.txt"
lnk_has "$group\\Uninstall Quill Note.lnk" "$prog\\quillui.exe"
lnk_has "$group\\Uninstall Quill Note.lnk" "-ui note.exe"
lnk_has "$desktop\\Quill Note.lnk" "$prog\\note.exe"

# Nothing machine-wide.
expect_no_key "$APP_PATHS\\note.exe"
expect_no_key "$UNINSTALL\\Quill Note"
expect_gone 'C:\windows\quillui.exe'
expect_gone "$(programs_folder)\\Nordwick"
expect_eq "machine-wide folders untouched" "$machine_before" \
    "$(cd "$WINEPREFIX/drive_c" && find windows/quillui.exe 'Program Files' ProgramData 2>/dev/null | LC_ALL=C sort)"

# ------------------------------------------------------------------ uninstall
mkdir -p "$(upath "$appdata\\Nordwick\\Quill Note")"
: >"$(upath "$appdata\\Nordwick\\Quill Note\\settings.ini")"
: >"$(upath "$prog\\user-added.txt")"
# As Apps & Features would: the recorded command, from the program folder.
start_app "$(upath "$prog\\quillui.exe")" -ui note.exe
drive wait-window QuillsetWizard 90
copies=$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui-*.exe' ! -iname '*-was.exe')
expect_eq "one temporary copy runs the uninstall" 1 "$(printf '%s' "$copies" | grep -c .)"
moved=$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui-*-was.exe')
expect_eq "the original's file waits beside it, out of the program folder" 1 "$(printf '%s' "$moved" | grep -c .)"
expect_gone "$prog\\quillui.exe"
expect_eq "the wizard caption" "Quill Note Uninstaller - Quillset" "$(drive text wizard)"
shot 02-uninstall-welcome
drive click next :: wait-page uninstallfinishpage 60
shot 03-uninstall-finish
drive click finish :: wait-gone QuillsetWizard 30
wait_app 30
# The copy goes when it ends.
for ((i = 0; i < 100; i++)); do
    [ -z "$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui*.exe')" ] && break
    sleep 0.1
done
expect_eq "no uninstaller left anywhere" "" "$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui*.exe')"
expect_gone "$prog"
expect_gone "$local_appdata\\Programs\\Nordwick"
expect_gone "$group"
expect_gone "$user_programs\\Nordwick"
expect_gone "$desktop\\Quill Note.lnk"
expect_gone "$appdata\\Nordwick\\Quill Note"
expect_no_key "$USER_APP_PATHS\\note.exe"
expect_no_key "$USER_UNINSTALL\\Quill Note"
expect_exists "$local_appdata\\Programs"
# The manifest and its folder go with the record.
expect_gone "$local_appdata\\Quillset"

# ------------------------------------------------------------------ silent
# Installed and removed again without a window, the removal through the
# recorded quiet command with a log: the copy in the temporary folder gets
# every argument and writes the log, and again nothing is left behind.
run_win "$setup" /S
expect_eq "silent per-user install exit code" 0 "$RUN_STATUS"
expect_exists "$prog\\quillui.exe"
expect_no_key "$UNINSTALL\\Quill Note"
eval "command=($(reg_value "$USER_UNINSTALL\\Quill Note" QuietUninstallString))"
expect_eq "quiet command" "$prog\\quillui.exe|-ui|note.exe|/ID=nordwick.quill-note|/S" "$(IFS='|'; echo "${command[*]}")"
# A refused removal first: a tampered group value makes the copy refuse with
# exit 2, the original waits and ends with that code, and its uninstaller is
# back in the program folder for the next try.
good_startpath=$(reg_value "$USER_APP_PATHS\\note.exe" Startpath)
reg_set "$USER_APP_PATHS\\note.exe" Startpath '\..\..\..\..'
run_win "$(upath "${command[0]}")" "${command[@]:1}"
expect_eq "a refused hand-over's exit code comes through" 2 "$RUN_STATUS"
for ((i = 0; i < 100; i++)); do
    [ -z "$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui-*.exe')" ] && break
    sleep 0.1
done
expect_eq "no copy left after the refusal" "" "$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui-*.exe')"
expect_exists "$prog\\quillui.exe"
expect_exists "$prog\\note.exe"
expect_key "$USER_UNINSTALL\\Quill Note"
reg_set "$USER_APP_PATHS\\note.exe" Startpath "$good_startpath"

ulog='C:\quill-user-uninstall.log'
run_win "$(upath "${command[0]}")" "${command[@]:1}" "/LOG=$ulog"
expect_eq "the hand-over's exit code" 0 "$RUN_STATUS"
# Everything the installation made is gone when the command returns.
expect_gone "$prog"
expect_gone "$local_appdata\\Programs\\Nordwick"
expect_gone "$group"
expect_no_key "$USER_APP_PATHS\\note.exe"
expect_no_key "$USER_UNINSTALL\\Quill Note"
expect_has "the log is complete when the command returns" "outcome: 0" "$(tr -d '\r' <"$(upath "$ulog")")"
# The copy, and the original's file it moved aside, go right after.
for ((i = 0; i < 300; i++)); do
    [ -z "$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui*.exe')" ] && break
    sleep 0.1
done
try_drive wait-window QuillsetWizard 0 && fail "a window showed in silent mode"
expect_eq "no uninstaller left after the silent removal" "" "$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui*.exe')"
ulog_text=$(tr -d '\r' <"$(upath "$ulog")")
expect_has "the copy's log" 'removed: HKCU\software\microsoft\windows\currentversion\uninstall\Quill Note' "$ulog_text"
expect_has "the copy's outcome" "outcome: 0" "$ulog_text"
