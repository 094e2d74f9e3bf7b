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
# shot name | program | arguments | the error box's text
cases=(
    "no-install-files|$bare||No install files attached!"
    "|$bare|-UI unknown.exe|No install files attached!"
    "no-uninstall-information|C:\\windows\\quillui.exe|-ui unknown.exe|Could not find uninstall information for this program."
    "|C:\\windows\\quillui.exe|-ui|Could not find uninstall information for this program."
)
for c in "${cases[@]}"; do
    IFS='|' read -r name program args text <<<"$c"
    # shellcheck disable=SC2086 # the arguments are separate words
    start_app "$program" $args
    expect_eq "$program $args" "$text" "$(drive wait-box Error 30)"
    [ -n "$name" ] && shot "01-$name"
    try_drive wait-window QuillsetWizard 0 && fail "$program $args: the wizard shows with the error box"
    drive box-click Error 1
    wait_app 30
done

# ------------------------------------------------------------------ engine failure
src=$E2E_WORK/src
printf 'data\r\n' >"$src/a.txt"
printf '[program]\nname = Quill Fail\nmain = a.txt\n[files]\na.txt = .\n' >"$src/fail.qsp"
pack "$src/fail.qsp" "$E2E_WORK/setup.exe"
[ -e "$WINEPREFIX/dosdevices/q:" ] && die "drive Q: exists in the prefix"
start_app "$E2E_WORK/setup.exe"
drive wait-window QuillsetWizard 30 :: click next :: wait-page destinationpage
drive settext installpath 'Q:\Nowhere\Quill Fail' :: click next
expect_eq "engine failure" "An error occurred during the installation process." "$(drive wait-box Error 60)"
shot 02-install-failed
drive box-click Error 1
wait_app 30
expect_no_key "$APP_PATHS\\a.txt"
expect_no_key "$UNINSTALL\\Quill Fail"
