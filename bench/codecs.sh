#!/usr/bin/env bash
# The codecs side by side: the format's own LZ and the strong LZMA codec
# (quillpack build / verify / extract) next to gzip -6, xz -6 and zstd -19 of
# a tar of the same files, and 7-Zip's `7z a -mx9` of the same folder (the
# size to beat; 7z is only used to compress), on the PE and text corpora of
# bench/run.sh, a 301-file application tree and a 9-file program
# (bench/corpus.sh says what each holds; QUILL_BENCH_CORPORA picks some).
#
#   bash bench/codecs.sh [BUILD_DIR]      (default build/bench-native)
#
# Sizes are exact. Speeds are wall time and user+system CPU time of single
# runs for the slow compressors, best of QUILL_BENCH_REPS (3) for decoding and
# extraction; the machine is shared, so the CPU figures are the steadier ones
# and the targets are judged on them. Takes 30-60 minutes with all four
# corpora on a shared 2-core machine.
# With QUILL_BENCH_TARGETS set to a file, the target lines are also appended
# to it (bench/run.sh prints them all together at the end).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=${1:-$src/build/bench-native}
pe_dir=${QUILL_BENCH_PE_DIR:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
reps=${QUILL_BENCH_REPS:-3}

for tool in python3 tar gzip xz zstd 7z /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "codecs.sh: needs $tool (scripts/bootstrap.sh installs it)" >&2; exit 2; }
done
[ -d "$pe_dir" ] || { echo "codecs.sh: $pe_dir is missing (package wine64)" >&2; exit 2; }
if [ ! -x "$build/builder/quillpack" ]; then
    echo "building quillpack in $build ..." >&2
    cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j2 --target quillpack >/dev/null
fi
quillpack=$build/builder/quillpack

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
res=$work/results
mkdir -p "$res"
note() { echo "[$(date +%T)] $*" >&2; }
timed() {  # timed FILE COMMAND...: wall, peak RSS, user and system time into FILE
    local file=$1
    shift
    /usr/bin/time -f '%e %M %U %S' -o "$file" "$@"
}

corpora=${QUILL_BENCH_CORPORA:-pe text app prog}
note "assembling the corpora ($corpora)"
for corpus in $corpora; do bash "$here/corpus.sh" "$corpus" "$work/$corpus"; done
# A stand-in for the LZMA stub built from this tree (its codec marker reads
# version 2 of the codec record, with the x86-64 call filter).
python3 "$src/tests/cli/packtool.py" stub "$work/stub.exe" 1000 lzma2

# The program's own memory (its image, the shared libraries, the C++ runtime):
# the peak of extracting a one-file package. The extraction targets below are
# judged on what a package adds to it.
mkdir -p "$work/tiny" "$work/x0"
printf 'tiny\r\n' >"$work/tiny/tiny.txt"
printf '[program]\nname = Bench tiny\nmain = tiny.txt\n[files]\ntiny/ = .\n' >"$work/tiny.qsp"
"$quillpack" build "$work/tiny.qsp" -o "$work/tiny.exe" --stub "$work/stub.exe" >/dev/null
timed "$res/base.ext" "$quillpack" extract "$work/tiny.exe" -d "$work/x0" >/dev/null

for corpus in $corpora; do
    dir=$work/$corpus
    # The first file, in the installer's form of a path below its folder.
    main=$(cd "$dir" && find . -type f | LC_ALL=C sort | awk 'NR == 1' | sed 's|^\./||; s|/|\\|g')
    printf '[program]\nname = Bench %s\nmain = %s\n[files]\n%s/ = .\n' "$corpus" "$main" "$corpus" >"$work/$corpus.qsp"
    tar -C "$dir" -cf "$work/$corpus.tar" .
    echo "$corpus.input $(find "$dir" -type f -printf '%s\n' | awk '{n += $1} END {print n}')" >>"$res/facts"

    note "$corpus: gzip -6, xz -6, zstd -19 of the tar"
    timed "$res/$corpus.gzip.enc" sh -c "gzip -6 -c '$work/$corpus.tar' >'$work/$corpus.tar.gz'"
    timed "$res/$corpus.xz.enc" sh -c "xz -6 -T1 -c '$work/$corpus.tar' >'$work/$corpus.tar.xz'"
    timed "$res/$corpus.zstd.enc" sh -c "zstd -q -19 -T1 -c '$work/$corpus.tar' >'$work/$corpus.tar.zst'"
    note "$corpus: 7z a -mx9 of the folder"
    timed "$res/$corpus.7z.enc" sh -c "cd '$dir' && 7z a -mx9 -bd '$work/$corpus.7z' . >/dev/null"
    note "$corpus: quillpack build, LZ and --codec lzma"
    timed "$res/$corpus.lz.enc" "$quillpack" build "$work/$corpus.qsp" -o "$work/$corpus.lz.exe" --stub "$work/stub.exe"
    timed "$res/$corpus.lzma.enc" "$quillpack" build "$work/$corpus.qsp" -o "$work/$corpus.lzma.exe" \
        --stub "$work/stub.exe" --codec lzma
    {
        echo "$corpus.gzip.size $(wc -c <"$work/$corpus.tar.gz")"
        echo "$corpus.xz.size $(wc -c <"$work/$corpus.tar.xz")"
        echo "$corpus.zstd.size $(wc -c <"$work/$corpus.tar.zst")"
        echo "$corpus.7z.size $(wc -c <"$work/$corpus.7z")"
        # The package without its stub: what the download adds to the installer.
        echo "$corpus.lz.size $(( $(wc -c <"$work/$corpus.lz.exe") - 1000 ))"
        echo "$corpus.lzma.size $(( $(wc -c <"$work/$corpus.lzma.exe") - 1000 ))"
        # The dictionary the package records, as quillpack info shows it.
        # (awk reads to the end: leaving early would break quillpack's pipe.)
        "$quillpack" info "$work/$corpus.lzma.exe" | awk -v c="$corpus" '!seen && match($0, /dictionary [0-9]+ (KiB|MiB)/) {
            split(substr($0, RSTART, RLENGTH), f, " "); print c ".dict_kib", f[2] * (f[3] == "MiB" ? 1024 : 1); seen = 1 }'
    } >>"$res/facts"

    note "$corpus: decoding, best of $reps"
    for i in $(seq 1 "$reps"); do
        timed "$res/$corpus.gzip.dec.$i" sh -c "gzip -d -c '$work/$corpus.tar.gz' >/dev/null"
        timed "$res/$corpus.xz.dec.$i" sh -c "xz -d -T1 -c '$work/$corpus.tar.xz' >/dev/null"
        timed "$res/$corpus.zstd.dec.$i" sh -c "zstd -q -d -c '$work/$corpus.tar.zst' >/dev/null"
        timed "$res/$corpus.lz.dec.$i" "$quillpack" verify "$work/$corpus.lz.exe" >/dev/null
        timed "$res/$corpus.lzma.dec.$i" "$quillpack" verify "$work/$corpus.lzma.exe" >/dev/null
    done

    note "$corpus: extraction (quillpack extract against tar -xJf), best of $reps"
    for i in $(seq 1 "$reps"); do
        rm -rf "$work/x1" "$work/x2" "$work/x3"
        mkdir -p "$work/x1" "$work/x2" "$work/x3"
        sync
        timed "$res/$corpus.lzma.ext.$i" "$quillpack" extract "$work/$corpus.lzma.exe" -d "$work/x1" >/dev/null
        sync
        timed "$res/$corpus.xz.ext.$i" tar -C "$work/x2" -xJf "$work/$corpus.tar.xz"
        sync
        timed "$res/$corpus.lz.ext.$i" "$quillpack" extract "$work/$corpus.lz.exe" -d "$work/x3" >/dev/null
        if [ "$i" = 1 ]; then
            same=yes
            diff -r -q "$dir" "$work/x1" >/dev/null || same=no
            echo "$corpus.lzma.same $same" >>"$res/facts"
        fi
    done
    rm -rf "$work/x1" "$work/x2" "$work/x3" "$work/$corpus.tar"
done

python3 - "$res" $corpora <<'EOF_TABLE'
import os, sys

res = sys.argv[1]
facts = dict(line.split(None, 1) for line in open(os.path.join(res, "facts")))
facts = {k: v.strip() for k, v in facts.items()}

def runs(prefix):
    """(wall s, peak KiB, cpu s) of each run of one measurement."""
    out = []
    for f in sorted(os.listdir(res)):
        if f == prefix or f.startswith(prefix + "."):
            e, m, u, s = open(os.path.join(res, f)).read().split()[:4]
            out.append((float(e), int(m), float(u) + float(s)))
    return out

def best(prefix):
    r = runs(prefix)
    return min(x[0] for x in r), max(x[1] for x in r), min(x[2] for x in r)

mb = 1e6
codecs = [("gzip", "gzip -6 of a tar"), ("zstd", "zstd -19 of a tar"), ("xz", "xz -6 of a tar"),
          ("7z", "7z a -mx9 of the folder"), ("lz", "quillpack, LZ (own format)"), ("lzma", "quillpack --codec lzma")]
targets = []
print()
print("Codecs side by side: size as a fraction of the input; speeds in MB/s of input, wall (CPU);")
print("decode = gzip/xz/zstd -d to /dev/null, quillpack verify; peak = max RSS while decoding")
print("(7z is measured for its size and compression time only)")
for corpus in sys.argv[2:]:
    size_in = int(facts[corpus + ".input"])
    xz_size = int(facts[corpus + ".xz.size"])
    print()
    print("%s corpus, %.1f MiB" % (corpus, size_in / 2**20))
    sz_size = int(facts[corpus + ".7z.size"])
    print("%-28s %10s %6s %8s %8s %20s %20s %9s"
          % ("codec", "bytes", "ratio", "vs xz", "vs 7z", "compress", "decode", "peak"))
    for key, name in codecs:
        size = int(facts["%s.%s.size" % (corpus, key)])
        enc = best("%s.%s.enc" % (corpus, key))
        if key == "7z":
            print("%-28s %10d %6.4f %7.3fx %7.3fx %9.2f (%7.2f) %20s %9s"
                  % (name, size, size / size_in, size / xz_size, size / sz_size, size_in / mb / enc[0],
                     size_in / mb / enc[2], "-", "-"))
            continue
        dec = best("%s.%s.dec" % (corpus, key))
        print("%-28s %10d %6.4f %7.3fx %7.3fx %9.2f (%7.2f) %9.1f (%7.1f) %6.1f MiB"
              % (name, size, size / size_in, size / xz_size, size / sz_size, size_in / mb / enc[0],
                 size_in / mb / enc[2], size_in / mb / dec[0], size_in / mb / dec[2], dec[1] / 1024))
    lz, xz = best(corpus + ".lzma.ext"), best(corpus + ".xz.ext")
    lzx = best(corpus + ".lz.ext")
    print("extraction: quillpack extract --codec lzma package %.2f s (CPU %.2f s, peak %.1f MiB); "
          "tar -xJf %.2f s (CPU %.2f s); LZ package %.2f s; files identical: %s"
          % (lz[0], lz[2], lz[1] / 1024, xz[0], xz[2], lzx[0], facts[corpus + ".lzma.same"]))
    size = int(facts[corpus + ".lzma.size"])
    targets.append(("size <= 1.10x xz -6 (%s)" % corpus, size <= 1.10 * xz_size, "%.3fx" % (size / xz_size)))
    targets.append(("size <= 1.00x 7z a -mx9, same files (%s)" % corpus, size <= sz_size,
                    "%.3fx (%d against %d bytes; %.3fx xz -6)" % (size / sz_size, size, sz_size, size / xz_size)))
    d_q, d_x = best(corpus + ".lzma.dec"), best(corpus + ".xz.dec")
    targets.append(("decode speed >= xz -d (%s, CPU)" % corpus, d_q[2] <= d_x[2],
                    "%.2fx (wall %.2fx)" % (d_x[2] / d_q[2], d_x[0] / d_q[0])))
    targets.append(("extraction <= 1.5x tar -xJf (%s, wall)" % corpus, lz[0] <= 1.5 * xz[0],
                    "%.2fx (CPU %.2fx)" % (lz[0] / xz[0], lz[2] / xz[2])))
    e_q, e_x = best(corpus + ".lzma.enc"), best(corpus + ".xz.enc")
    targets.append(("build speed >= 0.8x xz -6 (%s, CPU)" % corpus, e_x[2] / e_q[2] >= 0.8,
                    "%.2fx (wall %.2fx)" % (e_x[2] / e_q[2], e_x[0] / e_q[0])))
    dict_kib = int(facts[corpus + ".dict_kib"])
    limit = dict_kib + 4096
    base = best("base.ext")[1]
    targets.append(("extraction memory <= dictionary + 4 MB (%s)" % corpus, lz[1] - base <= limit,
                    "%d KiB: peak %d KiB less the program's own %d KiB (dictionary %d KiB)"
                    % (lz[1] - base, lz[1], base, dict_kib)))
print()
print("Targets:")
lines = ["  %-8s %-58s %s" % ("met" if ok else "NOT MET", what, detail) for what, ok, detail in targets]
print("\n".join(lines))
if os.environ.get("QUILL_BENCH_TARGETS"):
    with open(os.environ["QUILL_BENCH_TARGETS"], "a") as f:
        f.write("\n".join(lines) + "\n")
EOF_TABLE
