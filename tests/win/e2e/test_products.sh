#!/usr/bin/env bash
# Two products whose main programs share one name are kept apart. Fabrikam
# Notepad is installed; Contoso Editor, with its own product id but the same
# main program name, is refused before any page, silently (exit 2) and in a
# box that names the installed product; so is a product of another id under
# Fabrikam's display name, and an installation recorded before ids existed
# under another name. An uninstall command that names another product's id
# removes nothing (exit 5). Each refusal leaves the machine exactly as it
# was; once Fabrikam is removed, Contoso installs and uninstalls, and the
# machine ends as it began (but for the shared uninstaller).
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin products

src=$E2E_WORK/src
cp "$QUILL_RECORDER" "$src/notepad.exe"
cp "$QUILL_RECORDER" "$src/twin.exe"
printf 'Fabrikam\r\n' >"$src/fab.txt"
printf 'Contoso\r\n' >"$src/contoso.txt"
# product FILE NAME ID MAIN DATA: a project of one program and one text.
product() {
    cat >"$src/$1.qsp" <<EOF
[program]
name = $2
id = $3
version = 1.0
main = $4
publisher = Tests

[files]
$4 = .
$5 = .
EOF
    pack "$src/$1.qsp" "$E2E_WORK/$1-setup.exe"
}
product fab 'Fabrikam Notepad' com.fabrikam.notepad notepad.exe fab.txt
product con 'Contoso Editor' com.contoso.editor notepad.exe contoso.txt
product twin 'Fabrikam Notepad' com.contoso.notepad twin.exe contoso.txt

begin=$(machine_state)
run_win "$E2E_WORK/fab-setup.exe" /S
expect_eq "Fabrikam: exit code" 0 "$RUN_STATUS"
installed=$(machine_state)
fab='C:\Program Files\Fabrikam Notepad'
expect_eq "Fabrikam: App Paths records its id" com.fabrikam.notepad "$(reg_value "$APP_PATHS\\notepad.exe" ProductId)"
expect_eq "Fabrikam: its entry removes only its own product" \
    'C:\windows\quillui.exe -ui notepad.exe /ID=com.fabrikam.notepad' \
    "$(reg_value "$UNINSTALL\\Fabrikam Notepad" UninstallString)"

# refused WHAT SETUP TEXT: the installer ends with exit code 2 before any
# page, silently with TEXT in its log and otherwise with TEXT in a box, and
# the machine is as it was.
refused() {
    local what=$1 setup=$2 want=$3 log='C:\quill-refused.log'
    run_win "$setup" /S "/LOG=$log"
    expect_eq "$what, silent: exit code" 2 "$RUN_STATUS"
    expect_has "$what, silent: the log" "failure: $want" "$(tr -d '\r' <"$(upath "$log")")"
    rm -f "$(upath "$log")"
    start_app "$setup"
    expect_eq "$what: the box" "$want" "$(drive wait-box Error 30)"
    try_drive wait-window QuillsetWizard 0 && fail "$what: the wizard shows"
    drive box-click Error 1
    wait_app 30
    expect_eq "$what: exit code" 2 "$APP_STATUS"
    expect_eq "$what: nothing changed" "" "$(state_changes "$installed" "$(machine_state)")"
}
refused "Contoso over Fabrikam" "$E2E_WORK/con-setup.exe" \
    "Fabrikam Notepad 1.0 is installed on this computer with the same program name. Contoso Editor cannot be installed beside it. Nothing was installed or changed."
shot 01-refused
refused "another id under Fabrikam's name" "$E2E_WORK/twin-setup.exe" \
    "Another program named Fabrikam Notepad is installed on this computer. Fabrikam Notepad cannot be installed beside it. Nothing was installed or changed."

# The uninstall command of another product's entry finds nothing of its own.
run_win 'C:\windows\quillui.exe' -ui notepad.exe /ID=com.contoso.editor /S
expect_eq "uninstall with another id: exit code" 5 "$RUN_STATUS"
expect_eq "uninstall with another id: nothing changed" "" "$(state_changes "$installed" "$(machine_state)")"

# An installation made before ids existed counts as another product when
# its name is another.
"$WINE" reg delete "$APP_PATHS\\notepad.exe" /v ProductId /f >/dev/null 2>&1 || die "reg delete ProductId"
run_win "$E2E_WORK/con-setup.exe" /S
expect_eq "Contoso over a record without id: exit code" 2 "$RUN_STATUS"
reg_set "$APP_PATHS\\notepad.exe" ProductId com.fabrikam.notepad
expect_eq "the record is as it was" "" "$(state_changes "$installed" "$(machine_state)")"

# Fabrikam goes by its own command; then Contoso has the name to itself.
eval "command=($(reg_value "$UNINSTALL\\Fabrikam Notepad" QuietUninstallString))"
command[0]='C:\windows\quillui.exe'  # the shell's eval took its backslashes
run_win "${command[@]}"
expect_eq "Fabrikam uninstall: exit code" 0 "$RUN_STATUS"
# The machine-wide uninstaller is shared by every installation and stays.
expect_eq "Fabrikam uninstall: the machine as it began" '+ C:\windows\quillui.exe' \
    "$(state_changes "$begin" "$(machine_state)")"
run_win "$E2E_WORK/con-setup.exe" /S
expect_eq "Contoso: exit code" 0 "$RUN_STATUS"
expect_eq "Contoso: App Paths records its id" com.contoso.editor "$(reg_value "$APP_PATHS\\notepad.exe" ProductId)"
expect_exists 'C:\Program Files\Contoso Editor\contoso.txt'
expect_gone "$fab"
eval "command=($(reg_value "$UNINSTALL\\Contoso Editor" QuietUninstallString))"
command[0]='C:\windows\quillui.exe'
run_win "${command[@]}"
expect_eq "Contoso uninstall: exit code" 0 "$RUN_STATUS"
expect_eq "at the end: the machine as it began" '+ C:\windows\quillui.exe' "$(state_changes "$begin" "$(machine_state)")"
