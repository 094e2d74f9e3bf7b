#!/usr/bin/env bash
# The keyboard on the wizard: Tab walks the controls in their order, and
# Enter and Esc press no button, whichever has the focus. In the folder
# chooser, Esc still cancels, and a folder made on disk while the chooser is
# open appears in its tree (and one removed vanishes).
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin keyboard

src=$E2E_WORK/src
cp "$QUILL_RECORDER" "$src/note.exe"
cat >"$src/note.qsp" <<'EOP'
[program]
name = Quill Note
main = note.exe

[files]
note.exe = .
EOP
setup=$E2E_WORK/setup.exe
pack "$src/note.qsp" "$setup"

# walk PAGE COUNT: presses Tab COUNT times, and on every button Enter and
# Esc, which must change nothing; prints the focus order.
walk() {
    local page=$1 count=$2 i focus order=
    for ((i = 0; i < count; i++)); do
        drive key tab
        focus=$(drive focus)
        order+="$focus "
        case $focus in
            back | next | finish | cancel | change)
                drive key enter
                expect_eq "Enter on $focus ($page)" "$page" "$(drive page)"
                expect_eq "no box after Enter on $focus ($page)" "" "$(drive boxes)"
                try_drive wait-window QuillsetFolderChooser 0 && fail "Enter on $focus opened the chooser"
                drive key escape
                expect_eq "Esc on $focus ($page)" "$page" "$(drive page)"
                expect_eq "no box after Esc on $focus ($page)" "" "$(drive boxes)"
                expect_eq "the focus stays on $focus" "$focus" "$(drive focus)"
                ;;
        esac
    done
    printf '%s' "${order% }"
}

start_app "$setup"
drive wait-window QuillsetWizard 90
expect_eq "Tab order on welcome" "cancel next cancel next" "$(walk welcomepage 4)"
drive click next :: wait-page destinationpage
expect_eq "Tab order on destination" "cancel installpath change back next cancel installpath" \
    "$(walk destinationpage 7)"
shot 01-destination-keyboard

# The chooser follows the disk: C:\ is shown expanded, on the way to the
# preset Program Files.
drive click change :: wait-window QuillsetFolderChooser 30
expect_lacks "before" "Fresh Folder" "$(drive tree)"
mkdir "$(upath 'C:\Fresh Folder')"
for ((i = 0; i < 50; i++)); do
    case $(drive tree) in *"Fresh Folder"*) break ;; esac
    sleep 0.1
done
expect_has "a folder made while the chooser is open" "Fresh Folder" "$(drive tree)"
shot 02-chooser-new-folder
rmdir "$(upath 'C:\Fresh Folder')"
for ((i = 0; i < 50; i++)); do
    case $(drive tree) in *"Fresh Folder"*) sleep 0.1 ;; *) break ;; esac
done
expect_lacks "a folder removed while the chooser is open" "Fresh Folder" "$(drive tree)"
drive key escape :: wait-gone QuillsetFolderChooser 10
expect_eq "Esc cancels the chooser" destinationpage "$(drive page)"
drive click cancel :: box-click Warning 6
wait_app 30
