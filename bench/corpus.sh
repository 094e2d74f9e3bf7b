#!/usr/bin/env bash
# Assembles one of the benchmark corpora from files this machine has, the
# same files on every run (sorted names, fixed picks):
#
#   bash bench/corpus.sh KIND DIR
#
#   pe    the first 200 Windows programs and libraries that wine64 ships
#   text  the first 32 MiB of the system's C headers, as one file
#   app   an application tree of 301 files: 120 programs and libraries in
#         bin/, 98 licence texts in doc/ (many alike), 50 headers in sdk/,
#         and 33 files that a real tree carries twice (bin/plugins/ and
#         doc/lang/ copies of files elsewhere in the tree)
#   prog  a 9-file program: a main program, six libraries it uses, a
#         licence and a readme
set -euo pipefail

kind=${1:?kind: pe, text, app or prog}
dir=${2:?target folder}
pe_dir=${QUILL_BENCH_PE_DIR:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
[ -d "$pe_dir" ] || { echo "corpus.sh: $pe_dir is missing (package wine64)" >&2; exit 2; }
mkdir -p "$dir"
sorted() { LC_ALL=C sort; }
# The first N lines. It reads its input to the end: head would close the pipe
# early, and the writer's broken pipe fails the script (pipefail).
first() { awk -v n="$1" 'NR <= n'; }
pe_names() { (cd "$pe_dir" && find . -maxdepth 1 -type f -printf '%f\n' | sorted); }

case $kind in
pe)
    pe_names | first 200 | while IFS= read -r name; do cp "$pe_dir/$name" "$dir/$name"; done
    ;;
text)
    find /usr/include -type f -name '*.h' | sorted | xargs cat 2>/dev/null | head -c $((32 << 20)) \
        >"$dir/headers.txt" || true
    ;;
app)
    mkdir -p "$dir/bin/plugins" "$dir/doc/lang" "$dir/sdk"
    # Every fifth program, 120 of them (about 99 MiB).
    pe_names | awk 'NR % 5 == 1' | first 120 | while IFS= read -r name; do cp "$pe_dir/$name" "$dir/bin/$name"; done
    # The copyright texts of the first packages that have one: licences
    # that repeat in whole or in part.
    (cd /usr/share/doc && find . -mindepth 2 -maxdepth 2 -name copyright -type f | sorted) | first 98 |
        while IFS= read -r f; do p=${f#./}; cp "/usr/share/doc/$p" "$dir/doc/${p%%/*}.txt"; done
    (cd /usr/include && find . -maxdepth 1 -name '*.h' -type f | sorted) | first 50 |
        while IFS= read -r f; do cp "/usr/include/${f#./}" "$dir/sdk/${f#./}"; done
    # Copies: 20 programs again under plugins/, 13 texts again under lang/.
    (cd "$dir/bin" && find . -maxdepth 1 -type f -printf '%f\n' | sorted | awk 'NR % 6 == 3' | first 20) |
        while IFS= read -r name; do cp "$dir/bin/$name" "$dir/bin/plugins/$name"; done
    (cd "$dir/doc" && find . -maxdepth 1 -type f -printf '%f\n' | sorted | awk 'NR % 7 == 1' | first 13) |
        while IFS= read -r name; do cp "$dir/doc/$name" "$dir/doc/lang/$name"; done
    ;;
prog)
    for name in wordpad.exe riched20.dll msftedit.dll comctl32.dll ucrtbase.dll msvcp140.dll vcruntime140.dll; do
        cp "$pe_dir/$name" "$dir/$name"
    done
    cp /usr/share/common-licenses/GPL-3 "$dir/licence.txt"
    cp /usr/share/common-licenses/Apache-2.0 "$dir/readme.txt"
    ;;
*)
    echo "corpus.sh: unknown corpus $kind" >&2
    exit 2
    ;;
esac
