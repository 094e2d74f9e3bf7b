#!/usr/bin/env bash
# The installer's own extraction under Wine against quillpack's natively:
# `setup.exe /S /D=...` (the x86_64 stub) of the PE corpus of bench/run.sh,
# each run in a fresh copy of one Wine prefix, against `quillpack extract` of
# the same package. A one-file package installed the same way gives what
# every run costs whatever it carries (Wine's start, the wizard's windows,
# the registration and its pauses), so the table also shows the extraction's
# own share.
#
#   bash bench/wine-extract.sh [RUNS]      (default 3; best of RUNS)
#
# Optional beside bench/run.sh: needs wine64 and Xvfb (scripts/bootstrap.sh),
# the native build (quillpack) and the win64 stub (quillstub-x64.exe; both
# are built here when missing), about 1.5 GB in $TMPDIR and 5 to 10 minutes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
runs=${1:-3}
pe_dir=${QUILL_BENCH_PE_DIR:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
quillpack=$src/build/native/builder/quillpack
stub=$src/build/win64/setup/quillstub-x64.exe

for tool in /usr/lib/wine/wine64 Xvfb python3; do
    command -v "$tool" >/dev/null || { echo "wine-extract.sh: needs $tool (scripts/bootstrap.sh installs it)" >&2; exit 2; }
done
[ -d "$pe_dir" ] || { echo "wine-extract.sh: $pe_dir is missing (package wine64)" >&2; exit 2; }
if [ ! -x "$quillpack" ]; then
    cmake --preset native -B "$src/build/native" >/dev/null
    cmake --build "$src/build/native" -j2 --target quillpack >/dev/null
fi
if [ ! -f "$stub" ]; then
    cmake --preset win64 -B "$src/build/win64" >/dev/null
    cmake --build "$src/build/win64" -j2 --target quillstub >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quill-bench-wine.XXXXXX")
# shellcheck source=../tests/win/wine-env.sh
. "$src/tests/win/wine-env.sh"
# shellcheck source=../tests/win/xvfb.sh
. "$src/tests/win/xvfb.sh"
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && /usr/lib/wine/wineserver -k 2>/dev/null || true
    quill_xvfb_stop 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
note() { echo "[$(date +%T)] $*" >&2; }

note "assembling the corpus and building the packages"
mkdir -p "$work/pe" "$work/one"
(cd "$pe_dir" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort | awk 'NR <= 200') >"$work/pe.names"
while IFS= read -r name; do cp "$pe_dir/$name" "$work/pe/$name"; done <"$work/pe.names"
cp "$work/pe/$(head -n 1 "$work/pe.names")" "$work/one/"
for corpus in pe one; do
    printf '[program]\nname = Bench %s\nversion = 1\nmain = %s\nfolder = Bench %s\n\n[files]\n%s/ = .\n' \
        "$corpus" "$(head -n 1 "$work/pe.names")" "$corpus" "$corpus" >"$work/$corpus.qsp"
    "$quillpack" build "$work/$corpus.qsp" -o "$work/$corpus.exe" --stub "$stub" >/dev/null
done

secs() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$@"; }

note "quillpack extract, natively"
cat "$work/pe.exe" >/dev/null
native=()
for i in $(seq 1 "$runs"); do
    rm -rf "$work/x"
    sync
    start=$(date +%s.%N)
    "$quillpack" extract "$work/pe.exe" -d "$work/x" >/dev/null
    native+=("$(secs "$start" "$(date +%s.%N)")")
done
if diff -r -q "$work/pe" "$work/x" >/dev/null; then same=yes; else same=no; fi
rm -rf "$work/x"

note "setup.exe /S under Wine, each run in a fresh copy of the prefix"
export QUILL_WINEPREFIX=$work/prefix-base
quill_wine_prefix_init
quill_xvfb_start
declare -A wine
for corpus in one pe; do
    wine[$corpus]=""
    for i in $(seq 1 "$runs"); do
        quill_wine_fresh_prefix "$work/prefix"
        "$QUILL_WINE64" cmd /c echo >/dev/null 2>&1  # the server is up before the clock starts
        sync
        start=$(date +%s.%N)
        code=0
        "$QUILL_WINE64" "$work/$corpus.exe" /S '/D=C:\bench' >/dev/null 2>&1 || code=$?
        took=$(secs "$start" "$(date +%s.%N)")
        /usr/lib/wine/wineserver -k 2>/dev/null || true
        [ "$code" = 0 ] || { echo "wine-extract.sh: setup /S of the $corpus package exited with $code" >&2; exit 1; }
        wine[$corpus]+="$took "
        if [ "$corpus" = pe ] && [ "$i" = 1 ]; then
            if diff -r -q "$work/pe" "$WINEPREFIX/drive_c/bench" >/dev/null; then wsame=yes; else wsame=no; fi
        fi
    done
done

python3 - "$same" "$wsame" "${native[*]}" "${wine[one]}" "${wine[pe]}" <<'EOF'
import sys
same, wsame = sys.argv[1], sys.argv[2]
native, one, pe = (min(float(x) for x in a.split()) for a in sys.argv[3:6])
print()
print("Extraction of the pe corpus (200 files) by the installer under Wine, best of each:")
print("  quillpack extract, natively           %6.2f s   (files identical: %s)" % (native, same))
print("  setup.exe /S, x86_64 stub, wine64     %6.2f s   (files identical: %s)" % (pe, wsame))
print("  setup.exe /S of a one-file package    %6.2f s   (Wine's start, windows, registration)" % one)
print("  the extraction's own share under Wine %6.2f s" % (pe - one))
print("  ratio, whole run:        %5.1fx" % (pe / native))
print("  ratio, extraction share: %5.1fx" % ((pe - one) / native))
EOF
