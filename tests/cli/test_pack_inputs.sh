#!/usr/bin/env bash
# quillpack build checks what it is given: the stub, installed path lengths,
# the output folder, SOURCE_DATE_EPOCH, and [program] keys written under
# [files]. Refusals are one line naming the input, and leave nothing behind.
. "$(dirname "$0")/pack_common.sh"

P=$WORK/p
OUT=$WORK/out
mkdir -p "$P/bin" "$OUT"
printf 'program\n' >"$P/bin/app.exe"
printf 'terms\n' >"$P/licence.txt"
HEAD='[program]\nname = Inputs\nmain = app.exe\n'
printf "${HEAD}[files]\nbin/app.exe = .\n" >"$P/project.qsp"
make_stub "$WORK/stub.exe" 998

# ------------------------------------------------------------------ the stub
printf 'just text, no program\n' >"$WORK/text.exe"
python3 "$PACKTOOL" stub "$WORK/console.exe" 1000 console
python3 "$PACKTOOL" stub "$WORK/library.dll" 1000 dll
python3 "$PACKTOOL" stub "$WORK/signed.exe" 1000 signed
{ cat "$WORK/stub.exe"; printf 'appended'; } >"$WORK/overlay.exe"
# stub | what the one line says
STUBS=(
    "text.exe|is not a Windows program"
    "console.exe|is not a Windows GUI program (subsystem 3)"
    "library.dll|is not a Windows GUI program (subsystem 2, a DLL)"
    "signed.exe|is signed"
    "overlay.exe|carries 8 bytes behind its program image"
)
for case in "${STUBS[@]}"; do
    IFS='|' read -r stub text <<<"$case"
    expect_exit 2 "stub $stub" "$QUILLPACK" build "$P/project.qsp" -o "$OUT/pkg.exe" --stub "$WORK/$stub" &&
        { grep -qF "stub '$WORK/$stub' $text" "$WORK/stderr" || fail "stub $stub: $(cat "$WORK/stderr")"; }
    [ -z "$(ls -A "$OUT")" ] || fail "stub $stub: left $(ls "$OUT")"
done
expect_exit 0 "a bare GUI stub" "$QUILLPACK" build "$P/project.qsp" -o "$OUT/pkg.exe" --stub "$WORK/stub.exe"
expect_exit 2 "a package as stub" "$QUILLPACK" build "$P/project.qsp" -o "$WORK/again.exe" --stub "$OUT/pkg.exe"
grep -q 'carries a package already' "$WORK/stderr" || fail "package as stub: $(cat "$WORK/stderr")"
rm -f "$OUT"/*

# ------------------------------------------------------------------ installed path lengths
# "C:\Program Files (x86)" (22) + "\Inputs" (7) + sub-folder + "\" + name:
# 259 characters is the most the installer can create, 247 for a folder.
long_case() {  # NAME_LENGTH SUBFOLDER_LENGTH -> builds a project with such a file
    local n=$1 s=$2 dir=$P/long name sub
    rm -rf "$dir" && mkdir -p "$dir"
    name=$(printf 'n%.0s' $(seq 1 $((n - 4)))).txt
    sub=.
    [ "$s" -gt 0 ] && sub=$(printf 's%.0s' $(seq 1 "$s"))
    printf 'x' >"$dir/$name"
    printf "${HEAD}[files]\nbin/app.exe = .\nlong/$name = $sub\n" >"$P/long.qsp"
    LONG_NAME=$name
}
long_case 229 0    # 22 + 7 + 1 + 229 = 259
expect_exit 0 "installed path of 259 characters" "$QUILLPACK" build "$P/long.qsp" -o "$OUT/pkg.exe" --stub "$WORK/stub.exe"
long_case 230 0
expect_exit 2 "installed path of 260 characters" "$QUILLPACK" build "$P/long.qsp" -o "$OUT/pkg.exe" --stub "$WORK/stub.exe" &&
    { grep -qF "long.qsp:6: '$LONG_NAME' would be installed as 'C:\\Program Files (x86)\\Inputs\\$LONG_NAME', 260 characters" \
        "$WORK/stderr" || fail "long name: $(cat "$WORK/stderr")"; }
long_case 5 218    # folder: 22 + 7 + 1 + 218 = 248
expect_exit 2 "installed folder of 248 characters" "$QUILLPACK" build "$P/long.qsp" -o "$OUT/pkg.exe" --stub "$WORK/stub.exe" &&
    { grep -q "would be installed in '.*', 248 characters" "$WORK/stderr" || fail "long folder: $(cat "$WORK/stderr")"; }
long_case 5 217
expect_exit 0 "installed folder of 247 characters" "$QUILLPACK" build "$P/long.qsp" -o "$OUT/pkg.exe" --stub "$WORK/stub.exe"
rm -f "$OUT"/*

# ------------------------------------------------------------------ the output
expect_exit 0 "missing output folders are made" \
    "$QUILLPACK" build "$P/project.qsp" -o "$OUT/new/deeper/pkg.exe" --stub "$WORK/stub.exe"
[ -f "$OUT/new/deeper/pkg.exe" ] || fail "no package in the new folder"
[ "$(ls -A "$OUT/new/deeper")" = "pkg.exe" ] || fail "new folder holds $(ls -A "$OUT/new/deeper")"
printf 'a file' >"$OUT/blocker"
expect_exit 3 "output folder blocked by a file" \
    "$QUILLPACK" build "$P/project.qsp" -o "$OUT/blocker/pkg.exe" --stub "$WORK/stub.exe" &&
    { grep -qF "'$OUT/blocker/pkg.exe'" "$WORK/stderr" || fail "blocked folder: $(cat "$WORK/stderr")"; }
grep -q '\.part' "$WORK/stderr" && fail "the message names the temporary file: $(cat "$WORK/stderr")"
# A name that leaves no room for the temporary file's ".part".
longout=$OUT/$(printf 'o%.0s' $(seq 1 251)).exe
expect_exit 3 "temporary file cannot be made" "$QUILLPACK" build "$P/project.qsp" -o "$longout" --stub "$WORK/stub.exe" &&
    { grep -qF "cannot write the output '$longout'" "$WORK/stderr" || fail "temporary file: $(cat "$WORK/stderr")"; }
grep -q '\.part' "$WORK/stderr" && fail "the message names the temporary file: $(cat "$WORK/stderr")"

# ------------------------------------------------------------------ SOURCE_DATE_EPOCH
touch -d '2001-02-03 04:05:06' "$P/bin/app.exe" "$P/project.qsp"
SOURCE_DATE_EPOCH=1700000000 "$QUILLPACK" build "$P/project.qsp" -o "$OUT/a.exe" --stub "$WORK/stub.exe" ||
    fail "build with SOURCE_DATE_EPOCH"
touch -d '2011-12-13 14:15:16' "$P/bin/app.exe" "$P/project.qsp"
SOURCE_DATE_EPOCH=1700000000 "$QUILLPACK" build "$P/project.qsp" -o "$OUT/b.exe" --stub "$WORK/stub.exe" ||
    fail "second build with SOURCE_DATE_EPOCH"
cmp -s "$OUT/a.exe" "$OUT/b.exe" || fail "SOURCE_DATE_EPOCH: other file times give other bytes"
"$QUILLPACK" info "$OUT/a.exe" >"$WORK/info"
[ "$(grep -c '2023-11-14 22:13:20' "$WORK/info")" -eq 2 ] || fail "SOURCE_DATE_EPOCH: dates $(grep date "$WORK/info")"
"$QUILLPACK" build "$P/project.qsp" -o "$OUT/c.exe" --stub "$WORK/stub.exe"
cmp -s "$OUT/a.exe" "$OUT/c.exe" && fail "without SOURCE_DATE_EPOCH the file times count"
for bad in 12abc -5 1e9 99999999999999999999; do
    expect_exit 2 "SOURCE_DATE_EPOCH=$bad" env SOURCE_DATE_EPOCH=$bad "$QUILLPACK" build "$P/project.qsp" \
        -o "$OUT/d.exe" --stub "$WORK/stub.exe"
done
[ ! -e "$OUT/d.exe" ] || fail "a bad SOURCE_DATE_EPOCH left a package"

# ------------------------------------------------------------------ project hints
printf "${HEAD}[files]\nbin/app.exe = .\nlicence = licence.txt\n" >"$P/misplaced.qsp"
expect_exit 2 "licence under [files]" "$QUILLPACK" build "$P/misplaced.qsp" -o "$OUT/e.exe" --stub "$WORK/stub.exe" &&
    { grep -qF "misplaced.qsp:6: 'licence' is a [program] key, not a file; move the line under [program]" \
        "$WORK/stderr" || fail "licence hint: $(cat "$WORK/stderr")"; }
# The quoting example of docs/project-file.md.
example=$(grep -m1 '^ *version = "1.0; ' "$QUILL_SOURCE_DIR/docs/project-file.md" | sed 's/^ *//')
[ -n "$example" ] || fail "no quoting example in the docs"
printf '[program]\nname = Notes\nmain = app.exe\n%s\n[files]\nbin/app.exe = .\n' "$example" >"$P/quoted.qsp"
expect_exit 0 "the docs' quoting example" "$QUILLPACK" build "$P/quoted.qsp" -o "$OUT/q.exe" --stub "$WORK/stub.exe" &&
    { "$QUILLPACK" info "$OUT/q.exe" | grep -qF 'version             1.0; "Pro" edition' || fail "quoted version"; }

# ------------------------------------------------------------------ the installed builder
# `cmake --install` puts both stubs beside quillpack; build then needs no --stub.
stub32=$QUILL_SOURCE_DIR/build/win32/setup/quillstub.exe
stub64=$QUILL_SOURCE_DIR/build/win64/setup/quillstub-x64.exe
if [ -n "${QUILL_BUILD_DIR:-}" ] && [ -f "$stub32" ] && [ -f "$stub64" ]; then
    cmake --install "$QUILL_BUILD_DIR" --prefix "$WORK/inst" >"$WORK/install.log" 2>&1 ||
        fail "cmake --install: $(tail -n 3 "$WORK/install.log")"
    for f in quillpack quillstub.exe quillstub-lzma.exe quillstub-user.exe quillstub-user-lzma.exe \
             quillstub-x64.exe quillstub-user-x64.exe; do
        [ -f "$WORK/inst/bin/$f" ] || fail "cmake --install: no bin/$f"
    done
    expect_exit 0 "installed quillpack, default stub" "$WORK/inst/bin/quillpack" build "$P/project.qsp" -o "$OUT/inst.exe"
    [ "$("$QUILLPACK" info "$OUT/inst.exe" | sed -n 's/^  archiveOffset *//p')" = "$(stat -c %s "$stub32")" ] ||
        fail "installed quillpack did not use the 32-bit stub"
    expect_exit 0 "installed quillpack, --x64" "$WORK/inst/bin/quillpack" build "$P/project.qsp" -o "$OUT/inst64.exe" --x64
    cmp -s "$stub64" "$WORK/inst/bin/quillstub-x64.exe" || fail "cmake --install: quillstub-x64.exe is not the x86_64 stub"
else
    echo "skipped: cmake --install (build the win32 and win64 presets first)"
fi

finish
