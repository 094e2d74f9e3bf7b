#!/usr/bin/env bash
# quillpack build, then list, verify and extract: every packed file comes back
# byte for byte, the records lie where the layout puts them, and the same
# inputs give the same package (enciphered ones differ only in their random
# vectors and salt). For plain, stored, fast, enciphered, stored and
# enciphered, and password-protected packages.
. "$(dirname "$0")/pack_common.sh"

SRC=$WORK/src
python3 "$PACKTOOL" gen "$SRC" || fail "making the sources"
python3 "$PACKTOOL" context "$WORK/ctx.bin" 99
python3 "$PACKTOOL" context "$WORK/other.bin" 100
printf 'open sesame\n' >"$WORK/pw.txt"
printf 'open sesamE\n' >"$WORK/wrong-pw.txt"
make_stub "$WORK/stub.exe" 998
cat >"$SRC/project.qsp" <<'EOF_PROJECT'
# A project with every kind of file the tests care about.
[program]
name = Round Trip           ; shown in titles
version = 2.5 beta
main = app.exe
folder = Nordwick\Round Trip
startmenu = Nordwick\Round Trip
appdata = Nordwick\Round Trip
licence = licence.txt

[shortcuts]
Read me = docs\readme.txt
"Deep; text" = docs/sub/deep.txt

[files]
bin/app.exe = .
tail7.bin = .
empty.dat = data
exact64k.txt = data
exact128k.txt = data
plus5.bin = data/raw
noise.bin = data\raw
noise64k.bin = data/raw
docs/ = docs
docs/readme.txt = extra | readonly hidden
EOF_PROJECT

# The tree an extraction must give.
EXPECT=$WORK/expect
mkdir -p "$EXPECT/data/raw" "$EXPECT/extra"
cp "$SRC/bin/app.exe" "$SRC/tail7.bin" "$EXPECT/"
cp "$SRC/empty.dat" "$SRC/exact64k.txt" "$SRC/exact128k.txt" "$EXPECT/data/"
cp "$SRC/plus5.bin" "$SRC/noise.bin" "$SRC/noise64k.bin" "$EXPECT/data/raw/"
cp -r "$SRC/docs" "$EXPECT/docs"
cp "$SRC/docs/readme.txt" "$EXPECT/extra/"
FILE_COUNT=$(find "$EXPECT" -type f | wc -l)
BYTE_COUNT=$(find "$EXPECT" -type f -exec cat {} + | wc -c)

# name|build options|enciphered|compressed|key for verify and extract|a wrong key
VARIANTS=(
    "plain||no|yes||"
    "store|--store|no|no||"
    "fast|--fast|no|yes||"
    "cipher|--context $WORK/ctx.bin|yes|yes|--context $WORK/ctx.bin|--context $WORK/other.bin"
    "store_cipher|--store --context $WORK/ctx.bin|yes|no|--context $WORK/ctx.bin|--context $WORK/other.bin"
    "password|--password-file $WORK/pw.txt --iterations 100000|yes|yes|--password-file $WORK/pw.txt|--password-file $WORK/wrong-pw.txt"
)

for variant in "${VARIANTS[@]}"; do
    IFS='|' read -r name options enciphered compressed key wrongkey <<<"$variant"
    pkg=$WORK/$name.exe
    # shellcheck disable=SC2086
    expect_exit 0 "$name: build" "$QUILLPACK" build "$SRC/project.qsp" -o "$pkg" --stub "$WORK/stub.exe" $options || continue
    python3 "$PACKTOOL" layout "$pkg" 1000 || fail "$name: layout"

    expect_exit 0 "$name: list" "$QUILLPACK" list "$pkg"
    [ "$(wc -l <"$WORK/stdout")" -eq "$FILE_COUNT" ] || fail "$name: list shows $(wc -l <"$WORK/stdout") lines"
    grep -q '^RH-- .* extra\\readme.txt$' "$WORK/stdout" || fail "$name: attributes of extra\\readme.txt"
    grep -q '^---A .* data\\raw\\plus5.bin$' "$WORK/stdout" || fail "$name: data\\raw\\plus5.bin"

    expect_exit 0 "$name: info" "$QUILLPACK" info "$pkg"
    grep -q "encrypted  *$enciphered" "$WORK/stdout" || fail "$name: info encrypted"
    grep -q "compressed  *$compressed" "$WORK/stdout" || fail "$name: info compressed"
    grep -q 'licence  *yes, 38 bytes' "$WORK/stdout" || fail "$name: info licence"
    grep -q 'shortcut 2  *"Deep; text" -> docs\\sub\\deep.txt' "$WORK/stdout" || fail "$name: info shortcut"
    grep -q 'stored folder  *C:\\Program Files\\Nordwick\\Round Trip\\data\\raw$' "$WORK/stdout" ||
        fail "$name: info stored folder"

    read -r -a context <<<"$key"
    read -r -a wrong <<<"$wrongkey"
    if [ "$enciphered" = yes ]; then
        expect_exit 7 "$name: verify without a key" "$QUILLPACK" verify "$pkg"
        # A wrong context only shows as damaged data; a wrong password is
        # recognised before anything is decoded.
        want=6
        [ "${wrong[0]}" = --password-file ] && want=8
        expect_exit $want "$name: verify with another key" "$QUILLPACK" verify "$pkg" "${wrong[@]}"
    fi
    expect_exit 0 "$name: verify" "$QUILLPACK" verify "$pkg" "${context[@]}"
    grep -qx "ok: $FILE_COUNT files, $BYTE_COUNT bytes" "$WORK/stdout" || fail "$name: verify says $(cat "$WORK/stdout")"

    expect_exit 0 "$name: extract" "$QUILLPACK" extract "$pkg" -d "$WORK/x-$name" "${context[@]}" &&
        { diff -r "$EXPECT" "$WORK/x-$name" >&2 || fail "$name: extracted files differ"; }

    # shellcheck disable=SC2086
    expect_exit 0 "$name: second build" "$QUILLPACK" build "$SRC/project.qsp" -o "$pkg.again" --stub "$WORK/stub.exe" $options || continue
    if [ "$enciphered" = no ]; then
        cmp -s "$pkg" "$pkg.again" || fail "$name: two builds differ"
    else
        # Every file's vector is random: distinct within a package and
        # between two builds, and nothing else changes but the cipher text
        # (and the salt and verifier of a password).
        python3 "$PACKTOOL" ivs "$pkg" "$pkg.again" || fail "$name: vectors are not random per file"
    fi
done

# Compression pays off on text, and stored packages hold raw data.
[ "$(stat -c %s "$WORK/plain.exe")" -lt "$(stat -c %s "$WORK/store.exe")" ] || fail "plain is not smaller than store"

# A project packing a single empty file, without licence or shortcuts.
mkdir -p "$WORK/tiny"
: >"$WORK/tiny/only.exe"
printf '[program]\nname = Tiny\nmain = only.exe\n[files]\nonly.exe = .\n' >"$WORK/tiny/tiny.qsp"
expect_exit 0 "tiny: build" "$QUILLPACK" build "$WORK/tiny/tiny.qsp" -o "$WORK/tiny.exe" --stub "$WORK/stub.exe"
python3 "$PACKTOOL" layout "$WORK/tiny.exe" 1000 || fail "tiny: layout"
expect_exit 0 "tiny: verify" "$QUILLPACK" verify "$WORK/tiny.exe"
grep -qx "ok: 1 files, 0 bytes" "$WORK/stdout" || fail "tiny: verify says $(cat "$WORK/stdout")"
expect_exit 0 "tiny: info" "$QUILLPACK" info "$WORK/tiny.exe"
grep -q 'licence  *no' "$WORK/stdout" || fail "tiny: licence"
grep -q 'default subfolder  *\\Tiny$' "$WORK/stdout" || fail "tiny: default subfolder"

finish
