#!/usr/bin/env bash
# An installer packed with --codec lzma: solid across files, the x86-64 call
# filter on the program, an empty file, a file of exactly one block (65536
# bytes) and one that spans several. The wizard installs it byte for byte.
. "$(dirname "$0")/e2e-lib.sh"
e2e_begin lzma

src=$E2E_WORK/src
mkdir -p "$src/data"
cp "$QUILL_RECORDER" "$src/strong.exe"
: >"$src/data/empty.bin"
head -c 65536 /dev/urandom >"$src/data/block.bin"
# Repetitive text over several blocks: compresses well across their seams.
for i in $(seq 1 6000); do printf 'line %05d of the strong sample, the same words again\r\n' "$((i % 700))"; done \
    >"$src/data/text.txt"
cat >"$src/strong.qsp" <<'QSP'
[program]
name = Quill Strong
main = strong.exe
folder = Quill Strong

[files]
strong.exe = .
data/empty.bin = data
data/block.bin = data
data/text.txt = data
QSP
setup=$E2E_WORK/setup.exe
pack "$src/strong.qsp" "$setup" --codec lzma --dict 1M
"$QUILLPACK" info "$setup" | grep -q 'lzma' || fail "info does not show the codec"
# The stub reads the call filter (codec marker lzma/2), so an x86-64 program
# gets it, and the stub's decoder of it is what installs the program below.
"$QUILLPACK" info "$setup" | grep -A12 '^entry .*: strong.exe' | grep -q '^  filter  *x86-64 calls' ||
    fail "info does not show the x86-64 call filter on the program"

# A damaged strong block, sealed again so that the integrity record passes it
# on: the engine finds it, the installation stops with the failure box, and no
# registration is written.
python3 "$QUILL_SOURCE_DIR/tests/cli/packtool.py" patch "$setup" "$E2E_WORK/damaged.exe" strong_payload_flip seal ||
    die "cannot make the damaged package"
"$QUILLPACK" verify "$E2E_WORK/damaged.exe" >/dev/null 2>&1; status=$?
expect_eq "quillpack verify of the damaged strong block" 6 "$status"
start_app "$E2E_WORK/damaged.exe"
drive wait-window QuillsetWizard 90 :: click next :: wait-page destinationpage
drive settext installpath 'C:\Program Files\Quill Strong Damaged' :: click next
box=$(drive wait-box Error 120)
case $box in
    "An error occurred during the installation process."*) ;;
    *) fail "damaged strong block: box says '$box'" ;;
esac
shot 00-damaged-block
drive box-click Error 1
wait_app 30
expect_no_key "$UNINSTALL\\Quill Strong"
expect_no_key "$APP_PATHS\\strong.exe"
expect_gone 'C:\windows\quillui.exe'

start_app "$setup"
drive wait-window QuillsetWizard 90 :: wait-page welcomepage
drive click next :: wait-page destinationpage
dest='C:\Program Files\Quill Strong'
drive settext installpath "$dest" :: click next :: wait-page finishpage 120
shot 01-finish
expect_eq "finish label" "Quill Strong was successfully installed on your computer." "$(drive text finishlabel)"
drive click launch :: click finish
wait_app 30
drive wait-no-process strong.exe 30
for f in strong.exe data/empty.bin data/block.bin data/text.txt; do
    cmp -s "$src/$f" "$(upath "$dest\\${f//\//\\}")" || fail "installed $f differs from its source"
done
expect_key "$UNINSTALL\\Quill Strong"
