#!/usr/bin/env bash
# quillpack verify, list and info on damaged packages and on files that are
# no package: the right exit code and one line on stderr, never a crash.
. "$(dirname "$0")/pack_common.sh"

SRC=$WORK/src
python3 "$PACKTOOL" gen "$SRC" || fail "making the sources"
python3 "$PACKTOOL" context "$WORK/ctx.bin" 5
make_stub "$WORK/stub.exe" 498
cat >"$SRC/project.qsp" <<'EOF_PROJECT'
[program]
name = Damage
main = app.exe
licence = licence.txt
[files]
bin/app.exe = .
exact64k.txt = data
noise.bin = data
EOF_PROJECT
PKG=$WORK/good.exe
expect_exit 0 "build" "$QUILLPACK" build "$SRC/project.qsp" -o "$PKG" --stub "$WORK/stub.exe" || { finish; exit 1; }
expect_exit 0 "build enciphered" "$QUILLPACK" build "$SRC/project.qsp" -o "$WORK/cipher.exe" \
    --stub "$WORK/stub.exe" --context "$WORK/ctx.bin"

# case|exit code of verify (list and info give the same for codes 4 and 5)
CASES=(
    "tiny|4"
    "cut_end|5"
    "no_marker|5"
    "cut_middle|5"
    "entrycount_negative|5"
    "entrycount_huge|5"
    "licenseoffset_huge|5"
    "licenseoffset_negative|5"
    "licenseoffset_in_stub|5"
    "archiveoffset_negative|5"
    "archiveoffset_past_end|5"
    "dataoffset_small|5"
    "dataoffset_negative|5"
    "dataoffset_huge|5"
    "bitlength_600000|6"
    "marker_flip|6"
    "compressed_payload_zeroed|6"
    "last_block_cleared|6"
    "unpacked_size_off|6"
)
for case in "${CASES[@]}"; do
    IFS='|' read -r name code <<<"$case"
    bad=$WORK/$name.exe
    # Sealed: the integrity digest is made to match, so that the checks
    # behind it are the ones that find the damage.
    python3 "$PACKTOOL" patch "$PKG" "$bad" "$name" seal || { fail "$name: patching"; continue; }
    expect_exit "$code" "$name: verify" "$QUILLPACK" verify "$bad"
    if [ "$code" -le 5 ]; then
        expect_exit "$code" "$name: list" "$QUILLPACK" list "$bad"
        expect_exit "$code" "$name: info" "$QUILLPACK" info "$bad"
    else
        expect_exit 0 "$name: list" "$QUILLPACK" list "$bad"
        expect_exit "$code" "$name: extract" "$QUILLPACK" extract "$bad" -d "$WORK/x-$name"
    fi
done

# The report names the entry and the offset of the damaged block.
python3 "$PACKTOOL" patch "$PKG" "$WORK/marker.exe" marker_flip seal
"$QUILLPACK" verify "$WORK/marker.exe" 2>"$WORK/stderr"
grep -qx "quillpack: verify: \"app.exe\": block marker is not 'C' at offset 1356" "$WORK/stderr" ||
    fail "marker report: $(cat "$WORK/stderr")"

# Data damage in an enciphered package shows when only the headers are walked.
python3 "$PACKTOOL" patch "$WORK/cipher.exe" "$WORK/cipher-marker.exe" marker_flip seal
expect_exit 6 "enciphered, flipped marker, no context" "$QUILLPACK" verify "$WORK/cipher-marker.exe"
expect_exit 7 "enciphered, no context" "$QUILLPACK" verify "$WORK/cipher.exe"
expect_exit 7 "enciphered, no context, extract" "$QUILLPACK" extract "$WORK/cipher.exe" -d "$WORK/x-cipher"
[ ! -e "$WORK/x-cipher" ] || fail "extract without context wrote files"

expect_exit 3 "missing package" "$QUILLPACK" verify "$WORK/no-such.exe"
expect_exit 4 "the stub alone" "$QUILLPACK" verify "$WORK/stub.exe"
expect_exit 4 "empty file" "$QUILLPACK" list /dev/null

# ------------------------------------------------------------------ stored names and folders
# A stored folder or name that leads outside its base is damage for every
# command, as it is for the installer: one line naming the field and its
# value, exit 5, and extract writes nothing.
# case | the line's end
FIELD_CASES=(
    'default_dot|the default folder "." does not name a folder of its own below Program Files'
    'startmenu_system32|the Start menu folder "\..\..\..\..\..\..\windows\system32" leads outside the Start menu'"'"'s Programs folder'
    'startmenu_up|the Start menu folder "\.." leads outside the Start menu'"'"'s Programs folder'
    'appdata_up|the application-data folder "..\.." leads outside the application-data folder'
    'main_outside|the main program "..\notepad.exe" does not name a file in the installation folder'
    'subpath_nobackslash|the folder "evil" leads outside the installation folder'
    'filename_climb|the file name ".." does not name a file of its own'
)
for case in "${FIELD_CASES[@]}"; do
    IFS='|' read -r name text <<<"$case"
    bad=$WORK/$name.exe
    python3 "$PACKTOOL" patch "$PKG" "$bad" "$name" seal || { fail "$name: patching"; continue; }
    for command in verify list info extract; do
        args=("$QUILLPACK" "$command" "$bad")
        [ "$command" = extract ] && args+=(-d "$WORK/x-$name")
        expect_exit 5 "$name: $command" "${args[@]}" &&
            { grep -qxF "quillpack: $command: $bad: damaged package: $text" "$WORK/stderr" ||
                fail "$name: $command says: $(cat "$WORK/stderr")"; }
    done
    [ ! -e "$WORK/x-$name" ] || fail "$name: extract wrote files"
done

# ------------------------------------------------------------------ the integrity record
# Damage anywhere in front of the configuration block, or in it, fails the
# digest: verify and extract say so in one line, and extract writes nothing.
# case | the one line's end
python3 "$PACKTOOL" sign "$PKG" "$WORK/signed.exe" 1500
expect_exit 0 "signed: verify" "$QUILLPACK" verify "$WORK/signed.exe"
DIGEST="damaged package: the SHA-256 digest does not match: the file is damaged"
INTEGRITY_CASES=(
    "good.exe|flip_stub|$DIGEST"
    "good.exe|flip_archive|$DIGEST"
    "good.exe|flip_licence|$DIGEST"
    "good.exe|flip_config|$DIGEST"
    "good.exe|flip_digest|$DIGEST"
    "good.exe|cut_end|damaged package: the file is cut short: data follows the program, but no configuration block ends it"
    "signed.exe|flip_archive|$DIGEST"
    "signed.exe|cut_certificate|damaged package: the file is cut short: its signature's certificate table runs past its end"
    "signed.exe|cut_certificate_whole|damaged package: the file is cut short: its signature's certificate table runs past its end"
)
for case in "${INTEGRITY_CASES[@]}"; do
    IFS='|' read -r from name text <<<"$case"
    bad=$WORK/digest-$name-$from
    python3 "$PACKTOOL" patch "$WORK/$from" "$bad" "$name" || { fail "$name: patching"; continue; }
    expect_exit 5 "$from $name: verify" "$QUILLPACK" verify "$bad" &&
        { grep -qF "quillpack: verify: $bad: $text" "$WORK/stderr" || fail "$from $name: verify: $(cat "$WORK/stderr")"; }
    expect_exit 5 "$from $name: extract" "$QUILLPACK" extract "$bad" -d "$WORK/x-$name" &&
        { grep -qF "quillpack: extract: $bad: $text" "$WORK/stderr" || fail "$from $name: extract: $(cat "$WORK/stderr")"; }
    [ ! -e "$WORK/x-$name" ] || fail "$from $name: extract wrote files"
done

# ------------------------------------------------------------------ extract without -d
# Stored folders that are not on a drive or that climb are refused before
# anything is written; the current folder and the host stay untouched.
for name in storedpath_host storedpath_climb storedpath_unc; do
    python3 "$PACKTOOL" patch "$PKG" "$WORK/$name.exe" "$name" seal || { fail "$name: patching"; continue; }
    mkdir -p "$WORK/here-$name/inner"
    (cd "$WORK/here-$name/inner" && "$QUILLPACK" extract "$WORK/$name.exe") 2>"$WORK/stderr"
    [ $? = 5 ] || fail "$name: extract without -d did not end with 5"
    grep -qF "the stored folder" "$WORK/stderr" || fail "$name: extract says: $(cat "$WORK/stderr")"
    [ -z "$(ls -A "$WORK/here-$name/inner")" ] || fail "$name: extract wrote below the current folder"
    [ -z "$(find "$WORK/here-$name" -name 'quill-stored*')" ] || fail "$name: extract wrote beside it"
    [ ! -e /tmp/quill-stored-host ] || fail "$name: extract wrote to /tmp"
done

finish
