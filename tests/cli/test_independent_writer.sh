#!/usr/bin/env bash
# Packages written by the independent Python writer (tests/tools/indep_package.py)
# must be listed, verified and extracted by quillpack byte for byte. The writer
# makes block choices of its own: other piece sizes, raw blocks mixed with LZ
# blocks, literal-coded tails, lastBlock 257, chains ended by an empty header,
# raw blocks whose bit count is not a multiple of 64, enciphered payloads.
#
# Environment (set by ctest): QUILLPACK, QUILL_SOURCE_DIR.
. "$(dirname "$0")/pack_common.sh"
WRITER="$QUILL_SOURCE_DIR/tests/tools/indep_package.py"

python3 "$WRITER" decode-check || fail "writer self-test"

# Source files: name|subPath|how to make it.
SRC="$WORK/src"
mkdir -p "$SRC"
python3 - "$SRC" <<'EOF'
import os, random, sys
src = sys.argv[1]
rng = random.Random(20240611)
def put(name, data):
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)
put("empty.dat", b"")
put("readme.txt", b"Quillset test program\r\nsecond line\r\n")
put("block.bin", bytes(rng.getrandbits(8) for _ in range(65536 + 5)))
put("noise.bin", bytes(rng.getrandbits(8) for _ in range(200 * 1024 + 3)))
words = [b"quill", b"ink", b"parchment", b"feather", b"scribe", b"margin", b"folio"]
text = b" ".join(rng.choice(words) + b"%d" % rng.randrange(40) for _ in range(24000))
put("manual.txt", text[:150 * 1024])
EOF
FILES=(
    "empty.dat|"
    "readme.txt|"
    "block.bin|\\data"
    "noise.bin|\\data\\raw"
    "manual.txt|\\doc"
)

printf 'MZ' >"$WORK/stub.exe"
head -c 3000 /dev/zero >>"$WORK/stub.exe"
printf 'Licence terms\r\nUse at your own risk.\r\n' >"$WORK/licence.txt"
python3 "$WRITER" makecontext "$WORK/ctx.bin" --seed 77 || fail "makecontext"

# check_package NAME ENCRYPTED WRITER-OPTIONS...
check_package() {
    local name=$1 encrypted=$2
    shift 2
    local pkg="$WORK/$name.exe" out="$WORK/out-$name"
    local args=() entry file sub ctx=()
    for entry in "${FILES[@]}"; do
        file=${entry%%|*}
        sub=${entry#*|}
        args+=("$SRC/$file=$sub")
    done
    [ "$encrypted" = yes ] && ctx=(--context "$WORK/ctx.bin")

    if ! python3 "$WRITER" write "$pkg" --stub "$WORK/stub.exe" --name "Indie $name" \
            --main readme.txt --startmenu '\Maker\Indie' --subfolder '\Indie' \
            "${ctx[@]}" "$@" "${args[@]}"; then
        fail "$name: writer failed"
        return
    fi

    if expect_exit 0 "$name: list" "$QUILLPACK" list "$pkg"; then
        for entry in "${FILES[@]}"; do
            grep -qF "${entry%%|*}" "$WORK/stdout" || fail "$name: list lacks ${entry%%|*}"
        done
    fi
    expect_exit 0 "$name: verify" "$QUILLPACK" verify "$pkg" "${ctx[@]}"
    if [ "$encrypted" = yes ]; then
        expect_exit 7 "$name: verify without context" "$QUILLPACK" verify "$pkg"
    fi
    expect_exit 0 "$name: extract" "$QUILLPACK" extract "$pkg" -d "$out" "${ctx[@]}" || return
    for entry in "${FILES[@]}"; do
        file=${entry%%|*}
        sub=${entry#*|}
        local dest="$out${sub//\\//}/$file"
        cmp -s "$SRC/$file" "$dest" || fail "$name: $dest differs from $file"
    done
}

#             name          encrypted  writer options
check_package compressed    no
check_package stored        no         --store
check_package licence       no         --licence "$WORK/licence.txt"
check_package pieces        no         --piece 1000
check_package odd-pieces    no         --piece 4099 --licence "$WORK/licence.txt"
check_package last257       no         --last257 --piece 30000
check_package zero-end      no         --zero-end --store --slack
check_package enc           yes
check_package enc-stored    yes        --store --licence "$WORK/licence.txt"
check_package enc-pieces    yes        --piece 1000 --last257 --slack

finish
