#!/bin/sh
# The guest image's last set-up step, run once inside the guest after
# debootstrap's second stage: a ready Wine prefix (making one takes minutes
# in the emulator), without Linux menu entries and with its user folders
# inside the prefix, and no package files left behind.
set -e
export WINEPREFIX=/root/.wine WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
echo "quill-setup: wine prefix $(date)"
/usr/lib/wine/wine wineboot -i >/dev/null 2>&1 || true
wineserver=$(ls /usr/lib/wine/wineserver* 2>/dev/null | head -n 1)
"$wineserver" -w || true
[ -f "$WINEPREFIX/system.reg" ] || { echo "quill-setup: wineboot made no prefix"; exit 1; }
for f in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$f" ]; then rm "$f" && mkdir "$f"; fi
done
# Unmanaged windows: without a window manager Wine would otherwise wait for
# every hidden window to be withdrawn.
printf '\n[Software\\\\Wine\\\\X11 Driver] %s\n"Managed"="N"\n' "$(date +%s)" >>"$WINEPREFIX/user.reg"
rm -f /var/cache/apt/archives/*.deb
echo quillguest >/etc/hostname
echo "quill-setup: done $(date)"
