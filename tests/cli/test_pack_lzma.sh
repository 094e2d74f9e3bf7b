#!/usr/bin/env bash
# quillpack build --codec lzma: round trips through verify and extract, the
# project's codec keys, the stub's codec marker, and damaged strong blocks.
. "$(dirname "$0")/pack_common.sh"

SRC=$WORK/src
python3 "$PACKTOOL" gen "$SRC" || fail "making the sources"
python3 "$PACKTOOL" context "$WORK/ctx.bin" 9
# A stub that declares the decoder, and one without it (as the default
# 32-bit stub).
python3 "$PACKTOOL" stub "$WORK/stub.exe" 1000 lzma
make_stub "$WORK/old-stub.exe" 1000
# A Windows program for the x86 filter, when one is at hand.
pe=$(ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll 2>/dev/null | head -n 1)
[ -n "$pe" ] && cp "$pe" "$SRC/bin/lib.dll"
cat >"$SRC/project.qsp" <<'EOF_PROJECT'
[program]
name = Strong
main = app.exe
licence = licence.txt
[files]
bin/ = .
empty.dat = data
exact64k.txt = data
exact128k.txt = data
plus5.bin = data
noise.bin = data
noise64k.bin = data
tail7.bin = data
docs/ = docs
EOF_PROJECT
STUB_SIZE=$(wc -c <"$WORK/stub.exe")

check_roundtrip() {  # check_roundtrip PACKAGE WHAT [--context FILE]
    local pkg=$1 what=$2
    shift 2
    python3 "$PACKTOOL" layout "$pkg" "$STUB_SIZE" || fail "$what: layout"
    expect_exit 0 "$what: verify" "$QUILLPACK" verify "$pkg" "$@"
    rm -rf "$WORK/x"
    expect_exit 0 "$what: extract" "$QUILLPACK" extract "$pkg" -d "$WORK/x" "$@"
    for f in bin/app.exe empty.dat exact64k.txt exact128k.txt plus5.bin noise.bin noise64k.bin tail7.bin \
             docs/readme.txt docs/sub/deep.txt docs/sub/odd.bin; do
        local dest=data/$(basename "$f")
        case $f in bin/*) dest=$(basename "$f") ;; docs/*) dest=$f ;; esac
        cmp -s "$SRC/$f" "$WORK/x/$dest" || fail "$what: $f differs after extraction"
    done
    if [ -n "$pe" ]; then cmp -s "$SRC/bin/lib.dll" "$WORK/x/lib.dll" || fail "$what: lib.dll differs"; fi
}

PKG=$WORK/strong.exe
expect_exit 0 "build --codec lzma" "$QUILLPACK" build "$SRC/project.qsp" -o "$PKG" --stub "$WORK/stub.exe" \
    --codec lzma || { finish; exit 1; }
check_roundtrip "$PKG" "lzma"
"$QUILLPACK" info "$PKG" >"$WORK/info"
grep -q '^  codec  *lzma, dictionary [0-9]* KiB, lc 3 lp 0 pb 0 (one stream, solid)$' "$WORK/info" ||
    fail "info shows the codec: $(grep codec "$WORK/info")"
if [ -n "$pe" ]; then
    [ "$(grep -c '^  filter  *x86 branches$' "$WORK/info")" -eq 1 ] || fail "info: one file with the x86 filter"
fi
# A stub that reads version 2 of the codec record gets the x86-64 call filter
# for x86-64 programs (the wine library is one); one that reads version 1
# keeps the x86 branch filter above.
python3 "$PACKTOOL" stub "$WORK/stub2.exe" 1000 lzma2
expect_exit 0 "build with a version 2 stub" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/calls.exe" \
    --stub "$WORK/stub2.exe" --codec lzma
check_roundtrip "$WORK/calls.exe" "version 2"
if [ -n "$pe" ]; then
    "$QUILLPACK" info "$WORK/calls.exe" >"$WORK/info2"
    [ "$(grep -c '^  filter  *x86-64 calls$' "$WORK/info2")" -eq 1 ] || fail "info: one file with the call filter"
fi
# The stream holds files alike in a row: grouped by extension, then by name
# (the directory lists them in that order); the LZ package keeps the project's.
"$QUILLPACK" list "$PKG" | awk '{print $NF}' | sed 's|.*\\||' >"$WORK/order"
[ "$(tr '\n' ' ' <"$WORK/order")" = "$( (cd "$SRC" && find . -type f ! -name '*.qsp' ! -name licence.txt) |
    sed 's|.*/||' | awk -F. '{print (NF > 1 ? $NF : "") "\t" $0}' | LC_ALL=C sort -s -t "$(printf '\t')" -k1,1 -k2,2 | cut -f2 |
    tr '\n' ' ')" ] || fail "stream order: $(tr '\n' ' ' <"$WORK/order")"
# Smaller than the LZ package of the same files, and two builds are identical.
expect_exit 0 "build lz" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/lz.exe" --stub "$WORK/stub.exe"
[ "$(wc -c <"$PKG")" -lt "$(wc -c <"$WORK/lz.exe")" ] || fail "the lzma package is not smaller than the lz one"
expect_exit 0 "build lzma again" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/again.exe" --stub "$WORK/stub.exe" \
    --codec lzma
cmp -s "$PKG" "$WORK/again.exe" || fail "two lzma builds differ"

# Enciphered, with a small dictionary; the project file's keys.
expect_exit 0 "build lzma enciphered" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/cipher.exe" \
    --stub "$WORK/stub.exe" --codec lzma --dict 64K --context "$WORK/ctx.bin" || { finish; exit 1; }
check_roundtrip "$WORK/cipher.exe" "lzma enciphered" --context "$WORK/ctx.bin"
"$QUILLPACK" info "$WORK/cipher.exe" | grep -q 'codec  *lzma, dictionary 64 KiB' || fail "info: --dict 64K"
sed 's/^\[program\]$/[program]\ncodec = LZMA\ndict = 4M/' "$SRC/project.qsp" >"$SRC/keys.qsp"
expect_exit 0 "build from the project's keys" "$QUILLPACK" build "$SRC/keys.qsp" -o "$WORK/keys.exe" \
    --stub "$WORK/stub.exe"
"$QUILLPACK" info "$WORK/keys.exe" | grep -q 'codec  *lzma, dictionary' || fail "codec = lzma in the project"
expect_exit 0 "--codec lz overrides the project" "$QUILLPACK" build "$SRC/keys.qsp" -o "$WORK/keys-lz.exe" \
    --stub "$WORK/old-stub.exe" --codec lz
"$QUILLPACK" info "$WORK/keys-lz.exe" | grep -q '^  codec  *lz (blocks of their own)$' || fail "--codec lz"

# Refusals: one line, nothing written.
expect_exit 2 "stub without the decoder" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/old.exe" \
    --stub "$WORK/old-stub.exe" --codec lzma
grep -qF "old-stub.exe' has no LZMA decoder (the default stubs leave it out to stay small), so it cannot unpack --codec lzma; give quillstub-lzma.exe, which carries the decoder, or pack with --codec lz" "$WORK/stderr" ||
    fail "old stub message: $(cat "$WORK/stderr")"
sed 's/^\[program\]$/[program]\nscope = user/' "$SRC/project.qsp" >"$SRC/user.qsp"
expect_exit 2 "per-user stub without the decoder" "$QUILLPACK" build "$SRC/user.qsp" -o "$WORK/old.exe" \
    --stub "$WORK/old-stub.exe" --codec lzma
grep -qF "give quillstub-user-lzma.exe, which carries the decoder" "$WORK/stderr" ||
    fail "per-user old stub message: $(cat "$WORK/stderr")"
[ ! -e "$WORK/old.exe" ] || fail "a package was written for the old stub"
python3 "$PACKTOOL" stub "$WORK/other-stub.exe" 1000 zstd3
expect_exit 2 "stub with other codecs only" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/old.exe" \
    --stub "$WORK/other-stub.exe" --codec lzma
grep -q "it reads only: zstd/3;); give quillstub-lzma.exe" "$WORK/stderr" || fail "other stub message: $(cat "$WORK/stderr")"
expect_exit 1 "unknown codec" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/bad.exe" --stub "$WORK/stub.exe" \
    --codec zip
for dict in 3K 65M 12X "" M; do
    expect_exit 1 "--dict '$dict'" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/bad.exe" \
        --stub "$WORK/stub.exe" --codec lzma --dict "$dict"
done
expect_exit 1 "--dict without lzma" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/bad.exe" \
    --stub "$WORK/stub.exe" --dict 1M
expect_exit 1 "--store with lzma" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/bad.exe" \
    --stub "$WORK/stub.exe" --codec lzma --store
sed 's/^\[program\]$/[program]\ndict = 4M/' "$SRC/project.qsp" >"$SRC/dictonly.qsp"
expect_exit 2 "dict without codec in the project" "$QUILLPACK" build "$SRC/dictonly.qsp" -o "$WORK/bad.exe" \
    --stub "$WORK/stub.exe"
[ ! -e "$WORK/bad.exe" ] || fail "a refused build wrote a package"

# Damage behind a matching digest (the patch reseals the integrity record, as
# a package built with the damage would be): the block's data is reported,
# extraction stops with "File corrupt".
# case|exit code of verify
CASES=(
    "strong_payload_flip|6"
    "strong_crc_flip|6"
    "strong_position|6"
    "strong_bitlength_short|6"
    "codec_record_version|5"
    "codec_record_dictionary|5"
)
[ -n "$pe" ] && CASES+=("filter_record_overrun|5")
for case in "${CASES[@]}"; do
    IFS='|' read -r name code <<<"$case"
    bad=$WORK/$name.exe
    python3 "$PACKTOOL" patch "$PKG" "$bad" "$name" seal || { fail "$name: patching"; continue; }
    expect_exit "$code" "$name: verify" "$QUILLPACK" verify "$bad"
    expect_exit 0 "$name: list" "$QUILLPACK" list "$bad"
    expect_exit 6 "$name: extract" "$QUILLPACK" extract "$bad" -d "$WORK/x-$name"
    grep -q ': File corrupt (' "$WORK/stderr" || fail "$name: extract says: $(cat "$WORK/stderr")"
done
python3 "$PACKTOOL" patch "$PKG" "$WORK/flip.exe" strong_payload_flip seal
"$QUILLPACK" verify "$WORK/flip.exe" 2>"$WORK/stderr"
# The first strong block is the first file of the stream: files go by type.
grep -q '^quillpack: verify: "data\\noise.bin": a strong block is damaged at offset [0-9]*$' "$WORK/stderr" ||
    fail "damage report: $(cat "$WORK/stderr")"

finish
