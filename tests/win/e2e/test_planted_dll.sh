#!/usr/bin/env bash
# DLLs planted beside the installer under the names of system DLLs (the ones
# the installer loads, the ones those load in turn, and the ones it used to
# import) are never loaded: not by the silent installation of a
# password-protected package, nor by the wizard. Each copy of quillplanted.dll
# would leave a line in C:\quill-planted.txt when loaded.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin planted_dll

planted_dll=$(dirname "$QUILL_DRIVER")/quillplanted.dll
[ -f "$planted_dll" ] || die "missing $planted_dll"
canary='C:\quill-planted.txt'

src=$E2E_WORK/src
printf 'Read me.\r\n' >"$src/readme.txt"
cp "$QUILL_RECORDER" "$src/planted.exe"
cat >"$src/planted.qsp" <<'QSP'
[program]
name = Quill Planted
main = planted.exe
folder = Nordwick\Quill Planted
startmenu = Nordwick\Quill Planted

[files]
planted.exe = .
readme.txt = .
QSP
printf 'plant 42\n' >"$E2E_WORK/password.txt"
# The installer and the DLLs in a download folder of their own.
downloads=$(upath 'C:\Downloads')
mkdir -p "$downloads"
setup=$downloads/setup.exe
pack "$src/planted.qsp" "$setup" --password-file "$E2E_WORK/password.txt" --iterations 100000
names=(comctl32 shcore shlwapi uxtheme version bcrypt cryptbase dwmapi propsys oleaut32 imm32 msctf winmm
       comdlg32 setupapi profapi userenv wintrust crypt32 rsaenh)
for name in "${names[@]}"; do cp "$planted_dll" "$downloads/$name.dll"; done

# ------------------------------------------------------------------ silently
# Started from the download folder as its current folder too.
cd "$downloads" || die "no download folder"
dest='C:\Planted\Quill Planted'
# A planted DLL that gets loaded may stop the run: it is given a minute.
start_app "$setup" /S '/PASSWORD=plant 42' "/D=$dest"
wait_app 60
expect_eq "silent install beside planted DLLs: exit code" 0 "$APP_STATUS"
expect_exists "$dest\\readme.txt"
expect_gone "$canary"
[ -e "$(upath "$canary")" ] && sed 's/^/   loaded: /' "$(upath "$canary")"

# ------------------------------------------------------------------ the wizard
# Its windows and the folder chooser's shell objects, then cancelled.
start_app "$setup"
drive wait-window QuillsetWizard 90
shot 01-wizard
drive click cancel :: wait-box Warning
drive box-click Warning 6
wait_app 30
expect_eq "cancelled wizard: exit code" 1 "$APP_STATUS"
expect_gone "$canary"
[ -e "$(upath "$canary")" ] && sed 's/^/   loaded: /' "$(upath "$canary")"
true
