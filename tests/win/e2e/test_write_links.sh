#!/usr/bin/env bash
# Links where the installer writes files of its own: at the /LOG= path, at
# the desktop shortcut's name, at a Start menu shortcut's name and at the
# uninstaller's path. None is followed or written over: the file outside
# keeps its bytes, and the refusal names the path. A refused log stops the
# run before anything changes (exit code 4); a refused shortcut or
# uninstaller fails the installation, which is taken back (exit code 2). An
# existing plain log file is added to.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin write_links

src=$E2E_WORK/src
printf 'Read me.\r\n' >"$src/readme.txt"
cp "$QUILL_RECORDER" "$src/lnk.exe"
cat >"$src/links.qsp" <<'QSP'
[program]
name = Quill Links
main = lnk.exe
folder = Nordwick\Quill Links
startmenu = Nordwick\Quill Links

[files]
lnk.exe = .
readme.txt = .
QSP
setup=$E2E_WORK/setup.exe
pack "$src/links.qsp" "$setup"
dest='C:\Linked\Quill Links'

# The victims: files outside the installation whose bytes must not change.
victim='C:\outside\victim.ini'
victim_bytes=$'[victim]\r\nkeep=1\r\n'
mkdir -p "$(upath 'C:\outside')"
printf '%s' "$victim_bytes" >"$(upath "$victim")"
expect_victim_intact() {
    local now
    now=$(cat "$(upath "$victim")"; printf x)
    expect_eq "$1: the file outside keeps its bytes" "${victim_bytes}x" "$now"
}
# Nothing of the installation is there.
expect_not_installed() {
    expect_gone "$dest"
    expect_no_key "$UNINSTALL\\Quill Links"
    expect_no_key "$APP_PATHS\\lnk.exe"
    expect_gone "$(programs_folder)\\Nordwick\\Quill Links"
}
# plant_link WINDOWS-PATH KIND: a symbolic link (symlink), a link to a file
# that does not exist (dangling) or a second name (hard) for the victim.
plant_link() {
    local at
    at=$(upath "$1")
    mkdir -p "$(dirname "$at")"
    rm -f "$at"
    case $2 in
        symlink) ln -s "$(upath "$victim")" "$at" ;;
        dangling) ln -s "$(upath 'C:\outside\created.ini')" "$at" ;;
        hard) ln "$(upath "$victim")" "$at" ;;
    esac
}

# ------------------------------------------------------------------ the log
log='C:\logs\setup.log'
for kind in symlink dangling hard; do
    plant_link "$log" $kind
    run_win "$setup" /S "/LOG=$log" "/D=$dest"
    expect_eq "log path is a $kind link: exit code" 4 "$RUN_STATUS"
    expect_victim_intact "log path is a $kind link"
    expect_gone 'C:\outside\created.ini'
    [ -L "$(upath "$log")" ] || [ "$kind" = hard ] || fail "log path is a $kind link: the link is gone"
    expect_not_installed
    expect_gone 'C:\windows\quillui.exe'
done
rm -f "$(upath "$log")"

# With the wizard, a box names the path and says that nothing changed.
plant_link "$log" symlink
start_app "$setup" "/LOG=$log"
expect_eq "refused log: the box" \
    "The log file $log was not used: it is a link to another place. Nothing was changed." \
    "$(drive wait-box Error 30)"
drive box-click Error 1
wait_app 30
expect_eq "refused log, wizard: exit code" 4 "$APP_STATUS"
try_drive wait-window QuillsetWizard 0 && fail "the wizard shows after a refused log"
expect_victim_intact "refused log, wizard"
rm -f "$(upath "$log")"

# A plain log file of an earlier run is added to, not emptied.
printf 'earlier run\r\n' >"$(upath "$log")"
run_win "$setup" /S "/LOG=$log" "/D=$dest"
expect_eq "plain log: exit code" 0 "$RUN_STATUS"
text=$(tr -d '\r' <"$(upath "$log")")
expect_eq "plain log: the earlier lines first" "earlier run" "$(printf '%s\n' "$text" | head -n 1)"
expect_eq "plain log: this run's outcome last" "outcome: 0 (success)" "$(printf '%s\n' "$text" | tail -n 1)"
run_win 'C:\windows\quillui.exe' -ui lnk.exe /S
expect_eq "uninstall: exit code" 0 "$RUN_STATUS"
expect_not_installed
rm -f "$(upath "$log")" "$(upath 'C:\windows\quillui.exe')"

# ------------------------------------------------------------------ files the registration writes
# at WHERE|KIND: each a link in the way of one file the installation writes.
group="$(programs_folder)\\Nordwick\\Quill Links"
for c in "$(common_desktop_folder)\\Quill Links.lnk|symlink" \
         "$(common_desktop_folder)\\Quill Links.lnk|hard" \
         "$group\\Quill Links.lnk|symlink" \
         "$group\\Uninstall Quill Links.lnk|hard" \
         'C:\windows\quillui.exe|symlink'; do
    IFS='|' read -r at kind <<<"$c"
    plant_link "$at" "$kind"
    run_win "$setup" /S "/LOG=$log" "/D=$dest"
    what="$kind link at $at"
    expect_eq "$what: exit code" 2 "$RUN_STATUS"
    expect_victim_intact "$what"
    text=$(tr -d '\r' <"$(upath "$log")")
    case $kind in
        symlink) reason='it is a link to another place' ;;
        hard) reason='it is a file with more than one name (a hard link)' ;;
    esac
    expect_has "$what: the log" "failure: Did not write $at: $reason; it was left as it is." "$text"
    expect_eq "$what: the log's outcome" "outcome: 2 (installation or removal failed)" "$(printf '%s\n' "$text" | tail -n 1)"
    expect_gone "$dest"
    expect_no_key "$UNINSTALL\\Quill Links"
    expect_no_key "$APP_PATHS\\lnk.exe"
    [ -L "$(upath "$at")" ] || [ "$kind" = hard ] || fail "$what: the link is gone"
    rm -f "$(upath "$at")" "$(upath "$log")"
    rm -rf "$(upath "$group")"
done
true
