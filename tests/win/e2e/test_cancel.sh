#!/usr/bin/env bash
# Cancelling: on the destination page (Yes closes with nothing installed), and
# during the installation, where No lets it go on and Yes ends the program once
# the file being written is complete, without registering anything, and takes
# back every file and folder the run made. Both exit with code 1.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin cancel

# ------------------------------------------------------------------ package
# Incompressible files, stored, large enough that the installation is still
# busy while the cancel questions are answered.
src=$E2E_WORK/src
printf 'first\r\n' >"$src/first.txt"
printf 'last\r\n' >"$src/last.txt"
head -c 20000000 /dev/urandom >"$src/big01.bin"
big_files=(big01.bin big02.bin big03.bin big04.bin big05.bin big06.bin big07.bin big08.bin big09.bin big10.bin)
for f in "${big_files[@]:1}"; do cp "$src/big01.bin" "$src/$f"; done
{
    printf '[program]\nname = Quill Big\nmain = first.txt\nfolder = Nordwick\\Quill Big\n'
    printf 'startmenu = Nordwick\\Quill Big\n[files]\nfirst.txt = .\n'
    for f in "${big_files[@]}"; do printf '%s = .\n' "$f"; done
    printf 'last.txt = .\n'
} >"$src/big.qsp"
setup=$E2E_WORK/setup.exe
pack "$src/big.qsp" "$setup" --store
dest='C:\Program Files\Nordwick\Quill Big'

expect_nothing_registered() {
    expect_no_key "$APP_PATHS\\first.txt"
    expect_no_key "$UNINSTALL\\Quill Big"
    expect_gone 'C:\windows\quillui.exe'
    expect_gone "$(programs_folder)\\Nordwick"
    expect_gone "$(common_desktop_folder)\\Quill Big.lnk"
}

# ------------------------------------------------------------------ on the destination page
start_app "$setup"
drive wait-window QuillsetWizard 90 :: click next :: wait-page destinationpage :: click cancel
expect_eq "cancel question" "Are you sure you want to cancel this installation?" "$(drive wait-box Warning)"
drive box-click Warning 6
wait_app 30
expect_eq "cancel exit code" 1 "$APP_STATUS"
expect_gone 'C:\Program Files\Nordwick'
expect_nothing_registered

# ------------------------------------------------------------------ during the installation
# The engine pauses while a cancel question is open, so it runs only between
# the steps below; those are kept short by doing each in one quilldrive call.
cancel_log='C:\quill-cancel.log'
start_app "$setup" "/LOG=$cancel_log"
drive wait-window QuillsetWizard 90 :: click next :: wait-page destinationpage
expect_eq "cancel question while installing" "Are you sure you want to cancel this installation?" \
    "$(drive click next :: wait-page installingpage :: wait-progress 1 60 :: click cancel :: wait-box Warning)"
shot 01-installing-cancel-question
expect_states "installing" "back=visible disabled unchecked" "next=visible disabled unchecked" \
    "finish=hidden enabled unchecked" "cancel=visible enabled unchecked"
asked_at=$(drive progress)
drive box-click Warning 7 :: wait-progress $((asked_at + 1)) 60
shot 02-installing
expect_eq "installing label" "Installing Quill Big..." "$(drive click cancel :: wait-box Warning :: text installinglabel | tail -n 1)"
drive box-click Warning 6
wait_app 60
expect_eq "cancel while installing: exit code" 1 "$APP_STATUS"

# The installation stopped before its end (the log names each file once it
# is complete), and all it wrote was taken back: nothing is left and
# nothing was registered.
log=$(tr -d '\r' <"$(upath "$cancel_log")")
written=$(printf '%s\n' "$log" | grep -cF "file written: $dest\\")
[ "$written" -ge 1 ] || fail "the log names no file written before the cancel"
[ "$written" -lt $((${#big_files[@]} + 2)) ] || fail "the installation ran to its end despite the cancel"
expect_has "the first file was taken back" "removed: $dest\\first.txt" "$log"
expect_eq "log: outcome last" "outcome: 1 (cancelled by the user)" "$(printf '%s\n' "$log" | tail -n 1)"
echo "cancelled after $written of $((${#big_files[@]} + 2)) files"
expect_gone "$dest"
expect_gone 'C:\Program Files\Nordwick'
expect_nothing_registered
