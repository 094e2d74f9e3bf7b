// Benchmarks of the package codecs against common libraries on the same bytes.
//
//   quill_bench --corpus NAME=LIST [--corpus ...] [--sample-mb N] [--encode-sample-mb N]
//               [benchmark flags]
//   quill_bench --corpus NAME=LIST ... --sizes [LEVEL,...]
//
// LIST names one file per line; every file is cut into 65536-byte pieces as
// the builder cuts them. A sample of evenly spaced pieces (so that it spans
// the whole corpus) is used for the timed runs: --sample-mb for decoding,
// --encode-sample-mb for encoding.
//
// Timed runs (Google Benchmark, bytes per second = bytes of plain data):
//   decode/<corpus>/<codec>  every sample piece, decoded as the installer does
//                            (ours: stored blocks are a plain copy, as are
//                            zlib's stored blocks) or by the library
//   encode/<corpus>/<level>  every encode sample piece; counter `stored`
//                            = stored bytes / input bytes
//   cbc/<impl>               CBC decryption of a 64 KiB buffer
// --sizes encodes every piece of every corpus once per level and prints
// "sizes CORPUS LEVEL INPUT_BYTES STORED_BYTES SECONDS" lines.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/packwriter.h"
#include "codecs/cipher.h"
#include "codecs/lz.h"

namespace {

using quill::LzEncoder;
using quill::LzLevel;
using Bytes = std::vector<uint8_t>;

// The piece size the builder cuts files into. LoadCorpus cuts at it, Sample counts in it, and the
// library decoders get it as their output room.
constexpr size_t kPiece = 65536;
// One byte more than a piece, 65537 bytes: the size of the buffer QuillDecode expands compressed
// blocks into.
constexpr size_t kEngineBuffer = kPiece + 1;

// Ends the process with status 2 after one line on stderr. Used for every setup and codec failure,
// including a failed round trip in CheckDecodes.
[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "quill_bench: %s\n", why.c_str());
    std::exit(2);
}

// ------------------------------------------------------------------ corpus

struct Corpus {
    std::string name;
    // Pieces in file order, each kPiece bytes except a file's last one; bytes is their total size.
    std::vector<Bytes> pieces;
    size_t bytes = 0;
};

// Reads the list file line by line and cuts each named file into pieces in order. An empty line is
// skipped. An unreadable list or file ends the run, and so does a corpus without any bytes.
Corpus LoadCorpus(const std::string& name, const std::string& listFile) {
    Corpus c;
    c.name = name;
    std::ifstream list(listFile);
    if (!list) Die("cannot read " + listFile);
    std::string path;
    while (std::getline(list, path)) {
        if (path.empty()) continue;
        std::ifstream f(path, std::ios::binary);
        if (!f) Die("cannot read " + path);
        // Reads one piece per pass, and a short read marks the file's end. A 100000-byte file
        // gives one 65536-byte piece and one 34464-byte piece. A file of exactly 131072 bytes
        // gives two full pieces, then a zero-byte read that stops the loop without adding an empty
        // piece.
        for (;;) {
            Bytes piece(kPiece);
            f.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(kPiece));
            const size_t got = static_cast<size_t>(f.gcount());
            if (got == 0) break;
            piece.resize(got);
            c.bytes += got;
            c.pieces.push_back(std::move(piece));
            if (got < kPiece) break;
        }
    }
    if (c.pieces.empty()) Die("corpus " + name + " is empty");
    return c;
}

// Evenly spaced pieces holding about `megabytes` MiB (all when fewer).
Corpus Sample(const Corpus& all, double megabytes) {
    // Number of pieces wanted, at least one. With 16 MiB that is 16 * 1048576 / 65536 = 256
    // pieces; a corpus of 256 pieces or fewer is returned whole.
    const size_t want = std::max<size_t>(1, static_cast<size_t>(megabytes * 1024 * 1024 / kPiece));
    if (want >= all.pieces.size()) return all;
    Corpus s;
    s.name = all.name;
    for (size_t k = 0; k < want; ++k) {
        // Index k * size / want spreads the picks over the whole corpus: with 1000 pieces and want
        // 256, k = 1 takes piece 3 and k = 255 takes piece 996.
        const Bytes& p = all.pieces[k * all.pieces.size() / want];
        s.pieces.push_back(p);
        s.bytes += p.size();
    }
    return s;
}

// ------------------------------------------------------------------ codecs

// Our stored form of one piece, as the builder writes it. Each payload is
// kept with the zero byte that the installer puts behind it in its buffer.
struct QuillPiece {
    // Blocks as EncodePiece produced them, each payload followed by one extra zero byte appended
    // by QuillEncode.
    std::vector<quill::pack::EncodedBlock> blocks;
    size_t size = 0;
    size_t stored = 0;  // payload bytes
};

// Encodes one piece with an encoder that callers reuse across pieces. stored is summed before the
// zero bytes are appended, so the stored ratio counts payload alone.
QuillPiece QuillEncode(LzEncoder& encoder, const Bytes& piece) {
    QuillPiece q;
    q.size = piece.size();
    quill::pack::EncodePiece(piece.data(), piece.size(), &encoder, q.blocks);
    for (auto& b : q.blocks) {
        q.stored += b.payload.size();
        b.payload.push_back(0);
    }
    return q;
}

// Payload bytes only, without the appended zeros.
size_t StoredBytes(const QuillPiece& p) { return p.stored; }

// The installer's work for one piece once its payloads are read: compressed
// ones are expanded into a 65537-byte buffer; stored ones are used where
// they lie (copied here, which the installer does not need to do).
size_t QuillDecode(const QuillPiece& q, uint8_t* out) {
    size_t total = 0;
    for (const auto& b : q.blocks) {
        // The appended zero is not payload. A stored block copies the payload bytes only, while a
        // compressed block's decoder is handed payload + 1 bytes, zero included.
        const size_t payload = b.payload.size() - 1;
        if (b.compressed) {
            // count goes in holding the block's bitLength; total adds whatever count holds after
            // the call.
            uint32_t count = b.bitLength;
            quill::DecodeLzBlock(nullptr, b.payload.data(), payload + 1, out, kEngineBuffer, count);
            total += count;
        } else {
            std::memcpy(out, b.payload.data(), payload);
            total += payload;
        }
    }
    return total;
}

// Raw deflate: windowBits -15 gives no zlib header or checksum. One z_stream is made per Deflater
// and reset before each piece, so every piece is its own complete stream.
class Deflater {
public:
    explicit Deflater(int level) {
        if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) Die("deflateInit2");
    }
    ~Deflater() { deflateEnd(&z_); }
    Bytes Encode(const Bytes& in) {
        // deflateBound gives room for a single Z_FINISH call to finish. Any result other than
        // Z_STREAM_END ends the run.
        Bytes out(deflateBound(&z_, in.size()));
        deflateReset(&z_);
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) Die("deflate");
        // total_out counts this stream alone because deflateReset set it back to zero.
        out.resize(z_.total_out);
        return out;
    }

private:
    z_stream z_{};
};

// Raw inflate matching Deflater, reset for each piece. cap must hold the whole piece: output cut
// short never reaches Z_STREAM_END and ends the run.
class Inflater {
public:
    Inflater() {
        if (inflateInit2(&z_, -15) != Z_OK) Die("inflateInit2");
    }
    ~Inflater() { inflateEnd(&z_); }
    size_t Decode(const Bytes& in, uint8_t* out, size_t cap) {
        inflateReset(&z_);
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(cap);
        if (inflate(&z_, Z_FINISH) != Z_STREAM_END) Die("inflate");
        return z_.total_out;
    }

private:
    z_stream z_{};
};

// Raw LZMA2 at preset 6. The dictionary is cut to the piece size: a piece
// never reaches further back, so the stream is the same and the decoder's
// set-up stays small.
lzma_options_lzma LzmaOptions() {
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, 6)) Die("lzma preset");
    opt.dict_size = kPiece;
    return opt;
}

// One lzma_stream serves both directions. Encode and Decode each set s_ up again as an encoder or
// decoder before running, so every piece is a separate raw stream. filters_[0] points at the
// member opt_, so a copy would point at the original's options; the benchmarks share the codec
// through shared_ptr.
class LzmaCodec {
public:
    LzmaCodec() : opt_(LzmaOptions()) {
        filters_[0] = {LZMA_FILTER_LZMA2, &opt_};
        filters_[1] = {LZMA_VLI_UNKNOWN, nullptr};
    }
    ~LzmaCodec() { lzma_end(&s_); }
    Bytes Encode(const Bytes& in) {
        if (lzma_raw_encoder(&s_, filters_) != LZMA_OK) Die("lzma_raw_encoder");
        // Room for the input plus half again plus 1024 bytes; Run ends the run if the stream
        // cannot finish within it.
        Bytes out(in.size() + in.size() / 2 + 1024);
        Run(in.data(), in.size(), out.data(), out.size());
        out.resize(s_.total_out);
        return out;
    }
    size_t Decode(const Bytes& in, uint8_t* out, size_t cap) {
        if (lzma_raw_decoder(&s_, filters_) != LZMA_OK) Die("lzma_raw_decoder");
        Run(in.data(), in.size(), out, cap);
        return s_.total_out;
    }

private:
    // Feeds all input with LZMA_FINISH in one call. Anything but LZMA_STREAM_END ends the run,
    // including running out of output room.
    void Run(const uint8_t* in, size_t inSize, uint8_t* out, size_t cap) {
        s_.next_in = in;
        s_.avail_in = inSize;
        s_.next_out = out;
        s_.avail_out = cap;
        if (lzma_code(&s_, LZMA_FINISH) != LZMA_STREAM_END) Die("lzma_code");
    }
    lzma_options_lzma opt_;
    lzma_filter filters_[2];
    lzma_stream s_ = LZMA_STREAM_INIT;
};

// LZ4 block format without a frame. LZ4_compressBound sizes the output, and a result of zero or
// less is a failure.
Bytes Lz4Encode(const Bytes& in) {
    Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                       static_cast<int>(in.size()), static_cast<int>(out.size()));
    if (n <= 0) Die("LZ4_compress_default");
    out.resize(static_cast<size_t>(n));
    return out;
}

// LZ4_decompress_safe stops at cap instead of writing past it, and reports malformed input as a
// negative count.
size_t Lz4Decode(const Bytes& in, uint8_t* out, size_t cap) {
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out),
                                      static_cast<int>(in.size()), static_cast<int>(cap));
    if (n < 0) Die("LZ4_decompress_safe");
    return static_cast<size_t>(n);
}

// ------------------------------------------------------------------ decode

// One codec's stored pieces and a function that decodes piece i into `out`.
struct DecodeSet {
    std::string codec;
    size_t plainBytes = 0;
    // Sum of encoded sizes, filled while each codec's block in RegisterDecode encodes; plainBytes
    // and count are set by add.
    size_t storedBytes = 0;
    std::function<size_t(size_t, uint8_t*)> decode;  // (piece, out) -> bytes
    size_t count = 0;
};

// Decodes every piece once before timing and compares length and bytes with the sample, so a
// benchmark is registered only for a codec that gives each piece back. The buffer has the same
// size as the one the timed loop uses.
void CheckDecodes(const DecodeSet& set, const Corpus& sample) {
    std::vector<uint8_t> out(kEngineBuffer + 64);
    for (size_t i = 0; i < set.count; ++i) {
        const size_t n = set.decode(i, out.data());
        if (n != sample.pieces[i].size() || std::memcmp(out.data(), sample.pieces[i].data(), n) != 0)
            Die(set.codec + " does not give the piece back (" + sample.name + " piece " + std::to_string(i) + ")");
    }
}

// Encodes the sample once per codec outside the timing, then registers one decode benchmark for
// each. The stored data and codec objects sit in shared_ptr captured by the registered lambdas, so
// they outlive this function until the benchmarks run.
void RegisterDecode(const Corpus& sample) {
    auto add = [&](std::shared_ptr<DecodeSet> set) {
        set->count = sample.pieces.size();
        set->plainBytes = sample.bytes;
        CheckDecodes(*set, sample);
        benchmark::RegisterBenchmark(("decode/" + sample.name + "/" + set->codec).c_str(),
                                     [set](benchmark::State& state) {
                                         std::vector<uint8_t> out(kEngineBuffer + 64);
                                         // Each iteration decodes every sample piece into one
                                         // reused buffer. DoNotOptimize and ClobberMemory keep the
                                         // compiler from dropping the decodes.
                                         for (auto _ : state) {
                                             size_t total = 0;
                                             for (size_t i = 0; i < set->count; ++i)
                                                 total += set->decode(i, out.data());
                                             benchmark::DoNotOptimize(total);
                                             benchmark::ClobberMemory();
                                         }
                                         // Throughput counts plain bytes. The stored counter is
                                         // stored bytes over plain bytes, e.g. 0.35 when the
                                         // stored form is 35% of the input.
                                         state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                                 static_cast<int64_t>(set->plainBytes));
                                         state.counters["stored"] = static_cast<double>(set->storedBytes) /
                                                                    static_cast<double>(set->plainBytes);
                                     })
            ->Unit(benchmark::kMillisecond);
    };

    {
        auto pieces = std::make_shared<std::vector<QuillPiece>>();
        // Built once and used for all pieces. LzLevel::Normal is the level the encode benchmarks
        // call optimal.
        LzEncoder encoder(LzLevel::Normal);
        auto set = std::make_shared<DecodeSet>();
        set->codec = "quill";
        for (const Bytes& p : sample.pieces) {
            pieces->push_back(QuillEncode(encoder, p));
            set->storedBytes += StoredBytes(pieces->back());
        }
        set->decode = [pieces](size_t i, uint8_t* out) { return QuillDecode((*pieces)[i], out); };
        add(set);
    }
    {
        auto stored = std::make_shared<std::vector<Bytes>>();
        Deflater deflater(6);
        auto set = std::make_shared<DecodeSet>();
        set->codec = "zlib6";
        for (const Bytes& p : sample.pieces) {
            stored->push_back(deflater.Encode(p));
            set->storedBytes += stored->back().size();
        }
        // One Inflater is shared by every decode call of this set; Decode resets it for each
        // piece.
        auto inflater = std::make_shared<Inflater>();
        set->decode = [stored, inflater](size_t i, uint8_t* out) {
            return inflater->Decode((*stored)[i], out, kPiece);
        };
        add(set);
    }
    {
        auto stored = std::make_shared<std::vector<Bytes>>();
        // The same LzmaCodec encodes here and decodes later, each call setting its stream up
        // afresh.
        auto codec = std::make_shared<LzmaCodec>();
        auto set = std::make_shared<DecodeSet>();
        set->codec = "lzma6";
        for (const Bytes& p : sample.pieces) {
            stored->push_back(codec->Encode(p));
            set->storedBytes += stored->back().size();
        }
        set->decode = [stored, codec](size_t i, uint8_t* out) { return codec->Decode((*stored)[i], out, kPiece); };
        add(set);
    }
    {
        auto stored = std::make_shared<std::vector<Bytes>>();
        auto set = std::make_shared<DecodeSet>();
        set->codec = "lz4";
        for (const Bytes& p : sample.pieces) {
            stored->push_back(Lz4Encode(p));
            set->storedBytes += stored->back().size();
        }
        set->decode = [stored](size_t i, uint8_t* out) { return Lz4Decode((*stored)[i], out, kPiece); };
        add(set);
    }
}

// ------------------------------------------------------------------ encode

struct Level {
    const char* name;
    LzLevel level;
};
// Names used in benchmark names and by --sizes, each paired with its encoder level.
constexpr Level kLevels[] = {{"optimal", LzLevel::Normal}, {"greedy", LzLevel::Greedy}, {"fast", LzLevel::Fast}};

// Registers one encode benchmark per level, plus zlib level 6, on a copy of the sample held by
// shared_ptr. The encoder is built outside the timed loop. stored is reset each iteration, so the
// counter reports a single pass over the sample.
void RegisterEncode(const Corpus& sample) {
    auto pieces = std::make_shared<Corpus>(sample);
    for (const Level& lv : kLevels) {
        const LzLevel level = lv.level;
        benchmark::RegisterBenchmark(("encode/" + sample.name + "/" + lv.name).c_str(),
                                     [pieces, level](benchmark::State& state) {
                                         LzEncoder encoder(level);
                                         size_t stored = 0;
                                         for (auto _ : state) {
                                             stored = 0;
                                             for (const Bytes& p : pieces->pieces)
                                                 stored += StoredBytes(QuillEncode(encoder, p));
                                             benchmark::DoNotOptimize(stored);
                                         }
                                         state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                                 static_cast<int64_t>(pieces->bytes));
                                         state.counters["stored"] =
                                             static_cast<double>(stored) / static_cast<double>(pieces->bytes);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("encode/" + sample.name + "/zlib6").c_str(),
                                 [pieces](benchmark::State& state) {
                                     Deflater deflater(6);
                                     size_t stored = 0;
                                     for (auto _ : state) {
                                         stored = 0;
                                         for (const Bytes& p : pieces->pieces) stored += deflater.Encode(p).size();
                                         benchmark::DoNotOptimize(stored);
                                     }
                                     state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                             static_cast<int64_t>(pieces->bytes));
                                     state.counters["stored"] =
                                         static_cast<double>(stored) / static_cast<double>(pieces->bytes);
                                 })
        ->Unit(benchmark::kMillisecond);
}

// ------------------------------------------------------------------ cbc

void RegisterCbc() {
    // The context's S and P tables are filled by a xorshift generator with a fixed seed rather
    // than by a key schedule, so every run decrypts with the same tables.
    auto ctx = std::make_shared<quill::CipherContext>();
    uint32_t seed = 0x2545F491u;
    // Captures seed by reference and is called only during this setup.
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (uint32_t* table : {ctx->S0, ctx->S1, ctx->S2, ctx->S3})
        for (int i = 0; i < 256; ++i) table[i] = next();
    for (auto& p : ctx->P) p = next();

    benchmark::RegisterBenchmark("cbc/quill", [ctx](benchmark::State& state) {
        std::vector<uint8_t> buf(kPiece);
        // The buffer is decrypted in place again on every iteration, so each pass works on the
        // previous pass's output; its size stays kPiece throughout.
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 131 + 7);
        const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (auto _ : state) {
            quill::DecryptBufferCbc(*ctx, buf.data(), buf.size(), iv);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPiece));
    });

    benchmark::RegisterBenchmark("cbc/openssl-bf", [](benchmark::State& state) {
        // BF-CBC is in OpenSSL 3's legacy provider. Loading a provider explicitly stops the
        // default one from loading by itself, so that one is loaded too. The benchmark is skipped
        // with an error when the legacy provider or the cipher is missing.
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
        EVP_CIPHER* bf = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
        if (!legacy || !bf) {
            state.SkipWithError("OpenSSL legacy provider or BF-CBC unavailable");
            return;
        }
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        uint8_t key[16];
        for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 17 + 3);
        const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        if (!EVP_DecryptInit_ex2(c, bf, key, iv, nullptr)) state.SkipWithError("EVP_DecryptInit_ex2");
        // Padding is off and the input is a whole number of 8-byte blocks, so all of it comes out
        // of EVP_DecryptUpdate; out keeps 16 spare bytes.
        EVP_CIPHER_CTX_set_padding(c, 0);
        std::vector<uint8_t> in(kPiece), out(kPiece + 16);
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 131 + 7);
        for (auto _ : state) {
            int len = 0;
            EVP_DecryptInit_ex2(c, nullptr, nullptr, iv, nullptr);  // the chain restarts per block
            EVP_DecryptUpdate(c, out.data(), &len, in.data(), static_cast<int>(in.size()));
            benchmark::DoNotOptimize(len);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPiece));
        EVP_CIPHER_CTX_free(c);
        EVP_CIPHER_free(bf);
        OSSL_PROVIDER_unload(deflt);
        OSSL_PROVIDER_unload(legacy);
    });
}

// ------------------------------------------------------------------ sizes

void PrintSizes(const std::vector<Corpus>& corpora, const std::vector<std::string>& levels) {
    // Encodes every piece of every full corpus, not the sample, once per named level, and times
    // the whole pass with steady_clock. zlib6 uses Deflater; any other name must match a kLevels
    // entry or the run ends. stdout is flushed after each line, so results appear while later
    // levels are still running.
    for (const Corpus& c : corpora) {
        for (const std::string& name : levels) {
            const auto start = std::chrono::steady_clock::now();
            size_t stored = 0;
            if (name == "zlib6") {
                Deflater deflater(6);
                for (const Bytes& p : c.pieces) stored += deflater.Encode(p).size();
            } else {
                const Level* lv = nullptr;
                for (const Level& l : kLevels)
                    if (name == l.name) lv = &l;
                if (!lv) Die("unknown level " + name);
                LzEncoder encoder(lv->level);
                for (const Bytes& p : c.pieces) stored += StoredBytes(QuillEncode(encoder, p));
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("sizes %s %s %zu %zu %.3f\n", c.name.c_str(), name.c_str(), c.bytes, stored, seconds);
            std::fflush(stdout);
        }
    }
}

}  // namespace

// Parses the flags it knows and passes the rest, after argv[0], to Google Benchmark. Corpora are
// loaded before the mode is chosen, so --sizes also fails on a missing or empty list.
int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> lists;
    double sampleMb = 16, encodeSampleMb = 4;
    bool sizes = false;
    std::vector<std::string> sizeLevels = {"optimal", "greedy", "fast", "zlib6"};
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as this flag's value and moves i past it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--corpus") {
            const std::string v = value();
            const size_t eq = v.find('=');
            if (eq == std::string::npos) Die("--corpus takes NAME=LIST");
            lists.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--sample-mb") {
            sampleMb = std::stod(value());
        } else if (a == "--encode-sample-mb") {
            encodeSampleMb = std::stod(value());
        } else if (a == "--sizes") {
            sizes = true;
            // The level list is optional. The next argument is taken as the list only when it does
            // not start with '-'; otherwise the four defaults stay.
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                sizeLevels.clear();
                std::string v = argv[++i];
                // Splits at commas, looping while at <= size, so a trailing comma yields an empty
                // last name. 'greedy,fast' gives greedy and fast. 'fast,' gives fast and an empty
                // name, which PrintSizes rejects as an unknown level.
                for (size_t at = 0; at <= v.size();) {
                    const size_t comma = std::min(v.find(',', at), v.size());
                    sizeLevels.push_back(v.substr(at, comma - at));
                    at = comma + 1;
                }
            }
        } else {
            rest.push_back(argv[i]);
        }
    }

    std::vector<Corpus> corpora;
    for (const auto& [name, list] : lists) corpora.push_back(LoadCorpus(name, list));
    if (sizes) {
        PrintSizes(corpora, sizeLevels);
        return 0;
    }

    // Decode benchmarks use --sample-mb (16 MiB by default) and encode benchmarks use
    // --encode-sample-mb (4 MiB). Each is sampled separately from the same full corpus.
    for (const Corpus& c : corpora) RegisterDecode(Sample(c, sampleMb));
    for (const Corpus& c : corpora) RegisterEncode(Sample(c, encodeSampleMb));
    RegisterCbc();

    int benchArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    // Any argument Google Benchmark does not take ends the run with status 2.
    if (benchmark::ReportUnrecognizedArguments(benchArgc, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
