#!/usr/bin/env bash
# The i686 lane: the shipped 32-bit stub, run for real. This machine's kernel
# runs no 32-bit programs, so the lane boots an emulated i386 machine
# (qemu-system-i386, software emulation) with a Debian i386 guest and 32-bit
# Wine (guest-image.sh builds it once per machine), shares a folder with it
# and runs guest-run.sh there:
#   - the headless engine test with the 32-bit engine, stub and quillpack.exe;
#   - the main job's installer (the sample packed in front of the i686 stub,
#     as scripts/main.sh packs it), walked through the wizard page by page,
#     its files, registry values and shortcuts checked, then uninstalled;
#     then installed and uninstalled silently (/S /D= /LOG=);
#   - the sample packed with a password, installed through the password page;
#   - the sample packed with LZMA in front of quillstub-lzma.exe;
#   - the sample as a per-user package in front of quillstub-user.exe,
#     installed through the wizard and removed by its hand-over copy.
# Every package is built here, with the native quillpack.
# Screenshots of each page go to build/screenshots/i686-*.png; the guest's
# console to build/i686-lane/console.log. A guest that does not power off
# within QUILL_LANE_LIMIT seconds (default 3600) is stopped.
#
# Needs the native and win32 presets built. Exit status 0 when every check
# in the guest passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
started=$(date +%s)
lane=build/i686-lane
share=$lane/share
shots=build/screenshots
quillpack=build/native/builder/quillpack
win32=build/win32
say() { echo "i686 lane: [$(($(date +%s) - started)) s] $*"; }

for f in "$quillpack" "$win32/setup/quillstub.exe" "$win32/setup/quillstub-lzma.exe" "$win32/setup/quillstub-user.exe" \
         "$win32/builder/quillpack.exe" \
         "$win32/tests/win/driver/quilldrive.exe" "$win32/tests/win/headless/quillheadless.exe" \
         "$win32/sample/notes/notes.exe"; do
    [ -f "$f" ] || { echo "i686 lane: missing $f (build the native and win32 presets)"; exit 1; }
done

say "guest image"
image=$(bash tests/i686/guest-image.sh) || { echo "i686 lane: the guest image could not be built"; exit 1; }
say "guest image ready: $image (built in s: $(tr '\n' ' ' <"$image/build-times" 2>/dev/null || echo '?'))"

# ------------------------------------------------------------------ the share
rm -rf "$lane"
mkdir -p "$share/out" "$share/sample" "$share/src/tests/win/e2e_headless" "$shots"
cp sample/sample.qsp sample/notes/readme.txt sample/notes/licence.txt "$win32/sample/notes/notes.exe" "$share/sample/"
pack() {  # pack PROJECT OUT STUB [OPTIONS...]
    local project=$1 out=$2 stub=$3
    shift 3
    "$quillpack" build "$share/sample/$project" -o "$share/$out" --stub "$win32/setup/$stub" "$@" >>"$lane/pack.log" 2>&1 ||
        { cat "$lane/pack.log"; exit 1; }
}
# The sample renamed, with sed expressions of its own for the project file.
variant() {  # variant PROJECT SED-EXPRESSION
    sed -e "$2" sample/sample.qsp >"$share/sample/$1"
}
pack sample.qsp setup.exe quillstub.exe
"$quillpack" info "$share/setup.exe" | sed -n 's/^  archiveOffset *//p' >"$share/archive-offset"
variant vault.qsp 's/Sample Notes/Sample Vault/g'
printf 'open Sesame 42\n' >"$lane/password.txt"
# The lowest count quillpack takes keeps the key derivation quick under
# emulation; the page works the same at any count.
pack vault.qsp protected.exe quillstub.exe --password-file "$lane/password.txt" --iterations 100000
# LZMA, solid across files and over several blocks, the x86 filter on the
# program.
for i in $(seq 1 8000); do printf 'line %05d of the strong sample, the same words again\r\n' "$((i % 700))"; done \
    >"$share/sample/data.txt"
variant strong.qsp 's/Sample Notes/Sample Strong/g; s/^readme.txt = .$/&\ndata.txt = data/'
pack strong.qsp lzma.exe quillstub-lzma.exe --codec lzma --dict 1M
variant user.qsp 's/Sample Notes/Sample Own/g; s/^\[program\]$/&\nscope = user/'
pack user.qsp user.exe quillstub-user.exe
"$quillpack" info "$share/user.exe" | sed -n 's/^  archiveOffset *//p' >"$share/user-offset"
cp "$win32/setup/quillstub.exe" "$win32/builder/quillpack.exe" "$win32/tests/win/driver/quilldrive.exe" \
   "$win32/tests/win/headless/quillheadless.exe" tests/i686/guest-run.sh tests/i686/guest-wine "$share/"
cp tests/win/wine-env.sh "$share/src/tests/win/"
cp tests/win/e2e_headless/test_headless_install.sh "$share/src/tests/win/e2e_headless/"
# quillpack for the headless test: the 32-bit quillpack.exe under the guest's
# Wine, given Linux paths as Z: paths, its output without CRs.
cat >"$share/quillpack" <<'EOF'
#!/bin/bash
args=()
for a in "$@"; do
    case $a in
        /*) args+=("Z:${a//\//\\}") ;;
        *) args+=("$a") ;;
    esac
done
"$(dirname "$0")/guest-wine" "$(dirname "$0")/quillpack.exe" "${args[@]}" </dev/null | tr -d '\r'
exit "${PIPESTATUS[0]}"
EOF
chmod +x "$share/quillpack" "$share/guest-run.sh" "$share/guest-wine"
# QUILL_LANE_HEADLESS=0 leaves out the headless engine test (the longest part).
[ "${QUILL_LANE_HEADLESS:-1}" = 0 ] && : >"$share/skip-headless"

# ------------------------------------------------------------------ the guest
say "booting the guest (time limit ${QUILL_LANE_LIMIT:-3600} s)"
guest_started=$(date +%s)
timeout --signal=KILL "${QUILL_LANE_LIMIT:-3600}" \
    qemu-system-i386 -m 2048 -smp "${QUILL_GUEST_CPUS:-2}" -accel tcg,thread=multi -nographic -no-reboot \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "console=ttyS0 quill=test panic=1 quiet" \
    -drive file="$image/root.img",format=raw,if=virtio,snapshot=on \
    -virtfs local,path="$share",mount_tag=share,security_model=none,id=share \
    -nic none </dev/null >"$lane/console.log" 2>&1
status=$?
guest_seconds=$(($(date +%s) - guest_started))
[ $status -eq 137 ] && say "the guest did not end within the time limit; console: $lane/console.log"

rm -f "$shots"/i686-*.png
for bmp in "$share"/out/i686-*.bmp; do
    [ -f "$bmp" ] || continue
    convert "$bmp" "$shots/$(basename "${bmp%.bmp}").png" && echo "   screenshot $shots/$(basename "${bmp%.bmp}").png"
done
result=$(cat "$share/out/result" 2>/dev/null)
# The lane's own time: boot (to the guest's test script), display and Wine,
# the tests themselves, and the whole guest run as the host saw it.
times=$(tr '\n' ' ' <"$share/out/times" 2>/dev/null)
say "guest result: ${result:-none}; guest times (s): ${times:-none}; guest run $guest_seconds s"
say "console: $lane/console.log, log: $share/out/guest.log"
if [ -z "$result" ]; then
    tail -n 30 "$lane/console.log"
    exit 1
fi
if grep -E '^FAIL|^  (expected|actual)' "$share/out/guest.log"; then
    for log in setup uninstall; do
        [ -s "$share/out/$log.log" ] && { echo "--- $share/out/$log.log (Wine errors):"; tail -n 15 "$share/out/$log.log"; }
    done
fi
[[ $result == *" failures=0" ]]
