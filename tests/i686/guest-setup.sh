#!/bin/sh
# The guest image's one set-up step that needs i386 code, run once inside the
# guest on its first boot: the fonts' cache, and a ready Wine prefix (making
# one takes minutes in the emulator), without Linux menu entries and with its
# user folders inside the prefix.
set -e
export HOME=/root WINEPREFIX=/root/.wine WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
echo "quill-setup: fonts $(cut -d' ' -f1 /proc/uptime)"
fc-cache -s
echo "quill-setup: wine prefix $(cut -d' ' -f1 /proc/uptime)"
WINEDEBUG=err+all /usr/lib/wine/wine wineboot -i >/tmp/wineboot.log 2>&1 || true
/usr/lib/wine/wineserver32 -w || true
if [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] || ! grep -q ProgramFilesDir "$WINEPREFIX/system.reg"; then
    echo "quill-setup: wineboot made no prefix:"
    tail -n 30 /tmp/wineboot.log
    exit 1
fi
for f in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$f" ]; then rm "$f" && mkdir "$f"; fi
done
# Unmanaged windows: without a window manager Wine would otherwise wait for
# every hidden window to be withdrawn.
printf '\n[Software\\\\Wine\\\\X11 Driver] %s\n"Managed"="N"\n' "$(date +%s)" >>"$WINEPREFIX/user.reg"
echo "quill-setup: done $(cut -d' ' -f1 /proc/uptime)"
