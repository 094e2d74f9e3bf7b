#!/usr/bin/env bash
# Installation with a licence, walked page by page: the licence gates Next,
# Back and Next keep the agreement, the folder chooser (OK, a folder without a
# file-system path, Cancel), a destination typed by hand, the finish page and
# launching the program; then everything the installation registers.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin install

# ------------------------------------------------------------------ package
src=$E2E_WORK/src
mkdir -p "$src/docs" "$src/data"
cp "$QUILL_RECORDER" "$src/tool.exe"
printf 'Read me first.\r\n' >"$src/readme.txt"
printf 'The guide.\n' >"$src/docs/guide.txt"
printf '[settings]\nlevel=3\n' >"$src/data/settings.ini"
printf 'Quill Tool licence\nYou may use this program.\n\nEnd of licence.\n' >"$src/licence.txt"
cat >"$src/tool.qsp" <<'EOF'
[program]
name = Quill Tool
version = 2.5
publisher = Nordwick Tools
url = https://example.org/quill
main = tool.exe
folder = Nordwick\Quill Tool
startmenu = Nordwick\Quill Tool
appdata = Nordwick\Quill Tool
licence = licence.txt

[shortcuts]
Read me = readme.txt
Guide = docs\guide.txt

[files]
tool.exe = .
readme.txt = . | readonly
docs/guide.txt = docs | hidden
data/settings.ini = data | readonly hidden
EOF
setup=$E2E_WORK/setup.exe
pack "$src/tool.qsp" "$setup"
mkdir -p "$(upath 'C:\Apps')"
register_text_viewer

start_app "$setup"
drive wait-window QuillsetWizard 90

# ------------------------------------------------------------------ welcome
shot 01-welcome
expect_eq "welcome page" welcomepage "$(drive page)"
expect_eq "caption" "Quill Tool Installer - Quillset" "$(drive text wizard)"
expect_eq "welcome title" "Welcome to the Quill Tool installer!" "$(drive text welcometitle)"
expect_eq "welcome label" "Quillset will install Quill Tool 2.5 on your computer." "$(drive text welcomelabel)"
expect_eq "welcome next hint" "Click 'Next' to continue." "$(drive text clicknext1)"
states_first_page "welcome"

# Cancel answered No leaves page and buttons as they were, on W, L and D.
cancel_no() {
    drive click cancel
    expect_eq "$1: cancel question" "Are you sure you want to cancel this installation?" "$(drive wait-box Warning)"
    [ "$1" = welcome ] && shot 02-cancel-question
    drive box-click Warning 7
    expect_eq "$1: page after No" "$2" "$(drive page)"
}
cancel_no welcome welcomepage
states_first_page "welcome after No"

# ------------------------------------------------------------------ licence
drive click next :: wait-page licensepage
shot 03-licence
expect_eq "licence text" $'Quill Tool licence\r\nYou may use this program.\r\n\r\nEnd of licence.\r' "$(drive text license)"
expect_eq "licence title" "License Agreement" "$(drive text licensetitle)"
expect_states "licence at first" "agree=visible enabled unchecked" "next=visible disabled unchecked" "back=visible enabled unchecked"
try_drive click next && fail "a disabled Next could be clicked"
cancel_no licence licensepage
expect_states "licence after No" "next=visible disabled unchecked" "back=visible enabled unchecked"

drive click agree
expect_states "agreed" "agree=visible enabled checked" "next=visible enabled unchecked"
drive click agree
expect_states "agreement taken back" "agree=visible enabled unchecked" "next=visible disabled unchecked"
drive click back :: wait-page welcomepage
states_first_page "back on welcome without agreement"
drive click next :: wait-page licensepage
expect_states "licence still not agreed" "agree=visible enabled unchecked" "next=visible disabled unchecked"
drive click agree

drive click back :: wait-page welcomepage
states_first_page "back on welcome"
drive click next :: wait-page licensepage
expect_states "licence again" "agree=visible enabled checked" "next=visible enabled unchecked"

# ------------------------------------------------------------------ destination
drive click next :: wait-page destinationpage
shot 04-destination
expect_eq "proposed destination" 'C:\Program Files\Nordwick\Quill Tool' "$(drive text installpath)"
expect_eq "destination label" "Install Quill Tool to:" "$(drive text installpathlabel)"
expect_eq "destination hint" "Click 'Next' to begin installing Quill Tool." "$(drive text clicknext2)"
states_middle_page "destination"
cancel_no destination destinationpage
states_middle_page "destination after No"

drive click back :: wait-page licensepage
expect_states "licence from destination" "agree=visible enabled checked" "next=visible enabled unchecked" "back=visible enabled unchecked"
drive click next :: wait-page destinationpage

# ------------------------------------------------------------------ folder chooser
drive click change :: wait-window QuillsetFolderChooser
shot 05-chooser
expect_has "chooser starts on the proposed root" "* Program Files" "$(drive tree)"
try_drive click next && fail "the wizard took a click while the chooser was open"
drive click dir-cancel :: wait-gone QuillsetFolderChooser
expect_eq "Cancel keeps the destination" 'C:\Program Files\Nordwick\Quill Tool' "$(drive text installpath)"

drive click change :: wait-window QuillsetFolderChooser
drive tree-select 'Desktop|My Computer' :: click dir-ok
expect_eq "a folder without a path is refused" $'You have not specified a valid folder.\nPlease select a folder and click OK.' "$(drive wait-box Error)"
shot 06-chooser-invalid-folder
drive box-click Error 1
expect_eq "the chooser stays open" "visible enabled unchecked" "$(drive state chooser)"
drive tree-select 'Desktop|My Computer|(C:)|Apps' :: click dir-ok :: wait-gone QuillsetFolderChooser
expect_eq "chosen folder + default subfolder" 'C:\Apps\Nordwick\Quill Tool' "$(drive text installpath)"

drive click change :: wait-window QuillsetFolderChooser
expect_has "chooser starts on the chosen folder" "* Apps" "$(drive tree)"
drive click dir-cancel :: wait-gone QuillsetFolderChooser
expect_eq "Cancel keeps the chosen destination" 'C:\Apps\Nordwick\Quill Tool' "$(drive text installpath)"
drive settext installpath 'C:\Typed Over'
drive click change :: wait-window QuillsetFolderChooser :: click dir-ok :: wait-gone QuillsetFolderChooser
expect_eq "OK in the chooser replaces a typed destination" 'C:\Apps\Nordwick\Quill Tool' "$(drive text installpath)"

# ------------------------------------------------------------------ install
dest='C:\Typed Place\Quill Tool'
drive settext installpath "$dest" :: click next :: wait-page finishpage 120
shot 07-finish
expect_eq "finish label" "Quill Tool was successfully installed on your computer." "$(drive text finishlabel)"
expect_eq "launch caption" "Run Quill Tool." "$(drive text launch)"
states_last_page "finish"
expect_states "finish check boxes" "launch=visible enabled checked" "readme=visible enabled unchecked"

drive click finish
wait_app 30
drive wait-no-process tool.exe 30 :: wait-no-process viewer.exe 30
expect_eq "only the program was launched, from the typed folder" "$dest\\tool.exe"$'\t'"\"$dest\\tool.exe\"" "$(launches)"

# ------------------------------------------------------------------ files
expect_gone 'C:\Apps\Nordwick'
# The folder the installation made outside Program Files has a list of its
# own that lets ordinary users only read and run. Wine keeps no lists: it
# turns this one into Unix mode bits that give others nothing.
expect_eq "others' rights on the created folder" 0 "$((0$(stat -c %a "$(upath 'C:\Typed Place')") & 7))"
expect_gone 'C:\Program Files\Nordwick'
declare -A want_attr=(
    [tool.exe]=""
    [readme.txt]=R
    ['docs\guide.txt']=H
    ['data\settings.ini']=RH
)
for f in "${!want_attr[@]}"; do
    if cmp -s "$src/${f//\\//}" "$(upath "$dest\\$f")"; then
        expect_eq "attributes of $f" "${want_attr[$f]}" "$(attributes "$dest\\$f")"
    else
        fail "installed $f differs from its source"
    fi
done
expect_eq "installed files" $'data\ndocs\nreadme.txt\ntool.exe' "$(listing "$dest")"

# ------------------------------------------------------------------ registration
desktop=$(common_desktop_folder)
programs=$(programs_folder)
group="$programs\\Nordwick\\Quill Tool"
expect_eq "App Paths values" "(Default)=$dest\\tool.exe
AppData=Nordwick\\Quill Tool
CreatedFolder=C:\\Typed Place
Desktop=$desktop\\Quill Tool.lnk
Displayname=Quill Tool
Manifest=C:\\windows\\Quillset\\tool.exe.manifest
Path=$dest
ProductId=nordwick-tools.quill-tool
Startpath=\\Nordwick\\Quill Tool" "$(reg_values "$APP_PATHS\\tool.exe" | LC_ALL=C sort)"
expect_eq "Uninstall values" "DisplayIcon=$dest\\tool.exe
DisplayName=Quill Tool
DisplayVersion=2.5
InstallLocation=$dest
ProductId=nordwick-tools.quill-tool
Publisher=Nordwick Tools
QuietUninstallString=C:\\windows\\quillui.exe -ui tool.exe /ID=nordwick-tools.quill-tool /S
URLInfoAbout=https://example.org/quill
UninstallString=C:\\windows\\quillui.exe -ui tool.exe /ID=nordwick-tools.quill-tool" "$(reg_values "$UNINSTALL\\Quill Tool" | LC_ALL=C sort)"
# The numbers: the unpacked size in KiB, rounded up, and no Modify or Repair.
bytes=0
for f in tool.exe readme.txt docs/guide.txt data/settings.ini; do bytes=$((bytes + $(stat -c %s "$src/$f"))); done
expect_eq "EstimatedSize" "$(((bytes + 1023) / 1024))" "$(reg_dword "$UNINSTALL\\Quill Tool" EstimatedSize)"
expect_eq "NoModify" 1 "$(reg_dword "$UNINSTALL\\Quill Tool" NoModify)"
expect_eq "NoRepair" 1 "$(reg_dword "$UNINSTALL\\Quill Tool" NoRepair)"

expect_eq "Start menu group" $'Guide.lnk\nQuill Tool.lnk\nRead me.lnk\nUninstall Quill Tool.lnk' "$(listing "$group")"
lnk_has "$group\\Quill Tool.lnk" "$dest\\tool.exe"
lnk_has "$group\\Read me.lnk" "$dest\\readme.txt"
lnk_has "$group\\Guide.lnk" "$dest\\docs\\guide.txt"
lnk_has "$group\\Uninstall Quill Tool.lnk" 'C:\windows\quillui.exe'
lnk_has "$group\\Uninstall Quill Tool.lnk" '-ui tool.exe /ID=nordwick-tools.quill-tool'
expect_eq "desktop shortcut" "Quill Tool.lnk" "$(listing "$desktop")"
lnk_has "$desktop\\Quill Tool.lnk" "$dest\\tool.exe"

offset=$(archive_offset "$setup")
if ! cmp -s <(head -c "$offset" "$setup") "$(upath 'C:\windows\quillui.exe')"; then
    fail "quillui.exe is not the first $offset bytes of the package"
fi
