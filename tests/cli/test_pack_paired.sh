#!/usr/bin/env bash
# quillpack extract of a package large enough for two engines at once (each
# with its own run of entries): every file comes back byte for byte, plain
# and enciphered, and an entry whose data does not match its record is
# reported as itself, the first in directory order when both runs meet one.
. "$(dirname "$0")/pack_common.sh"

SRC=$WORK/src
python3 - "$SRC" <<'EOF_GEN' || fail "making the sources"
import os, random, sys
rng = random.Random(27)
root = sys.argv[1]
words = [b"alpha", b"beta", b"gamma", b"delta", b"quill", b"set", b"\r\n", b" "]
for i in range(48):
    folder = os.path.join(root, "files", ("one", "two", "three")[i % 3])
    os.makedirs(folder, exist_ok=True)
    size = 150000 + rng.randrange(200000)
    if i % 2:
        data = rng.randbytes(size)
    else:
        data = b"".join(rng.choice(words) for _ in range(size // 4))[:size]
    with open(os.path.join(folder, "f%02d.bin" % i), "wb") as f:
        f.write(data)
EOF_GEN
python3 "$PACKTOOL" context "$WORK/ctx.bin" 27
make_stub "$WORK/stub.exe" 998
cat >"$SRC/project.qsp" <<'EOF_PROJECT'
[program]
name = Paired
main = one\f00.bin
[files]
files/ = .
EOF_PROJECT
[ "$(du -sb "$SRC/files" | cut -f1)" -gt $((8 << 20)) ] || fail "the sources are too small for two engines"

PKG=$WORK/paired.exe
expect_exit 0 "build" "$QUILLPACK" build "$SRC/project.qsp" -o "$PKG" --stub "$WORK/stub.exe" || { finish; exit 1; }
expect_exit 0 "build enciphered" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/cipher.exe" \
    --stub "$WORK/stub.exe" --context "$WORK/ctx.bin"

expect_exit 0 "extract" "$QUILLPACK" extract "$PKG" -d "$WORK/x" &&
    { diff -r "$SRC/files" "$WORK/x" >/dev/null || fail "extract: the files differ"; }
grep -qx "extracted 48 files, $(cat "$SRC"/files/*/* | wc -c) bytes" "$WORK/stdout" ||
    fail "extract says: $(cat "$WORK/stdout")"
expect_exit 0 "extract enciphered" "$QUILLPACK" extract "$WORK/cipher.exe" -d "$WORK/xc" --context "$WORK/ctx.bin" &&
    { diff -r "$SRC/files" "$WORK/xc" >/dev/null || fail "extract enciphered: the files differ"; }

# damage OUT INDEX...: a copy of the package whose entries INDEX... record
# one byte more than their data holds, resealed: only the engines find that.
damage() {
    local out=$1
    shift
    python3 - "$PACKTOOL" "$PKG" "$out" "$@" <<'EOF_DAMAGE'
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import packtool as pt
b = bytearray(open(sys.argv[2], "rb").read())
ao, _lo, entries = pt.parse(b)
for index in sys.argv[4:]:
    record, _offset, unpacked, _packed = entries[int(index)]
    b[record + 520:record + 528] = (unpacked + 1).to_bytes(8, "little")
pt.seal(b)
open(sys.argv[3], "wb").write(b)
EOF_DAMAGE
}
name_of() { "$QUILLPACK" list "$PKG" | sed -n "$(($1 + 1))p" | awk '{print $NF}'; }

# entries | the entry the report names
CASES=("3|3" "44|44" "3 44|3" "44 3|3")
for case in "${CASES[@]}"; do
    IFS='|' read -r indices named <<<"$case"
    bad=$WORK/bad-${indices// /-}.exe
    # shellcheck disable=SC2086
    damage "$bad" $indices || { fail "$indices: patching"; continue; }
    expect_exit 6 "damaged entries $indices: extract" "$QUILLPACK" extract "$bad" -d "$WORK/xb-${indices// /-}" &&
        { grep -qF "quillpack: extract: \"$(name_of "$named")\": decodes to " "$WORK/stderr" ||
            fail "damaged entries $indices: the report names another entry: $(cat "$WORK/stderr")"; }
done

finish
