#!/usr/bin/env bash
# The wizard, its folder chooser and the uninstaller at 96, 144 and 192 DPI
# (Wine's LogPixels): a screenshot of every page at each DPI, and on every
# page each control inside its page and each caption whole, measured in the
# dialogs' font at the window's DPI.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin dpi

src=$E2E_WORK/src
cp "$QUILL_RECORDER" "$src/note.exe"
printf 'Quill Note read me.\r\n' >"$src/readme.txt"
# Enough data that the installing page stays up for its screenshot.
head -c 6000000 /dev/urandom >"$src/data.bin"
printf 'Terms of the Quill Note licence.\r\n' >"$src/licence.txt"
cat >"$src/note.qsp" <<'EOP'
[program]
name = Quill Note
version = 2.1
main = note.exe
licence = licence.txt

[files]
note.exe = .
readme.txt = .
data.bin = .
EOP
setup=$E2E_WORK/setup.exe
pack "$src/note.qsp" "$setup" --store

# fit_page NAME [chooser]: the screenshot and the fit of the page shown now.
# At 96 DPI the design geometry holds, whose `launch` and `readme` boxes
# reach 8 pixels past the finish page's right edge (their captions fit).
# The fit goes first: its round trip lets the page finish painting.
fit_page() {
    local out misfits
    out=$(try_drive fit ${2:+"$2"})
    shot "$dpi-$1"
    misfits=$(grep '^misfit' <<<"$out")
    [ "$dpi" = 96 ] && misfits=$(grep -Ev '^misfit: (launch|readme) \(190,[0-9]+ 312x18\) leaves its parent \(0,0 494x314\)$' <<<"$misfits")
    if [ -n "$misfits" ] || ! grep -Eq '^(fit|misfit): ' <<<"$out"; then
        fail "$dpi DPI, $1: $out"
    elif [ "$dpi" != 96 ] && ! grep -q '^fit: ' <<<"$out"; then
        fail "$dpi DPI, $1: $out"
    fi
    echo "$dpi DPI, $1: $out"
}

for dpi in 96 144 192; do
    reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi"
    start_app "$setup"
    drive wait-window QuillsetWizard 90
    fit_page 1-welcome
    drive click next :: wait-page licensepage
    fit_page 2-licence
    drive click agree :: click next :: wait-page destinationpage
    fit_page 3-destination
    drive click change :: wait-window QuillsetFolderChooser 30
    fit_page 4-chooser chooser
    drive click dir-cancel :: wait-gone QuillsetFolderChooser 30
    drive click next
    if try_drive wait-page installingpage 10 >/dev/null; then fit_page 5-installing; fi
    drive wait-page finishpage 120
    fit_page 6-finish
    drive click launch :: click finish
    wait_app 30

    start_app 'C:\windows\quillui.exe' -ui note.exe
    drive wait-window QuillsetWizard 90
    fit_page 7-uninstall-welcome
    drive click next :: wait-page uninstallfinishpage 60
    fit_page 8-uninstall-finish
    drive click finish
    wait_app 30
done
