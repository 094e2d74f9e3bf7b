#!/usr/bin/env bash
# Links planted in what an uninstall removes, and an uninstall that cannot
# finish. Links to folders outside, each holding a canary, are planted in the
# program folder, the Start menu group and the application-data folder, and
# as the application-data folder itself: the uninstall never follows one and
# nothing outside changes.
#
# Wine 8.0 shows a Unix symbolic link to a folder as a folder with the
# reparse-point attribute, but none of its calls removes such a link (the
# removal looks through it and finds the target's contents). So here every
# planted link stays, is logged as a failure, and the uninstall is partial:
# exit code 2, the record kept, the program folder kept while anything else
# stayed; once the links are gone (removed from the host, as a person would
# remove them), the next run completes. On Windows the walk removes the links
# themselves. Wine shows a link to a file as the plain file it leads to, and
# its DeleteFile removes the target, so links to files are tested natively
# only (tests/unit/test_treeremoval.cpp).
#
# A file held open makes the uninstall partial too: the wizard names it and
# stays on its welcome page, and the next try completes. The per-user
# uninstaller, which hands over to a copy of itself, passes exit code 2 on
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
recorded_group="$programs\\\\Nordwick\\Quill Links"  # the recorded "\Nordwick\..." appended as it is
data="$appdata\\Nordwick\\Quill Links"
app_key="$APP_PATHS\\note.exe"
un_key="$UNINSTALL\\Quill Links"

# ------------------------------------------------------------------ canaries
# Folders outside every installation that links lead to, and what they hold.
for o in 'C:\outside1' 'C:\outside2' 'C:\outside3'; do
    mkdir -p "$(upath "$o\\sub")"
    printf 'alive\r\n' >"$(upath "$o\\canary.txt")"
    printf 'deep\r\n' >"$(upath "$o\\sub\\deep.txt")"
done
outside_tree() {
    (cd "$(upath 'C:\')" && find outside1 outside2 outside3 -type f -exec sh -c 'printf "%s " "$1"; tr -d "\r" <"$1"' _ {} \; | LC_ALL=C sort)
}
outside_before=$(outside_tree)
expect_outside_intact() { expect_eq "$1: everything outside intact" "$outside_before" "$(outside_tree)"; }

# link TARGET NAME: a symbolic link at the Windows path NAME to TARGET.
link() { ln -s "$(upath "$1")" "$(upath "$2")" || die "ln -s $1 $2"; }

# silent_uninstall: the machine uninstaller, silent, with a log of its own;
# the log's lines are in $text.
ulog='C:\quill-uninstall.log'
silent_uninstall() {
    rm -f "$(upath "$ulog")"
    run_win 'C:\windows\quillui.exe' -ui note.exe /S "/LOG=$ulog"
    text=$(tr -d '\r' <"$(upath "$ulog")")
    printf '%s\n' "$text" | sed 's/^/   log: /'
}
# failures: the log's failure lines, the reasons cut off, sorted.
failures() { printf '%s\n' "$text" | sed -n 's/^failure: Could not remove \(.*\): .*$/\1/p' | LC_ALL=C sort; }
expect_partial() {
    expect_eq "$1: exit code" 2 "$RUN_STATUS"
    expect_has "$1: the record is kept" "kept: the uninstall information of Quill Links" "$text"
    expect_eq "$1: outcome last" "outcome: 2 (installation or removal failed)" "$(printf '%s\n' "$text" | tail -n 1)"
    expect_key "$app_key"
    expect_key "$un_key"
    expect_eq "$1: the record still names the folder" "$prog" "$(reg_value "$app_key" Path)"
    expect_outside_intact "$1"
}
# expect_complete WHAT: everything is gone, and only that.
expect_complete() {
    expect_gone "$prog"
    expect_gone "$group"
    expect_gone "$data"
    expect_no_key "$app_key"
    expect_no_key "$un_key"
    expect_outside_intact "$1"
}

# ------------------------------------------------------------------ links in the program folder
run_win "$setup" /S
expect_eq "install exit code" 0 "$RUN_STATUS"
expect_exists "$group\\Quill Links.lnk"
mkdir -p "$(upath "$data")"
printf 'x=1\r\n' >"$(upath "$data\\settings.ini")"
link 'C:\outside1' "$prog\\link1"
link 'C:\outside1\sub' "$prog\\sub\\deeper-link"
chmod a-w "$(upath "$prog\\readme.txt")"
"$WINE" attrib +R "$prog\\sub\\data.txt" >/dev/null 2>&1
expect_eq "a read-only file" R "$(attributes "$prog\\sub\\data.txt")"

silent_uninstall
expect_partial "links in the program folder"
expect_eq "links in the program folder: each link is named" "$prog\\link1
$prog\\sub\\deeper-link" "$(failures)"
expect_has "the group went" "removed: $recorded_group" "$text"
expect_has "the application data went" "removed: $data" "$text"
expect_gone "$group"
expect_gone "$data"
expect_eq "only the links and the folders holding them stay" "link1
sub
sub/deeper-link" "$(cd "$(upath "$prog")" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)"

rm "$(upath "$prog\\link1")" "$(upath "$prog\\sub\\deeper-link")"
silent_uninstall
expect_eq "the next run: exit code" 0 "$RUN_STATUS"
expect_lacks "the next run: no failure" "failure" "$text"
expect_complete "the next run"
expect_has "the program folder went" "removed: $prog" "$text"

# ------------------------------------------------------------------ links in the group and the application data
# ... and the application-data folder itself a link: the program folder
# stays whole while they do.
run_win "$setup" /S
expect_eq "second install exit code" 0 "$RUN_STATUS"
link 'C:\outside2' "$group\\link2"
mkdir -p "$(upath "$appdata\\Nordwick")"
link 'C:\outside3' "$data"

silent_uninstall
expect_partial "links in the group and the application data"
expect_eq "links in the group and the application data: each link is named" "$recorded_group\\link2
$data" "$(failures)"
for f in note.exe readme.txt 'sub\data.txt'; do expect_exists "$prog\\$f"; done
expect_gone "$group\\Quill Links.lnk"
rm "$(upath "$group\\link2")" "$(upath "$data")"

# ------------------------------------------------------------------ a file in use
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
expect_partial "a file in use"
expect_eq "a file in use: it is named" "$prog\\readme.txt" "$(failures)"
expect_exists "$prog\\readme.txt"
expect_gone "$prog\\note.exe"

# The wizard tells it, stays on its welcome page, and completes on the next
# try once the file is free.
start_app 'C:\windows\quillui.exe' -ui note.exe
drive wait-window QuillsetWizard 90 :: click next
box=$(drive wait-box Error 30)
shot 01-partial
reason=$(printf '%s\n' "$text" | sed -n 's/^failure: Could not remove .*readme\.txt: //p')
expect_eq "the box" "Could not remove $prog\\readme.txt: $reason Quill Links was not removed completely. \
Its uninstall information is kept, so the uninstaller can run again." "$box"
drive box-click Error 1
expect_eq "after a partial removal: still on welcome" welcomepage "$(drive page)"
states_first_page "after a partial removal"
release
drive click next :: wait-page uninstallfinishpage 60 :: click finish
wait_app 30
expect_eq "the wizard's next try: exit code" 0 "$APP_STATUS"
expect_complete "the wizard's next try"

# ------------------------------------------------------------------ per user, through the hand-over
sed 's/^appdata = .*$/scope = user/' "$src/links.qsp" >"$src/user.qsp"
user_setup=$E2E_WORK/user-setup.exe
"$QUILLPACK" build "$src/user.qsp" -o "$user_setup" --stub "$USER_STUB" || die "quillpack build (user scope)"
run_win "$user_setup" /S
expect_eq "per-user install exit code" 0 "$RUN_STATUS"
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quill Links'
quiet=$(reg_value "$user_key" QuietUninstallString)
uprog=${quiet#\"}
uprog=${uprog%%\\quillui.exe*}
[ -n "$uprog" ] || die "no per-user uninstall command: $quiet"
expect_exists "$uprog\\quillui.exe"
# wait_for_copies: the hand-over's copies are gone.
wait_for_copies() {
    local i
    for ((i = 0; i < 100; i++)); do
        [ -z "$(cd "$WINEPREFIX/drive_c" && find . -iname 'quillui-*.exe')" ] && return
        sleep 0.1
    done
    fail "a copy of the uninstaller is left"
}
hold "$uprog\\readme.txt"
run_win "$(upath "$uprog\\quillui.exe")" -ui note.exe /S
expect_eq "per-user partial uninstall: the hand-over passes exit code 2 on" 2 "$RUN_STATUS"
wait_for_copies
expect_exists "$uprog\\quillui.exe"
expect_exists "$uprog\\readme.txt"
expect_key "$user_key"
release
run_win "$(upath "$uprog\\quillui.exe")" -ui note.exe /S
expect_eq "per-user uninstall once the file is free" 0 "$RUN_STATUS"
wait_for_copies
expect_gone "$uprog"
expect_no_key "$user_key"
expect_outside_intact "per-user uninstall"

# ------------------------------------------------------------------ a group that holds other groups
# A record whose group is the vendor folder itself, or a group holding a
# folder (an installation puts only shortcuts there), is refused whole.
other="$programs\\Nordwick\\Other Tool"
mkdir -p "$(upath "$other")"
: >"$(upath "$other\\Other Tool.lnk")"
run_win "$setup" /S
expect_eq "third install exit code" 0 "$RUN_STATUS"
expect_eq "the recorded group" '\Nordwick\Quill Links' "$(reg_value "$app_key" Startpath)"
mkdir -p "$(upath "$group\\Extra")"
for value in '\Nordwick' '\Nordwick\Quill Links'; do
    reg_set "$app_key" Startpath "$value"
    silent_uninstall
    expect_eq "group $value: exit code" 2 "$RUN_STATUS"
    expect_has "group $value: refused" "failure: The recorded Start menu folder \"$value\" holds the groups of other programs. Quillset will not delete it, and nothing was removed." "$text"
    expect_exists "$other\\Other Tool.lnk"
    expect_exists "$group\\Quill Links.lnk"
    expect_exists "$prog\\note.exe"
    expect_key "$app_key"
    expect_key "$un_key"
done
rmdir "$(upath "$group\\Extra")"
silent_uninstall
expect_eq "without the extra folder: exit code" 0 "$RUN_STATUS"
expect_complete "without the extra folder"
expect_eq "the other program's group stays" "Other Tool.lnk" "$(listing "$other")"
