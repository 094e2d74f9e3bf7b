#!/usr/bin/env bash
# The whole test suite: native unit and command-line tests, the Windows tests
# under Wine, structural and size checks of the 32-bit stub, and short fuzz
# runs.
# Ends with one line "total: N passed, M failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/bootstrap.sh || exit 1
. scripts/build-all.sh
quill_build native win64 win32 fuzz || { echo "build failed"; exit 1; }

# One virtual display and one Wine prefix for the whole run (the prefix
# remembers the display it was made with).
. tests/win/xvfb.sh
quill_xvfb_start || exit 1
stop_all() {
    WINEPREFIX=$QUILL_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null
    quill_xvfb_stop
}
trap stop_all EXIT
export QUILL_WINEPREFIX=${QUILL_WINEPREFIX:-$root/build/wineprefix}
[ -d "$QUILL_WINEPREFIX" ] && WINEPREFIX=$QUILL_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null
rm -rf "$QUILL_WINEPREFIX"
. tests/win/wine-env.sh
quill_wine_prefix_init

passed=0
failed=0
results=()

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
    local dir=$1 log
    log=$(mktemp)
    (cd "$dir" && ctest --output-on-failure -j 2) 2>&1 | tee "$log"
    local line
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    rm -f "$log"
    if [ -z "$line" ]; then
        failed=$((failed + 1)); results+=("$dir: no ctest summary"); return
    fi
    local bad total
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    results+=("$dir: $line")
}

# Runs one named check script; counts as one test.
run_check() {
    local name=$1; shift
    echo "== $name"
    if "$@"; then
        passed=$((passed + 1)); results+=("$name: passed")
    else
        failed=$((failed + 1)); results+=("$name: FAILED")
    fi
}

run_ctest build/native
run_ctest build/win64
run_check "i686 stub structure" bash tests/win/check-stub.sh build/win32/setup/quillstub.exe i386
# The shipped stub's size budget: a build check, not a timed test. It is a
# ratchet: it steps down to what the stub measures, and a feature raises it
# only by what it measured, never past 128 KiB. 116 KiB (116 736 bytes) held
# every feature with the light text type. Then, each measured on that base:
#   refusing device names, files stored twice and data of another size
#   than recorded                                                +2560
#   DLL loading (known DLLs imported, the common controls and shell32
#   loaded from the system folder, the load-configuration directory), and
#   the refusal of links at the log, the shortcuts and the uninstaller +2560
#   our own removal walk that never follows a link, in place of the
#   shell's recursive delete; honest partial uninstalls; group checks +6656
# Together they measure 128 000 bytes (512 less than the sum, the sections
# share their padding). Then:
#   an access list of its own for a machine-wide destination created
#   outside Program Files                                          +512
# Cuts without a change of behaviour, measured on their own: the careful LZ
# loop alone (-1536), smaller wizard, forms, folder tree, log, cipher, side
# picture and package checks (-3072 and -2048), texts stored once and lists
# built without initialisers (-2560). Features, measured on their own: the
# product identity, its refusals and updates (+4608), the manifest and the
# removal of exactly what an installation made (+7168). Together they
# measure 131 072 bytes, the ceiling. Then cuts without a change of
# behaviour, measured in turn: lists that grow by one untyped function for
# every element type (-1536), shortcut files named by one function (-512),
# a failed step's subject taken by reference (-512), the Shell Folders value
# names and two sentences stored once (-512), the stack kept at 4-byte
# alignment, the wizard's texts set by a table, a shortcut's extension
# compared in place, a name in a folder composed in one text, one refusal of
# the start and one use of a typed password (-512 together). Together they
# measure 127 488 bytes. Then, measured on that base: the delay-load thunks
# kept in the link (without them the first shell32 call jumped to address 0)
# and the refusal of links on the way of every extracted file, +512
# together (.text +648). Then the stub linked as one optimised program
# (link-time optimisation: inlined across files, unreached code dropped),
# -5632: 122 368 bytes. The LZMA and per-user stubs shrank by 6 144 and
# 6 656 bytes, and their margins below step down to what they measure.
stub_budget=122368
run_check "i686 stub size within $((stub_budget / 1024)) KiB" python3 tools/stubsize.py --exe build/win32/setup/quillstub.exe --budget $stub_budget
run_check "i686 LZMA stub structure" bash tests/win/check-stub.sh build/win32/setup/quillstub-lzma.exe i386
# The LZMA decoder adds 8.5 KB to the default stub (12 KB before the stub
# was optimised as one program), the x86-64 call filter's decoder included
# (.text +144, within the section's padding).
lzma_budget=$((stub_budget + 8704))
run_check "i686 LZMA stub size within $((lzma_budget / 1024)) KiB" python3 tools/stubsize.py --exe build/win32/setup/quillstub-lzma.exe --budget $lzma_budget
run_check "x86_64 stub structure" bash tests/win/check-stub.sh build/win64/setup/quillstub-x64.exe x86-64
run_check "i686 user-scope stub structure" bash tests/win/check-stub.sh build/win32/setup/quillstub-user.exe i386 user
# The per-user stub also carries the hand-over to a temporary copy (its
# uninstaller lives in the folder it removes): it measures 4.5 KB more.
user_budget=$((stub_budget + 4608))
run_check "i686 user-scope stub size within $((user_budget / 1024)) KiB" python3 tools/stubsize.py --exe build/win32/setup/quillstub-user.exe --budget $user_budget
run_check "i686 user-scope LZMA stub structure" bash tests/win/check-stub.sh build/win32/setup/quillstub-user-lzma.exe i386 user
user_lzma_budget=$((user_budget + 8704))
run_check "i686 user-scope LZMA stub size within $((user_lzma_budget / 1024)) KiB" python3 tools/stubsize.py --exe build/win32/setup/quillstub-user-lzma.exe --budget $user_lzma_budget
run_check "x86_64 user-scope stub structure" bash tests/win/check-stub.sh build/win64/setup/quillstub-user-x64.exe x86-64 user
# The shipped 32-bit stub run for real, inside an emulated i386 machine with
# 32-bit Wine: the main job's installer through its wizard and silently, a
# password-protected, an LZMA and a per-user package, and the headless
# engine test. Without a cached guest image for its recipe it first builds
# one (tests/i686/guest-image.sh; about 5 minutes here, most of it making the
# Wine prefix in the emulator). It runs on every machine; QUILL_I686_LANE=0
# leaves it out for a quick local run, and says so.
if [ "${QUILL_I686_LANE:-1}" = 0 ]; then
    skipped="i686 lane: LEFT OUT by QUILL_I686_LANE=0"
    echo "== $skipped"
    results+=("$skipped")
else
    run_check "i686 lane (shipped stubs in qemu-system-i386)" bash tests/i686/run-lane.sh
fi
run_check "fuzz lzdecode" bash fuzz/run.sh build/fuzz/fuzz/fuzz_lzdecode fuzz/corpus/lzdecode "${QUILL_FUZZ_SECONDS:-30}"
run_check "fuzz package" bash fuzz/run.sh build/fuzz/fuzz/fuzz_package fuzz/corpus/package "${QUILL_FUZZ_SECONDS:-30}"
# The extraction target starts from the package seeds.
run_check "fuzz extract" bash fuzz/run.sh build/fuzz/fuzz/fuzz_extract fuzz/corpus/package "${QUILL_FUZZ_SECONDS:-30}"
run_check "fuzz strong" bash fuzz/run.sh build/fuzz/fuzz/fuzz_strong fuzz/corpus/strong "${QUILL_FUZZ_SECONDS:-30}"

echo
printf '%s\n' "${results[@]}"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
