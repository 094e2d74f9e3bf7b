#!/usr/bin/env bash
# The main job: builds everything, packs the bundled sample program with
# quillpack, checks the package, then runs the real installer under Wine and
# walks it through its pages (welcome, licence, destination, installing,
# finish), saving a screenshot of each, and shows what was installed. The
# password-protected sample is installed first, the password typed on its
# page after a wrong one.
#
# With a working DISPLAY the wizard opens there; otherwise on a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/bootstrap.sh
. scripts/build-all.sh
quill_build native win32 win64

stage=build/sample-stage
out=build/out
shots=build/screenshots
rm -rf "$stage" && mkdir -p "$stage" "$out" "$shots"
cp sample/sample.qsp sample/notes/readme.txt sample/notes/licence.txt "$stage"/
cp build/win32/sample/notes/notes.exe "$stage"/

quillpack=build/native/builder/quillpack
echo "== quillpack build: the shipped 32-bit installer -> $out/setup.exe"
"$quillpack" build "$stage/sample.qsp" -o "$out/setup.exe" --stub build/win32/setup/quillstub.exe
"$quillpack" info "$out/setup.exe"
"$quillpack" verify "$out/setup.exe"
echo "== quillpack build --codec lzma: the same installer, LZMA over the whole archive -> $out/setup-lzma.exe"
"$quillpack" build "$stage/sample.qsp" -o "$out/setup-lzma.exe" --stub build/win32/setup/quillstub-lzma.exe --codec lzma
"$quillpack" verify "$out/setup-lzma.exe"
echo "   package sizes: $(stat -c %s "$out/setup.exe") bytes with the LZ codec, $(stat -c %s "$out/setup-lzma.exe") bytes with --codec lzma"

# This machine runs 64-bit Windows programs only: the same sources built for
# x86_64 make the installer that runs here.
cp build/win64/sample/notes/notes.exe "$stage"/
echo "== quillpack build: the x86_64 installer -> $out/setup64.exe"
"$quillpack" build "$stage/sample.qsp" -o "$out/setup64.exe" --stub build/win64/setup/quillstub-x64.exe
"$quillpack" verify "$out/setup64.exe"

# The same sample protected by a password: the right password opens it, a
# wrong one is refused before anything is written.
echo "== quillpack build --password-file: the password-protected installer -> $out/setup64-protected.exe"
printf '%s\n' 'Sample Notes password' >"$stage/password.txt"
printf '%s\n' 'not the password' >"$stage/wrong.txt"
"$quillpack" build "$stage/sample.qsp" -o "$out/setup64-protected.exe" --stub build/win64/setup/quillstub-x64.exe \
    --password-file "$stage/password.txt"
"$quillpack" info "$out/setup64-protected.exe" | grep -E '^  (encrypted|password) '
"$quillpack" verify "$out/setup64-protected.exe" --password-file "$stage/password.txt"
rm -rf "$stage/x-wrong"
if "$quillpack" extract "$out/setup64-protected.exe" -d "$stage/x-wrong" --password-file "$stage/wrong.txt"; then
    echo "main: a wrong password was accepted" >&2
    exit 1
fi
[ ! -e "$stage/x-wrong" ] || { echo "main: a wrong password wrote files" >&2; exit 1; }
echo "   a wrong password is refused and nothing is written"

. tests/win/xvfb.sh
. tests/win/wine-env.sh
quill_xvfb_start
export QUILL_WINEPREFIX=$root/build/demo-prefix
[ -d "$QUILL_WINEPREFIX" ] && WINEPREFIX=$QUILL_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$QUILL_WINEPREFIX"
quill_wine_prefix_init
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
finish() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    quill_xvfb_stop
}
trap finish EXIT

drive() { "$QUILL_WINE64" build/win64/tests/win/driver/quilldrive.exe "$@"; }
shot() { import -window root "$shots/main-$1.png" 2>/dev/null || true; echo "   screenshot $shots/main-$1.png"; }

echo "== running the password-protected installer under Wine (display $DISPLAY)"
protected='C:\Program Files\Sample Notes (protected)'
"$QUILL_WINE64" "$out/setup64-protected.exe" &
installer=$!
drive wait-window QuillsetWizard 60 >/dev/null
drive click next :: wait-page licensepage 10 :: click agree >/dev/null
drive click next :: wait-page passwordpage 10 >/dev/null
drive type password 'not the password' >/dev/null && sleep 0.3 && shot 6-password
drive click next >/dev/null
echo "   a wrong password: $(drive wait-box Error 120 | tr -d '\r')"
sleep 0.3 && shot 7-password-wrong
drive box-click Error 1 :: wait-page passwordpage 10 >/dev/null
[ "$(drive length password | tr -d '\r')" = 0 ] || { echo "main: the password box was not cleared" >&2; exit 1; }
[ ! -e "$QUILL_WINEPREFIX/drive_c/Program Files/Sample Notes (protected)" ] ||
    { echo "main: a wrong password wrote files" >&2; exit 1; }
drive type password 'Sample Notes password' :: click next :: wait-page destinationpage 120 >/dev/null
echo "   the right password opens the destination page"
drive settext installpath "$protected" :: click next :: wait-page finishpage 120 >/dev/null
drive click launch :: click finish >/dev/null
drive wait-gone QuillsetWizard 30 >/dev/null
wait "$installer"
cmp "$stage/notes.exe" "$QUILL_WINEPREFIX/drive_c/Program Files/Sample Notes (protected)/notes.exe"
echo "   installed and deciphered: $protected"

echo "== running the installer under Wine (display $DISPLAY)"
"$QUILL_WINE64" "$out/setup64.exe" &
installer=$!
drive wait-window QuillsetWizard 60 >/dev/null
drive wait-page welcomepage 10 >/dev/null && sleep 0.5 && shot 1-welcome
drive click next :: wait-page licensepage 10 >/dev/null && sleep 0.3 && shot 2-licence
drive click agree >/dev/null && sleep 0.2
drive click next :: wait-page destinationpage 10 >/dev/null && sleep 0.3 && shot 3-destination
echo "   destination: $(drive text installpath | tr -d '\r')"
drive click next :: wait-page installingpage 10 >/dev/null && shot 4-installing
drive wait-page finishpage 120 >/dev/null && sleep 0.5 && shot 5-finish
drive click launch :: click finish >/dev/null   # untick "Run ...", then Finish
drive wait-gone QuillsetWizard 30 >/dev/null
wait "$installer"

echo "== installed"
program="$QUILL_WINEPREFIX/drive_c/Program Files/Sample Notes"
ls -l "$program"
echo "-- uninstaller: $(ls -l "$QUILL_WINEPREFIX/drive_c/windows/quillui.exe" | awk '{print $5, $9}')"
echo "-- App Paths"
"$QUILL_WINE64" reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\notes.exe' | tr -d '\r' | sed '/^$/d'
echo "-- the Apps & Features entry"
"$QUILL_WINE64" reg query 'HKLM\software\microsoft\windows\currentversion\uninstall\Sample Notes' | tr -d '\r' | sed '/^$/d'
echo "-- shortcuts"
find "$QUILL_WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Nordwick" \
     "$QUILL_WINEPREFIX/drive_c/users" -name '*.lnk' | sed "s|$QUILL_WINEPREFIX/drive_c/|C:/|"
echo "== done: screenshots in $shots/main-*.png"
