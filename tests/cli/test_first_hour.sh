#!/usr/bin/env bash
# A vendor's first hour with quillpack, one row per stumbling block: the
# input, the exit code and the exact line the vendor sees (the one stderr
# line of a failure, or the line a success prints).
. "$(dirname "$0")/pack_common.sh"
unset QUILLPACK_PASSWORD

W=$WORK
APP=$W/Notes
mkdir -p "$APP/docs" "$W/alone" "$W/p"
printf 'the program\n' >"$APP/notes.exe"
printf 'Terms of use.\n' >"$APP/LICENSE.txt"
printf 'Read me first.\n' >"$APP/README.txt"
printf 'A guide.\n' >"$APP/docs/guide.txt"
make_stub "$W/quillstub.exe" 1000                        # the default stub, without the LZMA decoder
python3 "$PACKTOOL" stub "$W/notepad.exe" 1000 foreign   # any other Windows GUI program
cp "$QUILLPACK" "$W/alone/quillpack"                     # quillpack with no stub beside it
printf 'secret\n' >"$W/pw.txt"

head='[program]\nname = Notes\nmain = notes.exe\n'
files='[files]\nNotes/ = .\n'
project() {  # project NAME TEXT: a project file beside the program's folder
    printf "$2" >"$W/$1.qsp"
}
project plain "$head$files"
project to-main "$head[shortcuts]\nStart Notes = notes.exe\n$files"
project same-caption "$head[shortcuts]\nnotes = README.txt\n$files"
licence() {  # licence NAME: a project whose licence is $W/NAME.txt
    project "$1" "${head}licence = $1.txt\n$files"
}
printf '\xff\xfeT\0e\0r\0m\0s\0\n\0' >"$W/utf16.txt"
licence utf16
printf 'T\0e\0r\0m\0s\0\n\0' >"$W/utf16-nobom.txt"
licence utf16-nobom
printf 'Conditions g\xe9n\xe9rales\n' >"$W/ansi.txt"
licence ansi

B="build^$W/plain.qsp^-o^$W/setup.exe"
accepted="quillstub.exe, quillstub-lzma.exe, quillstub-user.exe, quillstub-user-lzma.exe, quillstub-x64.exe, quillstub-user-x64.exe"
save_as="licence files are read as UTF-8 (plain ASCII is UTF-8 too): save it as UTF-8 (in Notepad: File, Save as, Encoding UTF-8) or convert it with iconv -f"
# point|input|exit code|the line the vendor sees|command (words separated by '^')
ROWS=(
    "1|a Windows program as the stub|2|quillpack: stub '$W/notepad.exe' is a Windows program but not a Quillset installer stub; give one of the stubs that ship beside quillpack: $accepted|$QUILLPACK^$B^--stub^$W/notepad.exe"
    "2|--codec lzma with the default stub|2|quillpack: stub '$W/quillstub.exe' has no LZMA decoder (the default stubs leave it out to stay small), so it cannot unpack --codec lzma; give quillstub-lzma.exe, which carries the decoder, or pack with --codec lz|$QUILLPACK^$B^--stub^$W/quillstub.exe^--codec^lzma"
    "3|--x64 without the stub beside quillpack|2|quillpack: no quillstub-x64.exe beside quillpack in '$W/alone'; give --stub STUB.exe (a build tree has the stubs in build/win32/setup and build/win64/setup)|$W/alone/quillpack^$B^--x64"
    "4|build --help|0|  --password-file FILE      protect the package with the password on FILE's first line|$QUILLPACK^build^--help"
    "5|QUILLPACK_PASSWORD set, no option|0|note: QUILLPACK_PASSWORD is set but not used, so '$W/setup.exe' is not protected; --password-env QUILLPACK_PASSWORD protects it with that password|env^QUILLPACK_PASSWORD=secret^$QUILLPACK^$B^--stub^$W/quillstub.exe"
    "5|--password-env QUILLPACK_PASSWORD|0|protected: '$W/setup.exe' asks for its password before it installs (the password from --password-env QUILLPACK_PASSWORD, 100000 iterations)|env^QUILLPACK_PASSWORD=secret^$QUILLPACK^$B^--stub^$W/quillstub.exe^--password-env^QUILLPACK_PASSWORD^--iterations^100000"
    "6|a UTF-16 licence|2|quillpack: $W/utf16.qsp:4: licence file 'utf16.txt' is UTF-16 text; $save_as UTF-16 -t UTF-8|$QUILLPACK^build^$W/utf16.qsp^-o^$W/setup.exe^--stub^$W/quillstub.exe"
    "6|a UTF-16 licence without a byte-order mark|2|quillpack: $W/utf16-nobom.qsp:4: licence file 'utf16-nobom.txt' is UTF-16 text; $save_as UTF-16 -t UTF-8|$QUILLPACK^build^$W/utf16-nobom.qsp^-o^$W/setup.exe^--stub^$W/quillstub.exe"
    "6|an ANSI licence|2|quillpack: $W/ansi.qsp:4: licence file 'ansi.txt' is not UTF-8 (perhaps ANSI, Windows-1252, text); $save_as WINDOWS-1252 -t UTF-8|$QUILLPACK^build^$W/ansi.qsp^-o^$W/setup.exe^--stub^$W/quillstub.exe"
    "7|a second shortcut to the main program|2|quillpack: $W/to-main.qsp:5: shortcut 'Start Notes' points at the main program notes.exe, which has a Start menu shortcut of its own (named after 'name'); remove the line|$QUILLPACK^build^$W/to-main.qsp^-o^$W/setup.exe^--stub^$W/quillstub.exe"
    "7|a shortcut named as the main program's|2|quillpack: $W/same-caption.qsp:5: shortcut caption 'notes' names the same Start menu file as the main program's own shortcut, named after 'name' (letter case aside); give another caption|$QUILLPACK^build^$W/same-caption.qsp^-o^$W/setup.exe^--stub^$W/quillstub.exe"
    "8|init on the program's folder|0|wrote $W/Notes.qsp: main = notes.exe, licence = Notes/LICENSE.txt, shortcut Read me = README.txt|$QUILLPACK^init^$APP"
    "8|build on what init wrote|0||$QUILLPACK^build^$W/Notes.qsp^-o^$W/init-setup.exe^--stub^$W/quillstub.exe"
    "9|docs/installer.md for winget and Intune|0|winget and Intune: switches /D= /LOG= /S and exit codes 1 2 3 4 5, as the installer has them|python3^$QUILL_SOURCE_DIR/tests/cli/installer_docs.py^$QUILL_SOURCE_DIR"
)
for row in "${ROWS[@]}"; do
    IFS='|' read -r point input code line command <<<"$row"
    IFS='^' read -r -a argv <<<"$command"
    rm -f "$W/setup.exe"
    expect_exit "$code" "$point: $input" "${argv[@]}" || continue
    if [ -z "$line" ]; then
        [ ! -s "$WORK/stdout" ] && [ ! -s "$WORK/stderr" ] ||
            fail "$point: $input: says $(cat "$WORK/stdout" "$WORK/stderr")"
    else
        cat "$WORK/stdout" "$WORK/stderr" | grep -qxF -- "$line" ||
            fail "$point: $input: says $(cat "$WORK/stdout" "$WORK/stderr")"
    fi
    [ "$code" -eq 0 ] || [ ! -e "$W/setup.exe" ] || fail "$point: $input: a refused build wrote its output"
done

# 3: the stubs quillpack takes by itself are the ones named above.
for name in quillstub.exe quillstub-lzma.exe quillstub-x64.exe quillstub-user-x64.exe; do
    python3 "$PACKTOOL" stub "$W/alone/$name" "$((1000 + ${#name}))" lzma
done
project user "${head}scope = user\n$files"
# project|options|the stub taken
TAKES=(
    "plain||quillstub.exe"
    "plain|--codec lzma|quillstub-lzma.exe"
    "plain|--x64|quillstub-x64.exe"
    "plain|--x64 --codec lzma|quillstub-x64.exe"
    "user|--x64|quillstub-user-x64.exe"
)
for take in "${TAKES[@]}"; do
    IFS='|' read -r p options name <<<"$take"
    # shellcheck disable=SC2086
    expect_exit 0 "$p $options takes $name" "$W/alone/quillpack" build "$W/$p.qsp" -o "$W/taken.exe" $options &&
        { [ "$("$QUILLPACK" info "$W/taken.exe" | sed -n 's/^  archiveOffset *//p')" = "$(stat -c %s "$W/alone/$name")" ] ||
            fail "$p $options: not $name"; }
done

# 4: every option the issue found missing is in build's help.
"$QUILLPACK" build --help >"$W/help.txt"
for option in --password-file --password-env --iterations --codec --dict --x64; do
    grep -q -- "^  $option " "$W/help.txt" || fail "build --help lacks $option"
done

# 8: the package built from init's project holds the folder, the licence and
# the readme's shortcut; init never replaces a project file.
"$QUILLPACK" info "$W/init-setup.exe" >"$W/info.txt" || fail "info on init's package"
for want in 'docs\\guide.txt' 'LICENSE.txt' 'Read me' 'licence  *yes'; do
    grep -q "$want" "$W/info.txt" || fail "init's package lacks $want"
done
expect_exit 2 "init again" "$QUILLPACK" init "$APP" &&
    { grep -qF "'$W/Notes.qsp' exists already" "$WORK/stderr" || fail "init again: $(cat "$WORK/stderr")"; }
mkdir -p "$W/two"
touch "$W/two/a.exe" "$W/two/b.exe"
expect_exit 2 "init, two programs" "$QUILLPACK" init "$W/two" &&
    { grep -qF "holds 2 programs (a.exe, b.exe); give the main one with --main FILE" "$WORK/stderr" ||
        fail "init, two programs: $(cat "$WORK/stderr")"; }
expect_exit 0 "init --main" "$QUILLPACK" init "$W/two" --main b.exe -o "$W/two-b.qsp" --name "Two; B"
grep -qx 'main = b.exe  *; the program the installer starts and registers' "$W/two-b.qsp" || fail "init --main"
grep -qx 'name = "Two; B"  *; .*' "$W/two-b.qsp" || fail "init --name is not quoted: $(grep name "$W/two-b.qsp")"
expect_exit 1 "init into the folder" "$QUILLPACK" init "$W/two" -o "$W/two/two.qsp"

finish
