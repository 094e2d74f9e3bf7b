#!/usr/bin/env bash
# Start-up failures (no package attached, no uninstall information), where only
# an error box shows and the program ends, and an installation whose engine
# fails.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin failures

bare=$E2E_WORK/bare.exe
cp "$QUILL_STUB" "$bare"
cp "$QUILL_STUB" "$(upath 'C:\windows\quillui.exe')"

# ------------------------------------------------------------------ start-up
# shot name | program | arguments | the error box's text | exit code
cases=(
    "no-install-files|$bare||No install files attached!|3"
    "|$bare|-UI unknown.exe|No install files attached!|3"
    "no-uninstall-information|C:\\windows\\quillui.exe|-ui unknown.exe|Could not find uninstall information for this program.|5"
    "|C:\\windows\\quillui.exe|-ui|Could not find uninstall information for this program.|5"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name program args text code <<<"$c"
    # shellcheck disable=SC2086 # the arguments are separate words
    start_app "$program" $args
    expect_eq "$program $args" "$text" "$(drive wait-box Error 30)"
    [ -n "$name" ] && shot "01-$name"
    try_drive wait-window QuillsetWizard 0 && fail "$program $args: the wizard shows with the error box"
    drive box-click Error 1
    wait_app 30
    expect_eq "$program $args: exit code" "$code" "$APP_STATUS"
done

# ------------------------------------------------------------------ engine failure
src=$E2E_WORK/src
printf 'data\r\n' >"$src/a.txt"
printf '[program]\nname = Quill Fail\nmain = a.txt\n[files]\na.txt = .\n' >"$src/fail.qsp"
pack "$src/fail.qsp" "$E2E_WORK/setup.exe"
[ -e "$WINEPREFIX/dosdevices/q:" ] && die "drive Q: exists in the prefix"
start_app "$E2E_WORK/setup.exe"
drive wait-window QuillsetWizard 90 :: click next :: wait-page destinationpage
drive settext installpath 'Q:\Nowhere\Quill Fail' :: click next
# The fixed first sentence, then the folder and the system's reason.
box=$(drive wait-box Error 60)
expect_has "engine failure" "An error occurred during the installation process. Could not create the folder Q:\Nowhere\Quill Fail: " "$box"
expect_eq "engine failure: one sentence after the first" "." "${box: -1}"
shot 02-install-failed
drive box-click Error 1
wait_app 30
expect_eq "engine failure: exit code" 2 "$APP_STATUS"
expect_no_key "$APP_PATHS\\a.txt"
expect_no_key "$UNINSTALL\\Quill Fail"
