#!/usr/bin/env bash
# quillpack build on faulty project files and command lines: the right exit
# code, one line on stderr naming the problem, and no output file left
# behind (an existing one stays as it was).
. "$(dirname "$0")/pack_common.sh"

P=$WORK/p
OUT=$WORK/out
mkdir -p "$P" "$OUT"
make_stub "$WORK/stub.exe" 498
printf 'program' >"$P/app.exe"
printf 'other' >"$P/APP.EXE"
printf 'colon' >"$P/a:b.txt"
printf 'terms\0more' >"$P/zero.txt"
printf 'mine' >"$P/quillui.exe"
for f in con.txt 'nul  .log' 'conout$.exe' console.txt null.txt; do printf 'x' >"$P/$f"; done
long256=$(printf 'x%.0s' {1..256})
long65=$(printf 'v%.0s' {1..65})

HEAD='[program]\nname = P\nmain = app.exe\n'
FILES='[files]\napp.exe = .\n'
# name|exit code|text expected on stderr|project file (printf %b escapes)
CASES=(
    "valid|0||$HEAD$FILES"
    "missing source|2|'nope.txt' does not exist|$HEAD${FILES}nope.txt = .\n"
    "name too long|2|at most 255 fit|[program]\nname = $long256\nmain = app.exe\n$FILES"
    "version too long|2|at most 64 fit|${HEAD}version = $long65\n$FILES"
    "caption too long|2|at most 255 fit|$HEAD[shortcuts]\n$long256 = app.exe\n$FILES"
    "caption with a slash|2|must not hold|$HEAD[shortcuts]\nA/B = app.exe\n$FILES"
    "seven shortcuts|2|more than six|$HEAD[shortcuts]\na = app.exe\nb = app.exe\nc = app.exe\nd = app.exe\ne = app.exe\nf = app.exe\ng = app.exe\n$FILES"
    "shortcut to nothing|2|not among the packed files|$HEAD[shortcuts]\nx = docs\\\\x.txt\n$FILES"
    "dot-dot target|2|'..'|$HEAD${FILES}app.exe = docs/../../x\n"
    "drive target|2|names a drive|$HEAD${FILES}app.exe = C:\\\\x\n"
    "absolute target|2|is absolute|$HEAD${FILES}app.exe = /abs\n"
    "bad target name|2|does not allow|$HEAD${FILES}app.exe = a*b\n"
    "packed twice|2|packed twice|$HEAD${FILES}app.exe = .\n"
    "packed twice, other case|2|'APP.EXE' is packed twice|$HEAD${FILES}APP.EXE = .\n"
    "no name|2|needs 'name|[program]\nmain = app.exe\n$FILES"
    "no main|2|needs 'main|[program]\nname = P\n$FILES"
    "main not packed|2|not among the packed files|[program]\nname = P\nmain = other.exe\n$FILES"
    "key twice|2|given twice|${HEAD}name = Q\n$FILES"
    "unknown key|2|unknown key 'colour'|${HEAD}colour = red\n$FILES"
    "publisher and url|0||${HEAD}publisher = Nordwick Ltd\nurl = https://nordwick.example/notes\n$FILES"
    "publisher too long|2|at most 255 fit|${HEAD}publisher = $long256\n$FILES"
    "url not a web address|2|url must be a web address|${HEAD}url = file:///c:/x.exe\n$FILES"
    "per-user scope with a stand-in stub|0||${HEAD}scope = User\n$FILES"
    "machine scope|0||${HEAD}scope = machine\n$FILES"
    "unknown scope|2|scope must be 'machine'|${HEAD}scope = everyone\n$FILES"
    "per-user file taking the uninstaller's name|2|is the uninstaller's own name|${HEAD}scope = user\n${FILES}quillui.exe = .\n"
    "machine-wide file of the uninstaller's name|0||${HEAD}${FILES}quillui.exe = .\n"
    "per-user file of the uninstaller's name in a sub-folder|0||${HEAD}scope = user\n${FILES}quillui.exe = bin\n"
    "no equals sign|2|expected 'key = value'|${HEAD}just text\n$FILES"
    "unknown section|2|unknown section|$HEAD[extras]\n$FILES"
    "line before a section|2|before the first section|name = P\n$HEAD$FILES"
    "open quote|2|must end with|${HEAD}version = \"1.0\n$FILES"
    "unknown attribute|2|unknown attribute 'shiny'|$HEAD[files]\napp.exe = . | shiny\n"
    "colon in a file name|2|does not allow|$HEAD${FILES}a:b.txt = docs\n"
    "device file name|2|file name 'con.txt' is a device name|$HEAD${FILES}con.txt = .\n"
    "device file name with blanks|2|file name 'nul  .log' is a device name|$HEAD${FILES}nul  .log = .\n"
    "device folder|2|'COM1' is a device name|$HEAD${FILES}app.exe = docs/COM1\n"
    "device folder with an extension|2|'aux.d' is a device name|$HEAD${FILES}app.exe = aux.d/x\n"
    "main program named for a device|2|is a device name|[program]\nname = P\nmain = conout\$.exe\n[files]\nconout\$.exe = .\n"
    "near device names|0||$HEAD${FILES}console.txt = .\nnull.txt = com10\n"
    "licence with a zero byte|2|zero byte|${HEAD}licence = zero.txt\n$FILES"
    "licence missing|2|does not exist|${HEAD}licence = none.txt\n$FILES"
    "text outside Windows-1252|2|Windows-1252|[program]\nname = P \xe2\x98\x83\nmain = app.exe\n$FILES"
    "product id|0||${HEAD}id = com.nordwick.p\ndowngrade = allow\n$FILES"
    "product id with a path|2|id must be 1 to 100|${HEAD}id = com\\\\nordwick\n$FILES"
    "product id with two dots|2|id must be 1 to 100|${HEAD}id = com..nordwick\n$FILES"
    "product id naming a device|2|id must be 1 to 100|${HEAD}id = nul.x\n$FILES"
    "product id too long|2|id must be 1 to 100|${HEAD}id = $long256\n$FILES"
    "no id from the name|2|no product id can be made|[program]\nname = ++\nmain = app.exe\n$FILES"
    "unknown downgrade|2|downgrade must be 'refuse'|${HEAD}downgrade = yes\n$FILES"
)
for case in "${CASES[@]}"; do
    IFS='|' read -r name code text body <<<"$case"
    printf '%b' "$body" >"$P/project.qsp"
    rm -f "$OUT"/*
    expect_exit "$code" "$name" "$QUILLPACK" build "$P/project.qsp" -o "$OUT/pkg.exe" --stub "$WORK/stub.exe" ||
        continue
    if [ "$code" -ne 0 ]; then
        grep -qF -- "$text" "$WORK/stderr" || fail "$name: stderr lacks '$text': $(cat "$WORK/stderr")"
        [ -z "$(ls -A "$OUT")" ] || fail "$name: left $(ls "$OUT")"
    fi
done

# Command lines: name|exit code|arguments (one string, split on blanks)
printf "$HEAD$FILES" >"$P/project.qsp"
head -c 100 /dev/zero >"$WORK/short-context.bin"
ARGS=(
    "no command|1|"
    "unknown command|1|pack $P/project.qsp"
    "unknown option|1|build $P/project.qsp -o $OUT/pkg.exe --stub $WORK/stub.exe --shiny"
    "no output|1|build $P/project.qsp --stub $WORK/stub.exe"
    "output without value|1|build $P/project.qsp --stub $WORK/stub.exe -o"
    "two projects|1|build $P/project.qsp $P/project.qsp -o $OUT/pkg.exe"
    "extract with an empty folder option|1|extract $WORK/pkg.exe -d"
    "missing project|2|build $P/none.qsp -o $OUT/pkg.exe --stub $WORK/stub.exe"
    "missing stub|2|build $P/project.qsp -o $OUT/pkg.exe --stub $WORK/none.exe"
    "missing context|2|build $P/project.qsp -o $OUT/pkg.exe --stub $WORK/stub.exe --context $WORK/none.bin"
    "short context|2|build $P/project.qsp -o $OUT/pkg.exe --stub $WORK/stub.exe --context $WORK/short-context.bin"
    "help|0|--help"
)
for case in "${ARGS[@]}"; do
    IFS='|' read -r name code args <<<"$case"
    rm -f "$OUT"/*
    # shellcheck disable=SC2086
    expect_exit "$code" "$name" "$QUILLPACK" $args
    [ "$code" -eq 0 ] || [ -z "$(ls -A "$OUT")" ] || fail "$name: left $(ls "$OUT")"
done
"$QUILLPACK" --help | grep -q '7  enciphered package' || fail "help lists the exit codes"

# The product id: as given, or derived from the publisher and the name.
info_id() { "$QUILLPACK" info "$1" | sed -n 's/^  product id *//p'; }
printf '[program]\nname = Fabrikam Notepad\npublisher = Fabrikam\nmain = app.exe\n%b' "$FILES" >"$P/derived.qsp"
expect_exit 0 "build with a derived id" "$QUILLPACK" build "$P/derived.qsp" -o "$WORK/derived.exe" --stub "$WORK/stub.exe"
[ "$(info_id "$WORK/derived.exe")" = "fabrikam.fabrikam-notepad" ] || fail "derived id: $(info_id "$WORK/derived.exe")"
printf '%bid = com.fabrikam.notepad\ndowngrade = allow\n%b' "$HEAD" "$FILES" >"$P/given.qsp"
expect_exit 0 "build with an id" "$QUILLPACK" build "$P/given.qsp" -o "$WORK/given.exe" --stub "$WORK/stub.exe"
[ "$(info_id "$WORK/given.exe")" = "com.fabrikam.notepad (downgrade allowed)" ] ||
    fail "given id: $(info_id "$WORK/given.exe")"

# A package used as stub is refused.
expect_exit 0 "build a package" "$QUILLPACK" build "$P/project.qsp" -o "$WORK/pkg.exe" --stub "$WORK/stub.exe"
expect_exit 2 "package as stub" "$QUILLPACK" build "$P/project.qsp" -o "$OUT/pkg.exe" --stub "$WORK/pkg.exe"

# A failed build leaves an existing output as it was; a good one replaces it.
printf 'old package' >"$OUT/pkg.exe"
printf "${HEAD}${FILES}nope.txt = .\n" >"$P/broken.qsp"
expect_exit 2 "failed build over an old package" \
    "$QUILLPACK" build "$P/broken.qsp" -o "$OUT/pkg.exe" --stub "$WORK/stub.exe"
[ "$(cat "$OUT/pkg.exe")" = "old package" ] || fail "failed build changed the old package"
[ "$(ls -A "$OUT")" = "pkg.exe" ] || fail "failed build left $(ls "$OUT")"
expect_exit 0 "good build over an old package" \
    "$QUILLPACK" build "$P/project.qsp" -o "$OUT/pkg.exe" --stub "$WORK/stub.exe"
cmp -s "$OUT/pkg.exe" "$WORK/pkg.exe" || fail "good build did not replace the old package"
[ "$(ls -A "$OUT")" = "pkg.exe" ] || fail "good build left $(ls "$OUT")"

# Without -d, extract writes each file into its stored folder, a complete
# Windows path (here relative to the current folder, as the native file layer
# reads "C:\Program Files\P" as "C:/Program Files/P").
mkdir -p "$WORK/stored"
(cd "$WORK/stored" && "$QUILLPACK" extract "$WORK/pkg.exe" >/dev/null) || fail "extract into stored folders"
[ "$(cat "$WORK/stored/C:/Program Files/P/app.exe")" = "program" ] || fail "stored folder extraction"

finish
