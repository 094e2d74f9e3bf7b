#!/usr/bin/env bash
# Links planted in what an uninstall removes, and an uninstall that cannot
# finish. The program folder, the Start menu group and the application-data
# folder each hold links (Unix symbolic links in the prefix, which Windows
# programs see as reparse points) to folders and a file outside, each with a
# canary; the silent uninstall removes the links themselves and nothing they
# lead to. Then the application-data folder is itself a link and a file of the
# program is held open: the uninstall exits 2, logs the file, keeps the record
# and the program folder, and a second run completes it. The per-user
# uninstaller, which hands over to a copy of itself, passes that exit code on
# and goes back into its folder for the next run.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin links-uninstall
stub_name=$(basename "$QUILL_STUB")
USER_STUB=$(dirname "$QUILL_STUB")/${stub_name/quillstub/quillstub-user}
[ -f "$USER_STUB" ] || die "missing $USER_STUB"

# ------------------------------------------------------------------ package
src=$E2E_WORK/src
mkdir -p "$src/sub"
cp "$QUILL_RECORDER" "$src/note.exe"
printf 'Read me.\r\n' >"$src/readme.txt"
printf 'data\r\n' >"$src/sub/data.txt"
cat >"$src/links.qsp" <<'EOP'
[program]
name = Quill Links
main = note.exe
folder = Nordwick\Quill Links
startmenu = Nordwick\Quill Links
appdata = Nordwick\Quill Links

[files]
note.exe = .
readme.txt = .
sub/data.txt = sub
EOP
setup=$E2E_WORK/setup.exe
pack "$src/links.qsp" "$setup"

prog='C:\Program Files\Nordwick\Quill Links'
programs=$(programs_folder)
appdata=$(appdata_folder)
group="$programs\\Nordwick\\Quill Links"
data="$appdata\\Nordwick\\Quill Links"
app_key="$APP_PATHS\\note.exe"
un_key="$UNINSTALL\\Quill Links"

# ------------------------------------------------------------------ canaries
# Folders and a file outside every installation, which links will lead to.
OUTSIDE=('C:\outside1' 'C:\outside2' 'C:\outside3')
for o in "${OUTSIDE[@]}"; do
    mkdir -p "$(upath "$o\\sub")"
    printf 'alive\r\n' >"$(upath "$o\\canary.txt")"
    printf 'deep\r\n' >"$(upath "$o\\sub\\deep.txt")"
done
printf '[victim]\r\n' >"$(upath 'C:\victim.ini')"
outside_tree() {
    (cd "$(upath 'C:\')" && find outside1 outside2 outside3 victim.ini -exec sh -c 'printf "%s " "$1"; cat "$1" 2>/dev/null | tr -d "\r"; echo' _ {} \; | LC_ALL=C sort)
}
outside_before=$(outside_tree)
expect_outside_intact() { expect_eq "$1: everything outside intact" "$outside_before" "$(outside_tree)"; }

# link TARGET NAME: a symbolic link at the Windows path NAME to TARGET.
link() { ln -s "$(upath "$1")" "$(upath "$2")" || die "ln -s $1 $2"; }
is_link() { [ -L "$(upath "$1")" ]; }

# ------------------------------------------------------------------ links inside
run_win "$setup" /S
expect_eq "install exit code" 0 "$RUN_STATUS"
expect_exists "$prog\\note.exe"
expect_exists "$group\\Quill Links.lnk"
mkdir -p "$(upath "$data")"
printf 'x=1\r\n' >"$(upath "$data\\settings.ini")"
link 'C:\outside1' "$prog\\link1"
link 'C:\outside1\sub' "$prog\\sub\\deeper-link"
link 'C:\victim.ini' "$prog\\victim-link.ini"
link 'C:\outside2' "$group\\link2"
link 'C:\victim.ini' "$group\\victim.lnk"
link 'C:\outside3' "$data\\link3"
link 'C:\nowhere' "$data\\dangling"
chmod a-w "$(upath "$prog\\readme.txt")"
"$WINE" attrib +R "$prog\\sub\\data.txt" >/dev/null 2>&1
expect_eq "a read-only file" R "$(attributes "$prog\\sub\\data.txt")"

# silent_uninstall: the machine uninstaller, silent, with a log of its own;
# the log's lines are in $text.
ulog='C:\quill-uninstall.log'
silent_uninstall() {
    rm -f "$(upath "$ulog")"
    run_win 'C:\windows\quillui.exe' -ui note.exe /S "/LOG=$ulog"
    text=$(tr -d '\r' <"$(upath "$ulog")")
    printf '%s\n' "$text" | sed 's/^/   log: /'
}
silent_uninstall
expect_eq "uninstall through links: exit code" 0 "$RUN_STATUS"
expect_lacks "uninstall through links: no failure logged" "failure" "$text"
expect_has "the group is logged" "removed: $group" "$text"
expect_has "the application data is logged" "removed: $data" "$text"
expect_has "the program folder is logged" "removed: $prog" "$text"
expect_gone "$prog"
expect_gone "$group"
expect_gone "$data"
expect_no_key "$app_key"
expect_no_key "$un_key"
expect_outside_intact "links inside"

# ------------------------------------------------------------------ an uninstall that cannot finish
# The application-data folder is a link itself, and the program's read-me is
# in use.
run_win "$setup" /S
expect_eq "second install exit code" 0 "$RUN_STATUS"
mkdir -p "$(upath "$appdata\\Nordwick")"
link 'C:\outside3' "$data"
link 'C:\outside2' "$prog\\link2"

# hold FILE: keeps FILE open until release; HOLD_PID is the holder.
HOLD_PID=
hold() {
    local out=$E2E_WORK/hold.out i
    : >"$out"
    "$WINE" "$QUILL_DRIVER" hold-file "$1" </dev/null >"$out" 2>&1 &
    HOLD_PID=$!
    for ((i = 0; i < 300; i++)); do
        grep -q ready "$out" && return 0
        kill -0 "$HOLD_PID" 2>/dev/null || break
        sleep 0.1
    done
    die "hold-file $1: $(cat "$out")"
}
release() {
    kill "$HOLD_PID" 2>/dev/null
    wait "$HOLD_PID" 2>/dev/null
}

hold "$prog\\readme.txt"
silent_uninstall
expect_eq "partial uninstall: exit code" 2 "$RUN_STATUS"
expect_has "partial uninstall: the file is logged" "failure: Could not remove $prog\\readme.txt: " "$text"
expect_has "partial uninstall: the record is kept" "kept: the uninstall information of Quill Links" "$text"
expect_eq "partial uninstall: outcome last" "outcome: 2 (installation or removal failed)" "$(printf '%s\n' "$text" | tail -n 1)"
expect_exists "$prog\\readme.txt"
expect_gone "$prog\\note.exe"
expect_gone "$prog\\link2"
expect_gone "$group"
is_link "$data" && fail "the application-data link is still there"
expect_key "$app_key"
expect_key "$un_key"
expect_eq "the record still names the folder" "$prog" "$(reg_value "$app_key" Path)"
expect_outside_intact "partial uninstall"

# The wizard tells it, stays on its welcome page, and completes on the next
# try once the file is free.
start_app 'C:\windows\quillui.exe' -ui note.exe
drive wait-window QuillsetWizard 30 :: click next
box=$(drive wait-box Error 30)
shot 01-partial
expect_has "the box names the file" "Could not remove $prog\\readme.txt: " "$box"
expect_has "the box says the record is kept" "Quill Links was not removed completely. Its uninstall information is kept" "$box"
drive box-click Error 1
expect_eq "after a partial removal: still on welcome" welcomepage "$(drive page)"
states_first_page "after a partial removal"
release
drive click next :: wait-page uninstallfinishpage 60 :: click finish
wait_app 30
expect_eq "completed uninstall: exit code" 0 "$APP_STATUS"
expect_gone "$prog"
expect_no_key "$app_key"
expect_no_key "$un_key"
expect_outside_intact "completed uninstall"

# ------------------------------------------------------------------ per user, through the hand-over
sed 's/^appdata = .*$/scope = user/' "$src/links.qsp" >"$src/user.qsp"
user_setup=$E2E_WORK/user-setup.exe
"$QUILLPACK" build "$src/user.qsp" -o "$user_setup" --stub "$USER_STUB" || die "quillpack build (user scope)"
run_win "$user_setup" /S
expect_eq "per-user install exit code" 0 "$RUN_STATUS"
USER_UNINSTALL='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
user_key="$USER_UNINSTALL\\Quill Links"
quiet=$(reg_value "$user_key" QuietUninstallString)
uprog=${quiet#\"}
uprog=${uprog%%\\quillui.exe*}
[ -n "$uprog" ] || die "no per-user uninstall command: $quiet"
expect_exists "$uprog\\quillui.exe"
link 'C:\outside1' "$uprog\\link1"
hold "$uprog\\readme.txt"
run_win "$(upath "$uprog\\quillui.exe")" -ui note.exe /S
expect_eq "per-user partial uninstall: the hand-over passes exit code 2 on" 2 "$RUN_STATUS"
for ((i = 0; i < 100; i++)); do
    [ -e "$(upath "$uprog\\quillui.exe")" ] && [ -z "$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui-*.exe')" ] && break
    sleep 0.1
done
expect_exists "$uprog\\quillui.exe"
expect_exists "$uprog\\readme.txt"
expect_gone "$uprog\\link1"
expect_key "$user_key"
release
run_win "$(upath "$uprog\\quillui.exe")" -ui note.exe /S
expect_eq "per-user uninstall once the file is free" 0 "$RUN_STATUS"
for ((i = 0; i < 100; i++)); do
    [ ! -e "$(upath "$uprog")" ] && break
    sleep 0.1
done
expect_gone "$uprog"
expect_no_key "$user_key"
expect_outside_intact "per-user uninstall"
