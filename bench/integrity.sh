#!/usr/bin/env bash
# What the integrity check costs: the installer's start-up (from launch to
# the first wizard page) on a 1 GB package under Wine, with and without the
# integrity record, and quillpack's own digest check natively.
#
#   bash bench/integrity.sh [SIZE_MB]      (default 1024)
#
# Needs the native and win64 builds (quillpack, quillstub-x64.exe, quilldrive.exe)
# and about 3 x SIZE_MB of free space in $TMPDIR. Prints the time per 100 MB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
mb=${1:-1024}
quillpack=$src/build/native/builder/quillpack
stub=$src/build/win64/setup/quillstub-x64.exe
driver=$src/build/win64/tests/win/driver/quilldrive.exe
for f in "$quillpack" "$stub" "$driver"; do
    [ -f "$f" ] || { echo "integrity.sh: missing $f (build the native and win64 presets)" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-bench-integrity.XXXXXX")
# shellcheck source=../tests/win/wine-env.sh
. "$src/tests/win/wine-env.sh"
# shellcheck source=../tests/win/xvfb.sh
. "$src/tests/win/xvfb.sh"
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    quill_xvfb_stop 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== a $mb MB package (stored, pseudo-random data)"
mkdir -p "$work/src"
# (head ends the endless stream early; its broken pipe is not a failure.)
{ openssl enc -aes-128-ctr -pass pass:quill -nosalt -pbkdf2 </dev/zero 2>/dev/null || true; } |
    head -c "$((mb * 1024 * 1024))" >"$work/src/data.bin"
printf '[program]\nname = Bench\nmain = data.bin\n[files]\ndata.bin = .\n' >"$work/src/bench.qsp"
"$quillpack" build "$work/src/bench.qsp" -o "$work/with.exe" --stub "$stub" --store
# The same package without the record: its extension area zeroed.
cp "$work/with.exe" "$work/without.exe"
size=$(stat -c %s "$work/with.exe")
dd if=/dev/zero of="$work/without.exe" bs=1 seek=$((size - 5236 + 4456)) count=780 conv=notrunc status=none
rm -f "$work/src/data.bin"

calc() { python3 -c "print($1)"; }
best() {  # best COMMAND...: the best wall time of three runs, in seconds
    local b=999999 t start
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        t=$(calc "$(date +%s.%N) - $start")
        b=$(calc "min($b, $t)")
    done
    printf '%.3f' "$b"
}

echo "== quillpack verify (native, OpenSSL): decoding and digest"
v_with=$(best "$quillpack" verify "$work/with.exe")
v_without=$(best "$quillpack" verify "$work/without.exe")

echo "== installer start-up under Wine (launch to the welcome page)"
quill_wine_fresh_prefix "$work/prefix"
quill_xvfb_start
/usr/lib/wine/wineserver -p
startup() {  # startup EXE: launch, wait for the wizard, close it
    /usr/lib/wine/wine64 "$1" >/dev/null 2>&1 &
    local pid=$!
    /usr/lib/wine/wine64 "$driver" wait-window QuillsetWizard 300 >/dev/null 2>&1
    kill "$pid" 2>/dev/null
    /usr/lib/wine/wine64 "$driver" wait-no-process "$(basename "$1")" 30 >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
}
startup "$work/without.exe"  # warms the prefix and the file cache
s_with=$(best startup "$work/with.exe")
s_without=$(best startup "$work/without.exe")

per100() { calc "($1 - $2) * 100 / $mb"; }
echo
printf '%-44s %8s %8s %14s\n' "" "with" "without" "per 100 MB"
printf '%-44s %7.2fs %7.2fs %13.3fs\n' "installer start-up, Wine, bcrypt SHA-256" "$s_with" "$s_without" \
    "$(per100 "$s_with" "$s_without")"
printf '%-44s %7.2fs %7.2fs %13.3fs\n' "quillpack verify, native, OpenSSL SHA-256" "$v_with" "$v_without" \
    "$(per100 "$v_with" "$v_without")"
