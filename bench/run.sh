#!/usr/bin/env bash
# Codec and builder benchmarks: assembles the corpus, runs quill_bench, builds
# and extracts a package, and prints one table of figures and ratios.
#
#   bash bench/run.sh [BUILD_DIR]      (default build/bench-native)
#
# The machine is shared and noisy, so every timed figure is the best of a
# few runs and the table leads with ratios against libraries measured in the
# same run on the same bytes. Takes about four minutes.
#
# Corpus (assembled in a temporary folder, nothing is kept):
#   pe      the first 200 files, by name, of Debian wine64's x86_64-windows
#           folder (PE DLLs and programs)
#   text    the C headers below /usr/include, concatenated, first 32 MiB
#   random  16 MiB of pseudo-random bytes from a fixed seed
# Each file is cut into 65536-byte pieces as the builder cuts it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=${1:-$src/build/bench-native}
pe_dir=${QUILL_BENCH_PE_DIR:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
reps=${QUILL_BENCH_REPS:-3}

for tool in python3 tar /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "run.sh: needs $tool (scripts/bootstrap.sh installs it)" >&2; exit 2; }
done
[ -d "$pe_dir" ] || { echo "run.sh: $pe_dir is missing (package wine64)" >&2; exit 2; }

if [ ! -x "$build/bench/quill_bench" ] || [ ! -x "$build/builder/quillpack" ]; then
    echo "building quill_bench and quillpack in $build ..." >&2
    cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j2 --target quill_bench quillpack >/dev/null
fi
bench=$build/bench/quill_bench
quillpack=$build/builder/quillpack

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results
mkdir -p "$results"
note() { echo "[$(date +%T)] $*" >&2; }

# ---- corpus
note "assembling the corpus"
mkdir -p "$work/pe"
(cd "$pe_dir" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort | awk 'NR <= 200') >"$work/pe.names"
while IFS= read -r name; do cp "$pe_dir/$name" "$work/pe/$name"; done <"$work/pe.names"
sed "s|^|$work/pe/|" "$work/pe.names" >"$work/pe.list"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c $((32 << 20)) >"$work/text.bin" || true
echo "$work/text.bin" >"$work/text.list"
python3 -c "import random,sys; sys.stdout.buffer.write(random.Random(20240611).randbytes(16 << 20))" >"$work/random.bin"
echo "$work/random.bin" >"$work/random.list"
corpora=(--corpus "pe=$work/pe.list" --corpus "text=$work/text.list" --corpus "random=$work/random.list")
{
    echo "pe_files $(wc -l <"$work/pe.list")"
    echo "pe_bytes $(cat "$work/pe"/* | wc -c)"
    echo "text_bytes $(wc -c <"$work/text.bin")"
    echo "random_bytes $(wc -c <"$work/random.bin")"
    echo "load_start $(cut -d' ' -f1 /proc/loadavg)"
} >>"$results/facts"

# ---- codec runs
note "quill_bench: decoders, encoders, CBC (samples)"
"$bench" "${corpora[@]}" --sample-mb 16 --encode-sample-mb 4 \
    --benchmark_min_time=0.3 --benchmark_repetitions="$reps" \
    --benchmark_out="$results/bench.json" --benchmark_out_format=json >/dev/null 2>"$results/bench.err"

note "quill_bench --sizes: every piece of every corpus at every level"
"$bench" "${corpora[@]}" --sizes optimal,greedy,fast,zlib6 >"$results/sizes"

# ---- builder: default level twice (timing, byte-identical output), --fast once
cat >"$work/bench.qsp" <<'EOF'
[program]
name = Bench Corpus
version = 1
main = acledit.dll
folder = Bench Corpus

[files]
pe/ = .
EOF
python3 "$src/tests/cli/packtool.py" stub "$work/stub.exe" 1000
build_pkg() {  # build_pkg OUT TIMEFILE [options]
    local out=$1 timefile=$2
    shift 2
    /usr/bin/time -f '%e %M %U %S' -o "$timefile" \
        "$quillpack" build "$work/bench.qsp" -o "$out" --stub "$work/stub.exe" "$@" >/dev/null
}
note "quillpack build (default level) x2, --fast x1"
build_pkg "$work/pkg1.exe" "$results/build1"
build_pkg "$work/pkg2.exe" "$results/build2"
build_pkg "$work/pkgfast.exe" "$results/buildfast" --fast
{
    echo "pkg_bytes $(wc -c <"$work/pkg1.exe")"
    echo "pkgfast_bytes $(wc -c <"$work/pkgfast.exe")"
    if cmp -s "$work/pkg1.exe" "$work/pkg2.exe"; then echo "deterministic yes"; else echo "deterministic no"; fi
} >>"$results/facts"
rm -f "$work/pkg2.exe"

# ---- extraction against tar -x of the same files from an uncompressed tar
note "extraction: quillpack extract vs tar -x"
tar -C "$work/pe" -cf "$work/pe.tar" .
cat "$work/pkg1.exe" "$work/pe.tar" >/dev/null  # both in the page cache
for i in $(seq 1 $((reps + 2))); do
    rm -rf "$work/xq" "$work/xt"
    mkdir -p "$work/xq" "$work/xt"
    sync
    /usr/bin/time -f '%e %M %U %S' -o "$results/extract.$i" "$quillpack" extract "$work/pkg1.exe" -d "$work/xq" >/dev/null
    sync
    /usr/bin/time -f '%e %M %U %S' -o "$results/tar.$i" tar -C "$work/xt" -xf "$work/pe.tar"
    if [ "$i" = 1 ]; then
        if diff -r -q "$work/pe" "$work/xq" >/dev/null; then echo "extract_same yes"; else echo "extract_same no"; fi >>"$results/facts"
    fi
done
/usr/bin/time -f '%e %M' -o "$results/version" "$quillpack" --version >/dev/null

# ---- password key derivation at the default count: natively (OpenSSL) and
# through the system's bcrypt.dll under Wine, the installer's own route
note "password key derivation"
[ -x "$build/bench/quill_derivetime" ] || cmake --build "$build" -j2 --target quill_derivetime >/dev/null
"$build/bench/quill_derivetime" 5 | sed 's/^/native /' >"$results/derive"
wintime=$src/build/win64/bench/quill_derivetime.exe
if [ -f "$wintime" ] && [ -x /usr/lib/wine/wine64 ]; then
    (. "$src/tests/win/wine-env.sh" && quill_wine_prefix_init >/dev/null 2>&1 &&
        "$QUILL_WINE64" "$wintime" 5 | tr -d '\r' | sed 's/^/wine /') >>"$results/derive" 2>/dev/null ||
        echo "wine (not measured: Wine failed)" >>"$results/derive"
else
    echo "wine (not measured: build the win64 preset first)" >>"$results/derive"
fi
rm -rf "$work/xq" "$work/xt"

# ---- the table
python3 - "$results" "$reps" <<'EOF_TABLE'
import json, os, sys

res, reps = sys.argv[1], int(sys.argv[2])
facts = {}
for line in open(os.path.join(res, "facts")):
    k, v = line.split(None, 1)
    facts[k] = v.strip()

def best(name):
    """Highest bytes/s over the repetitions of one benchmark, in MB/s."""
    runs = [b for b in bench if b.get("run_name", b["name"]) == name and b.get("run_type") != "aggregate"]
    if not runs:
        return None, {}
    top = max(runs, key=lambda b: b.get("bytes_per_second", 0))
    return top["bytes_per_second"] / 1e6, top

bench = json.load(open(os.path.join(res, "bench.json")))["benchmarks"]
sizes = {}
for line in open(os.path.join(res, "sizes")):
    _, corpus, level, inp, stored, secs = line.split()
    sizes[(corpus, level)] = (int(inp), int(stored), float(secs))

def timing(prefix):
    """(elapsed s, max RSS KiB, user + system s) of each run."""
    out = []
    for f in sorted(os.listdir(res)):
        if f == prefix or f.startswith(prefix + "."):
            v = open(os.path.join(res, f)).read().split()
            cpu = float(v[2]) + float(v[3]) if len(v) >= 4 else 0.0
            out.append((float(v[0]), int(v[1]), cpu))
    return out

targets = []
def target(what, ok, detail):
    targets.append((what, ok, detail))

mb = 1024 * 1024
print()
print("Quillset codec and builder benchmarks (best of %d runs; load average at start %s)" % (reps, facts["load_start"]))
print("corpus: pe = %s wine64 PE files, %.1f MiB; text = %.1f MiB of C headers; random = %.1f MiB"
      % (facts["pe_files"], int(facts["pe_bytes"]) / mb, int(facts["text_bytes"]) / mb, int(facts["random_bytes"]) / mb))
print("timed decode/encode runs use evenly spaced samples (16 MiB decode, 4 MiB encode); sizes use every piece")

print()
print("LZ decode, MB/s of output (ours: as the installer decodes; zlib raw inflate of level 6, xz/LZMA2 preset 6, LZ4 default)")
print("%-7s %9s %9s %9s %9s   %9s %9s %9s" % ("corpus", "quill", "zlib6", "lzma6", "lz4", "/zlib6", "/lzma6", "/lz4"))
for corpus in ("pe", "text", "random"):
    q, _ = best("decode/%s/quill" % corpus)
    z, _ = best("decode/%s/zlib6" % corpus)
    x, _ = best("decode/%s/lzma6" % corpus)
    l, _ = best("decode/%s/lz4" % corpus)
    print("%-7s %9.0f %9.0f %9.1f %9.0f   %8.2fx %8.1fx %8.2fx" % (corpus, q, z, x, l, q / z, q / x, q / l))
    if corpus == "pe":
        target("LZ decode >= 0.75x LZ4, same pieces (pe)", q / l >= 0.75, "%.2fx (%.0f against %.0f MB/s)" % (q / l, q, l))
        target("LZ decode >= 2x zlib inflate (pe)", q / z >= 2, "%.2fx" % (q / z))
        target("LZ decode >= 5x LZMA decode (pe)", q / x >= 5, "%.1fx" % (q / x))
        target("LZ decode >= 1 GB/s of output (pe)", q >= 1000, "%.0f MB/s" % q)
print("(random: every piece is stored raw by every codec, so these rows measure copying)")

print()
print("CBC decryption of 64 KiB buffers, MB/s")
q, _ = best("cbc/quill")
o, _ = best("cbc/openssl-bf")
print("quill %.0f   OpenSSL Blowfish-CBC (legacy provider) %.0f   ratio %.2fx" % (q, o, q / o))
target("CBC decrypt >= 1.5x OpenSSL Blowfish-CBC", q / o >= 1.5, "%.2fx" % (q / o))

print()
print("Compression: stored/input over every piece, and encode speed on the sample (MB/s of input)")
print("%-7s %-8s %8s %12s %9s %11s" % ("corpus", "level", "stored", "vs greedy", "MB/s", "speed/zlib6"))
for corpus in ("pe", "text", "random"):
    g = sizes[(corpus, "greedy")]
    zspeed, _ = best("encode/%s/zlib6" % corpus)
    for level in ("optimal", "greedy", "fast", "zlib6"):
        inp, stored, _ = sizes[(corpus, level)]
        speed, _ = best("encode/%s/%s" % (corpus, level))
        vs = (stored / g[1] - 1) * 100
        print("%-7s %-8s %8.4f %+11.2f%% %9.1f %10.2fx" % (corpus, level, stored / inp, vs, speed, speed / zspeed))
    if corpus == "pe":
        o, gr, f = sizes[("pe", "optimal")][1], sizes[("pe", "greedy")][1], sizes[("pe", "fast")][1]
        target("optimal parse >= 5% smaller than greedy, same search (pe)", o <= 0.95 * gr,
               "%.2f%% smaller" % ((1 - o / gr) * 100))
        target("(for reference) optimal parse vs the fast greedy mode (pe)", None, "%.2f%% smaller" % ((1 - o / f) * 100))
        fs, _ = best("encode/pe/fast")
        target("fast mode at least as fast as zlib level 6 (pe)", fs >= zspeed, "%.2fx" % (fs / zspeed))

print()
b = min(timing("build1") + timing("build2"))  # fastest of the two
bf = timing("buildfast")[0]
pe_bytes = int(facts["pe_bytes"])
print("Builder, quillpack build of the pe corpus (reading, encoding, writing):")
print("  default (optimal parse) %.2f s = %.1f MB/s (CPU %.2f s), package %d bytes (%.4f of input); peak RSS %d KiB"
      % (b[0], pe_bytes / 1e6 / b[0], b[2], int(facts["pkg_bytes"]), int(facts["pkg_bytes"]) / pe_bytes, b[1]))
print("  --fast                  %.2f s = %.1f MB/s (CPU %.2f s), package %d bytes (%.4f of input)"
      % (bf[0], pe_bytes / 1e6 / bf[0], bf[2], int(facts["pkgfast_bytes"]), int(facts["pkgfast_bytes"]) / pe_bytes))
print("  two default builds byte-identical: %s" % facts["deterministic"])
target("same inputs give byte-identical packages", facts["deterministic"] == "yes", facts["deterministic"])

print()
ex = timing("extract")
tr = timing("tar")
qx, tx = min(r[0] for r in ex), min(r[0] for r in tr)
qc, tc = min(r[2] for r in ex), min(r[2] for r in tr)
qm, tm = max(r[1] for r in ex), max(r[1] for r in tr)
vm = timing("version")[0][1]
print("Extraction of the pe corpus (%s files), best of %d:" % (facts["pe_files"], len(ex)))
print("  wall time:       quillpack extract %.2f s   tar -x (uncompressed tar) %.2f s   ratio %.2f"
      % (qx, tx, qx / tx))
print("  user+system CPU: quillpack extract %.2f s   tar -x %.2f s   ratio %.2f   (files identical: %s)"
      % (qc, tc, qc / tc, facts["extract_same"]))
print("  peak RSS: quillpack extract %d KiB, quillpack --version %d KiB, tar -x %d KiB" % (qm, vm, tm))
target("extraction wall time <= 1.2x tar -x, integrity check included", qx / tx <= 1.2,
       "%.2fx (CPU time %.2fx)" % (qx / tx, qc / tc))
target("extraction peak memory <= 4 MB", qm <= 4096, "%d KiB (quillpack --version alone: %d KiB)" % (qm, vm))

print()
print("Password key derivation (PBKDF2-HMAC-SHA256 at the default count, verifier check, key schedule):")
for line in open(os.path.join(res, "derive")):
    print("  " + line.strip())

print()
print("Targets:")
lines = []
for what, ok, detail in targets:
    mark = "info" if ok is None else ("met" if ok else "NOT MET")
    lines.append("  %-8s %-58s %s" % (mark, what, detail))
print("\n".join(lines))
with open(os.path.join(res, "targets"), "w") as f:
    f.write("\n".join(lines) + "\n")
EOF_TABLE

# ---- the codecs side by side (LZ, LZMA, gzip, xz, zstd, 7z), a table of its own
QUILL_BENCH_TARGETS=$results/targets bash "$here/codecs.sh" "$build"

echo
echo "All targets of this run (both tables):"
cat "$results/targets"
