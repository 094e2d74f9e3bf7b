#!/usr/bin/env bash
# Password-protected packages: the password comes from a file's first line or
# from the environment variable --password-env names, never from the command
# line, and QUILLPACK_PASSWORD alone protects nothing; a wrong password is
# recognised before anything is decoded or written; info shows the method and
# count only; an independent Python derivation opens the package too; damaged
# key records are refused.
. "$(dirname "$0")/pack_common.sh"
KEYTOOL="$QUILL_SOURCE_DIR/tests/tools/passwordkey.py"
READER="$QUILL_SOURCE_DIR/tests/tools/indep_package.py"
unset QUILLPACK_PASSWORD

SRC=$WORK/src
python3 "$PACKTOOL" gen "$SRC" || fail "making the sources"
make_stub "$WORK/stub.exe" 1000
cat >"$SRC/project.qsp" <<'EOF_PROJECT'
[program]
name = Sealed
main = app.exe
[files]
bin/app.exe = .
exact64k.txt = data
noise.bin = data
docs/ = docs
EOF_PROJECT
EXPECT=$WORK/expect
mkdir -p "$EXPECT/data"
cp "$SRC/bin/app.exe" "$EXPECT/"
cp "$SRC/exact64k.txt" "$SRC/noise.bin" "$EXPECT/data/"
cp -r "$SRC/docs" "$EXPECT/docs"

PW='Grüße, 7 Siegel!'
printf '%s\n' "$PW" >"$WORK/pw-lf.txt"
printf '%s\r\nsecond line\r\n' "$PW" >"$WORK/pw-crlf.txt"
printf '%s' "$PW" >"$WORK/pw-bare.txt"
printf '%s \n' "$PW" >"$WORK/pw-blank.txt"      # a trailing blank is part of it
printf '\nsecret\n' >"$WORK/pw-emptyline.txt"
: >"$WORK/pw-empty.txt"
B=(--stub "$WORK/stub.exe")
PKG=$WORK/sealed.exe

# --- build: the password from the environment, default iteration count
QUILLPACK_PASSWORD=$PW expect_exit 0 "build from QUILLPACK_PASSWORD" \
    "$QUILLPACK" build "$SRC/project.qsp" -o "$PKG" "${B[@]}" --password-env QUILLPACK_PASSWORD
grep -qxF "protected: '$PKG' asks for its password before it installs (the password from --password-env QUILLPACK_PASSWORD, 600000 iterations)" \
    "$WORK/stdout" || fail "build says the package is protected: $(cat "$WORK/stdout")"
expect_exit 0 "info" "$QUILLPACK" info "$PKG"
grep -q '^  encrypted  *yes$' "$WORK/stdout" || fail "info: encrypted"
grep -q '^  password  *yes, PBKDF2-HMAC-SHA256, 600000 iterations$' "$WORK/stdout" || fail "info: password line"
grep -qi 'salt\|verifier' "$WORK/stdout" && fail "info shows the salt or verifier"
grep -c "$PW" "$PKG" >/dev/null && fail "the password is stored in the package"

# --- the same password however the file ends its first line
for f in pw-lf pw-crlf pw-bare; do
    expect_exit 0 "verify with $f" "$QUILLPACK" verify "$PKG" --password-file "$WORK/$f.txt"
done
PACK_PW=$PW expect_exit 0 "verify from --password-env" "$QUILLPACK" verify "$PKG" --password-env PACK_PW
# The environment's variable counts only when an option names it.
QUILLPACK_PASSWORD=wrong expect_exit 0 "file, variable set" \
    "$QUILLPACK" verify "$PKG" --password-file "$WORK/pw-lf.txt"
QUILLPACK_PASSWORD=$PW expect_exit 7 "variable alone" "$QUILLPACK" verify "$PKG"
QUILLPACK_PASSWORD=$PW expect_exit 0 "variable alone protects no build" \
    "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/open.exe" "${B[@]}"
grep -qxF "note: QUILLPACK_PASSWORD is set but not used, so '$WORK/open.exe' is not protected; --password-env QUILLPACK_PASSWORD protects it with that password" \
    "$WORK/stdout" || fail "build notes the unused variable: $(cat "$WORK/stdout")"
"$QUILLPACK" info "$WORK/open.exe" | grep -q '^  encrypted  *no$' || fail "the variable alone enciphered a package"

# --- wrong and missing passwords
expect_exit 8 "verify, trailing blank" "$QUILLPACK" verify "$PKG" --password-file "$WORK/pw-blank.txt"
grep -q 'the password is incorrect' "$WORK/stderr" || fail "wrong password message"
expect_exit 7 "verify without password" "$QUILLPACK" verify "$PKG"
grep -q 'password-protected' "$WORK/stderr" || fail "missing password message"
expect_exit 8 "extract, wrong password" "$QUILLPACK" extract "$PKG" -d "$WORK/x-wrong" \
    --password-file "$WORK/pw-blank.txt"
[ ! -e "$WORK/x-wrong" ] || fail "extract with a wrong password wrote something"
QUILLPACK_PASSWORD=nope expect_exit 8 "extract, wrong password from the environment" \
    "$QUILLPACK" extract "$PKG" -d "$WORK/x-wrong" --password-env QUILLPACK_PASSWORD
[ ! -e "$WORK/x-wrong" ] || fail "extract with a wrong password wrote something"

# --- the right password extracts every file
expect_exit 0 "extract" "$QUILLPACK" extract "$PKG" -d "$WORK/x-right" --password-file "$WORK/pw-crlf.txt" &&
    { diff -r "$EXPECT" "$WORK/x-right" >&2 || fail "extracted files differ"; }

# --- an independent derivation (Python's PBKDF2, its own pi and key
# schedule) gives the context; quillpack and the independent reader both
# decode with it.
python3 "$KEYTOOL" context "$PKG" "$WORK/pw-lf.txt" "$WORK/derived.bin" || fail "independent derivation"
expect_exit 0 "verify with the independently derived context" "$QUILLPACK" verify "$PKG" --context "$WORK/derived.bin"
python3 "$READER" extract "$PKG" "$WORK/x-indep" --context "$WORK/derived.bin" >/dev/null ||
    fail "independent reader with the derived context"
python3 "$KEYTOOL" context "$PKG" "$WORK/pw-blank.txt" "$WORK/none.bin" 2>/dev/null &&
    fail "the independent derivation accepts a wrong password"

# --- command-line rules
# name|exit|arguments
USAGE=(
    "bare password option|1|build $SRC/project.qsp -o $WORK/u.exe --stub $WORK/stub.exe --password secret"
    "password and context|1|verify $PKG --password-file $WORK/pw-lf.txt --context $WORK/derived.bin"
    "iterations without password|1|build $SRC/project.qsp -o $WORK/u.exe --stub $WORK/stub.exe --iterations 200000"
    "iterations too low|1|build $SRC/project.qsp -o $WORK/u.exe --stub $WORK/stub.exe --password-file $WORK/pw-lf.txt --iterations 99999"
    "iterations not a number|1|build $SRC/project.qsp -o $WORK/u.exe --stub $WORK/stub.exe --password-file $WORK/pw-lf.txt --iterations 1e6"
    "empty password file|2|build $SRC/project.qsp -o $WORK/u.exe --stub $WORK/stub.exe --password-file $WORK/pw-empty.txt"
    "empty first line|2|build $SRC/project.qsp -o $WORK/u.exe --stub $WORK/stub.exe --password-file $WORK/pw-emptyline.txt"
    "missing password file|2|verify $PKG --password-file $WORK/none.txt"
    "password file and variable|1|build $SRC/project.qsp -o $WORK/u.exe --stub $WORK/stub.exe --password-file $WORK/pw-lf.txt --password-env QUILLPACK_PASSWORD"
    "variable not set|2|build $SRC/project.qsp -o $WORK/u.exe --stub $WORK/stub.exe --password-env QUILL_NO_SUCH_VARIABLE"
    "no variable name|1|verify $PKG --password-env="
)
for case in "${USAGE[@]}"; do
    IFS='|' read -r what code args <<<"$case"
    # shellcheck disable=SC2086
    expect_exit "$code" "$what" "$QUILLPACK" $args
done
[ ! -e "$WORK/u.exe" ] || fail "a refused build wrote its output"

# --- a context package asked with a password
python3 "$PACKTOOL" context "$WORK/ctx.bin" 3
expect_exit 0 "build with a context" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/ctx.exe" "${B[@]}" --context "$WORK/ctx.bin"
grep -qxF "enciphered: '$WORK/ctx.exe' is enciphered with the cipher context from --context $WORK/ctx.bin" \
    "$WORK/stdout" || fail "build says the package is enciphered: $(cat "$WORK/stdout")"
expect_exit 0 "info of a context package" "$QUILLPACK" info "$WORK/ctx.exe"
grep -q '^  password  *no$' "$WORK/stdout" || fail "info: context package has no password"
expect_exit 7 "password for a context package" "$QUILLPACK" verify "$WORK/ctx.exe" --password-file "$WORK/pw-lf.txt"
grep -q 'without a password' "$WORK/stderr" || fail "context package message"

# --- damaged key records are a damaged package for every reader
expect_exit 0 "build, low count" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/low.exe" "${B[@]}" \
    --password-file "$WORK/pw-lf.txt" --iterations 100000
python3 - "$WORK/low.exe" "$WORK" <<'EOF_PATCH'
import struct, sys
pkg, work = sys.argv[1], sys.argv[2]
data = open(pkg, "rb").read()
ao = struct.unpack_from("<i", data, len(data) - 5236 + 28)[0]
area = ao + 288
def patched(name, edits):
    b = bytearray(data)
    for off, value in edits:
        b[area + off] = value
    open("%s/%s.exe" % (work, name), "wb").write(b)
patched("k-version", [(2, 2)])              # record version 2
patched("k-method", [(6, 9)])               # method 9
patched("k-count0", [(7, 0), (8, 0), (9, 0), (10, 0)])
patched("k-length", [(4, 0xff), (5, 0xff)]) # body runs past the area
patched("k-plain", [])
b = bytearray(open("%s/k-plain.exe" % work, "rb").read())
b[ao + 6] = 0                               # the archive says "not enciphered"
open("%s/k-plain.exe" % work, "wb").write(b)
EOF_PATCH
for k in k-version k-method k-count0 k-length k-plain; do
    expect_exit 5 "$k: verify" "$QUILLPACK" verify "$WORK/$k.exe" --password-file "$WORK/pw-lf.txt"
    expect_exit 5 "$k: list" "$QUILLPACK" list "$WORK/$k.exe"
done
expect_exit 0 "verify, low count" "$QUILLPACK" verify "$WORK/low.exe" --password-file "$WORK/pw-lf.txt"

finish
