#!/usr/bin/env bash
# The main job: builds everything, packs the bundled sample program with
# quillpack, and shows and checks the package it made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/bootstrap.sh
. scripts/build-all.sh
quill_build native win32 win64

stage=build/sample-stage
out=build/out
rm -rf "$stage" && mkdir -p "$stage" "$out"
cp sample/sample.qsp sample/notes/readme.txt sample/notes/licence.txt "$stage"/
cp build/win32/sample/notes/notes.exe "$stage"/

quillpack=build/native/builder/quillpack
echo "== quillpack build (32-bit stub) -> $out/setup.exe"
"$quillpack" build "$stage/sample.qsp" -o "$out/setup.exe" --stub build/win32/setup/quillstub.exe
echo "== quillpack info $out/setup.exe"
"$quillpack" info "$out/setup.exe"
echo "== quillpack verify $out/setup.exe"
"$quillpack" verify "$out/setup.exe"

# The 32-bit stub cannot run on this machine; the same sources built for
# x86_64 show under Wine that the stub finds the package appended to it.
"$quillpack" build "$stage/sample.qsp" -o "$out/setup64.exe" --stub build/win64/setup/quillstub.exe
. tests/win/wine-env.sh
quill_wine_prefix_init
if "$QUILL_WINE64" "$out/setup64.exe"; then
    echo "== setup64.exe under Wine: package found behind the stub"
else
    echo "== setup64.exe under Wine: the stub did not find its package" >&2
    exit 1
fi
