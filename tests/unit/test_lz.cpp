// LZ block decoder, payload size rule and encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/lz.h"

namespace quill {
namespace {

// One byte more than the 65536-byte cap, so tests can see whether a token past the cap writes or
// counts that extra byte.
constexpr size_t kEngineBuffer = 65537;
// Guard bytes follow the output buffer; if any of them changes, the decoder wrote past its
// capacity.
constexpr size_t kGuard = 256;
constexpr uint8_t kGuardByte = 0xA5;

// Builds a bit stream most significant bit first.
struct BitStream {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;

    // Appends the low width bits of value, highest first; a new zero byte starts at each multiple
    // of 8 bits, so the last byte is zero-padded.
    BitStream& Put(uint32_t value, uint32_t width) {
        for (uint32_t i = width; i-- > 0;) {
            if (count % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
            ++count;
        }
        return *this;
    }
    // A literal is 9 bits: a 1 flag bit, then the byte.
    BitStream& Literal(uint8_t v) { return Put(0x100u | v, 9); }
    // Raw fields: distance D + 1, length L + 3.
    BitStream& Match(uint32_t d, uint32_t l) { return Put((d << 6) | l, 19); }
};

struct Decoded {
    std::vector<uint8_t> bytes;  // the whole buffer, count not applied
    // Starts as the bit count handed to the decoder and afterwards holds the number of output
    // bytes it produced.
    uint32_t count = 0;
    LzDecodeReport report;
    bool guardIntact = true;
};

// Decodes `in` with bit count `bits` into a buffer of `capacity` bytes that
// a guard region follows; the input lies in a buffer of exactly `inputSize`
// bytes (the stream, cut or padded with zeros).
Decoded Decode(const std::vector<uint8_t>& in, uint32_t bits, size_t inputSize = kEngineBuffer,
               size_t capacity = kEngineBuffer) {
    // Zero-filled, so a stream shorter than inputSize reads as trailing zero bits and a longer one
    // is cut off.
    std::vector<uint8_t> input(inputSize, 0);
    // The n > 0 test keeps memcpy away from an empty vector's data pointer, which may be null.
    if (const size_t n = std::min(in.size(), inputSize); n > 0) std::memcpy(input.data(), in.data(), n);
    std::vector<uint8_t> out(capacity + kGuard, kGuardByte);
    Decoded d;
    d.count = bits;
    // Passes a null state and a report pointer; ReportIsOptionalAndStateMayBeGiven covers the
    // opposite combination.
    DecodeLzBlock(nullptr, input.data(), input.size(), out.data(), capacity, d.count, &d.report);
    for (size_t i = capacity; i < out.size(); ++i) d.guardIntact = d.guardIntact && out[i] == kGuardByte;
    // The 32-bit stub decodes with the careful loop alone: every case gives
    // it the same stream and expects the very same result from it.
    std::vector<uint8_t> careful(capacity + kGuard, kGuardByte);
    uint32_t carefulCount = bits;
    LzDecodeReport carefulReport;
    DecodeLzBlockCareful(input.data(), input.size(), careful.data(), capacity, carefulCount, carefulReport);
    EXPECT_EQ(carefulCount, d.count);
    EXPECT_EQ(carefulReport.skippedMatches, d.report.skippedMatches);
    EXPECT_EQ(carefulReport.cutToken, d.report.cutToken);
    EXPECT_EQ(carefulReport.capped, d.report.capped);
    // Only the first d.count bytes are compared, so bytes a loop writes but does not count are
    // left out.
    EXPECT_TRUE(std::equal(careful.begin(), careful.begin() + d.count, out.begin())) << "the careful loop decoded other bytes";
    for (size_t i = capacity; i < careful.size(); ++i) EXPECT_EQ(careful[i], kGuardByte) << "the careful loop wrote past " << capacity;
    // Each instruction set the fast loops are built for, that the processor
    // has, whichever DecodeLzBlock prefers.
    for (const LzLoops loops : {LzLoops::Basic, LzLoops::X86_64V3}) {
        // Loops the processor cannot run are skipped, so on such a machine only the careful loop
        // is compared.
        if (!LzLoopsAvailable(loops)) continue;
        std::vector<uint8_t> with(capacity + kGuard, kGuardByte);
        uint32_t withCount = bits;
        LzDecodeReport withReport;
        DecodeLzBlockWith(loops, input.data(), input.size(), with.data(), capacity, withCount, withReport);
        // The enum's number identifies the loop set in failure messages.
        const int set = static_cast<int>(loops);
        EXPECT_EQ(withCount, d.count) << "loops " << set;
        EXPECT_EQ(withReport.skippedMatches, d.report.skippedMatches) << "loops " << set;
        EXPECT_EQ(withReport.cutToken, d.report.cutToken) << "loops " << set;
        EXPECT_EQ(withReport.capped, d.report.capped) << "loops " << set;
        EXPECT_TRUE(std::equal(with.begin(), with.begin() + d.count, out.begin())) << "loops " << set << " decoded other bytes";
        for (size_t i = capacity; i < with.size(); ++i) EXPECT_EQ(with[i], kGuardByte) << "loops " << set << " wrote past " << capacity;
    }
    // The guard is cut off only after every loop has been checked against it.
    out.resize(capacity);
    d.bytes = std::move(out);
    return d;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<uint8_t> Prefix(const Decoded& d) { return {d.bytes.begin(), d.bytes.begin() + d.count}; }

// ------------------------------------------------------------ StoredBlockSize

TEST(LzStoredBlockSize, RoundsUpToWholeUnits) {
    // Each case maps bits in to bytes out in whole 64-bit units: 65 bits take two units, which is
    // 16 bytes, and 969 bits take 16 units, which is 128 bytes.
    const struct { int64_t bits, bytes; } cases[] = {
        {0, 0}, {1, 8}, {64, 8}, {65, 16}, {969, 128}, {524288, 65536}, {589824, 73728},
        {0xFFFFFFFFll, 536870912},
    };
    // The last case, 0xFFFFFFFF bits, gives 67108864 units or 536870912 bytes, which checks that
    // the rounding does not wrap at 32 bits.
    for (const auto& c : cases) EXPECT_EQ(StoredBlockSize(c.bits, 64), c.bytes) << c.bits;
}

// ------------------------------------------------------------ small streams

struct SmallCase {
    const char* name;
    BitStream stream;
    uint32_t bits;  // bit count given to the decoder
    std::string expect;
    uint32_t skipped;
    bool cut;
};

// Traces: Match(0, 2) is distance 1, length 5, so after 'a' it gives six bytes; Match(2, 7) copies
// 10 bytes from 3 back, overlapping its own output; a match with nothing far enough back is
// skipped and counted, and decoding goes on.
TEST(LzDecode, SmallStreams) {
    // A token is accepted when its last bit index is at most the count. The second literal covers
    // bits 9 to 17, so count 17 takes it and 16 cuts it. A lone 0 flag starts a 19-bit match,
    // which count 1 cuts.
    const SmallCase cases[] = {
        {"empty", BitStream(), 0, "", 0, false},
        {"bits 1 0100 0001", BitStream().Put(0b101000001, 9), 9, "A", 0, false},
        {"literal then run", BitStream().Literal(0x61).Match(0, 2), 28, "aaaaaa", 0, false},
        {"overlap distance 3", BitStream().Literal('a').Literal('b').Literal('c').Match(2, 7), 46,
         "abcabcabcabca", 0, false},
        {"first token a match", BitStream().Match(0, 0).Literal('x').Match(0, 0), 47, "xxxx", 1, false},
        {"match reaching before start", BitStream().Literal('a').Match(1, 0).Literal('b'), 37, "ab", 1, false},
        // A token's last bit may be the bit at index C itself.
        {"literal ends one past count", BitStream().Literal('a').Literal(0x41), 17, "aA", 0, false},
        {"literal cut off", BitStream().Literal('a').Literal(0x41), 16, "a", 0, true},
        {"match ends one past count", BitStream().Literal('a').Match(0, 0), 27, "aaaa", 0, false},
        {"match cut off", BitStream().Literal('a').Match(0, 0), 26, "a", 0, true},
        {"cut-off token ends decoding", BitStream().Literal('a').Put(1, 1), 10, "a", 0, true},
        {"lone flag bit", BitStream().Put(0, 1), 1, "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decode's default 65537-byte input pads each stream with zero bits, so the cut-off cases
        // are cut by the count alone, not by the end of the input.
        const Decoded d = Decode(c.stream.bytes, c.bits);
        EXPECT_EQ(Prefix(d), Bytes(c.expect));
        EXPECT_EQ(d.report.skippedMatches, c.skipped);
        EXPECT_EQ(d.report.cutToken, c.cut);
        EXPECT_FALSE(d.report.capped);
    }
}

TEST(LzDecode, ReportIsOptionalAndStateMayBeGiven) {
    // A literal and a length-8 match, 28 bits in all, decoding to nine bytes.
    const BitStream s = BitStream().Literal('z').Match(0, 5);
    std::vector<uint8_t> in = s.bytes;
    // Padded to 8 bytes of input, more than the four bytes the 28 bits fill.
    in.resize(8, 0);
    std::vector<uint8_t> out(kEngineBuffer);
    tsmufflz state;
    uint32_t count = s.count;
    // Here the state is given and the report left out; on return count holds the number of bytes
    // produced.
    DecodeLzBlock(&state, in.data(), in.size(), out.data(), out.size(), count);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + count), "zzzzzzzzz");
}

TEST(LzDecode, Distance4096) {
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "4096 bytes before" : "4095 bytes before");
        // Match(4095, 0) is distance 4096, length 3. With 4096 bytes before it, the match copies
        // bytes 0 to 2; with 4095 it reaches one byte before the start and is skipped.
        const size_t before = reachable ? 4096 : 4095;
        BitStream s;
        std::vector<uint8_t> expect;
        for (size_t i = 0; i < before; ++i) {
            // i * 7 + 3 makes neighbouring bytes differ, so a copy from the wrong distance would
            // show.
            const uint8_t v = static_cast<uint8_t>(i * 7 + 3);
            s.Literal(v);
            expect.push_back(v);
        }
        s.Match(4095, 0);
        if (reachable) expect.insert(expect.end(), {expect[0], expect[1], expect[2]});
        const Decoded d = Decode(s.bytes, s.count);
        EXPECT_EQ(Prefix(d), expect);
        EXPECT_EQ(d.report.skippedMatches, reachable ? 0u : 1u);
    }
}

// ------------------------------------------------------------ the cap

// One literal, 992 matches of distance 1 and length 66, one of length 63:
// exactly 65536 bytes.
BitStream FullBlock() {
    // 1 + 992 × 66 + 63 = 65536, since Match(0, 63) is length 66 and Match(0, 60) length 63, all
    // at distance 1.
    BitStream s;
    s.Literal('q');
    for (int i = 0; i < 992; ++i) s.Match(0, 63);
    s.Match(0, 60);
    return s;
}

TEST(LzDecode, CapExits) {
    const struct {
        const char* name;
        int extra;  // 0 none, 1 literal, 2 match of length 66, 3 match then more tokens
        uint32_t count;
        bool capped;
    } cases[] = {
        {"exactly 65536", 0, 65536, false},
        {"then a literal", 1, 65537, true},
        {"then a match", 2, 65536, true},
        {"then a match and more", 3, 65536, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream s = FullBlock();
        if (c.extra == 1) s.Literal('L');
        if (c.extra >= 2) s.Match(0, 63);
        if (c.extra == 3) s.Literal('L').Literal('M');
        const Decoded d = Decode(s.bytes, s.count);
        // The cap sits at 65536 bytes. A literal past it is still written and counted, giving
        // 65537. A match past it leaves the count at 65536 and sets capped, and tokens after that
        // match change nothing.
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.report.capped, c.capped);
        // The 66-byte match would run to byte 65601; the intact guard shows the decoder stops at
        // the 65537-byte capacity.
        EXPECT_TRUE(d.guardIntact);
        for (size_t i = 0; i < 65536; ++i) ASSERT_EQ(d.bytes[i], 'q') << i;
        if (c.extra == 1) {
            EXPECT_EQ(d.bytes[65536], 'L');
        } else if (c.extra >= 2) {
            EXPECT_EQ(d.bytes[65536], 'q');  // written, not counted
        }
    }
}

// Bits past the end of the input read as zero: matches of distance 1 and
// length 3 until the count or the cap ends them.
TEST(LzDecode, BitCountBeyondInput) {
    // One 9-bit literal, stored in 2 bytes. Decode gets an input of exactly this size, so every
    // later bit lies past its end.
    const std::vector<uint8_t> lit = BitStream().Literal('z').bytes;  // 2 bytes
    const struct {
        const char* name;
        std::vector<uint8_t> in;
        uint32_t bits;
        uint32_t count;
        uint32_t skipped;
        bool cut;
        bool capped;
    } cases[] = {
        {"two zero matches", lit, 9 + 2 * 19, 7, 0, false, false},
        {"two zero matches and a cut one", lit, 9 + 2 * 19 + 5, 7, 0, true, false},
        {"huge count after a literal", lit, 0xFFFFFFFFu, 65536, 0, false, true},
        {"huge count, empty input", {}, 0xFFFFFFFFu, 0, (0xFFFFFFFFu - 18) / 19 + 1, true, false},
        {"count 19, empty input", {}, 19, 0, 1, false, false},
    };
    // Traces: 9 + 2 × 19 bits give 'z' plus two distance-1 matches of 3, which is 7 bytes. With
    // the huge count after a literal, matches of 3 fill the 65535 bytes after it and the next
    // match hits the cap. With no input every zero match has nothing behind it and is skipped,
    // 226050910 of them before a cut token. With count 19 the one match covers bits 0 to 18 and
    // the next would start at the count itself, so nothing is cut.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.in, c.bits, c.in.size());
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.report.skippedMatches, c.skipped);
        EXPECT_EQ(d.report.cutToken, c.cut);
        EXPECT_EQ(d.report.capped, c.capped);
        EXPECT_TRUE(d.guardIntact);
        // Bits past the input read as zero matches of distance 1, so every produced byte repeats
        // the 'z'.
        for (size_t i = 0; i < std::min<size_t>(d.count, kEngineBuffer); ++i) ASSERT_EQ(d.bytes[i], 'z') << i;
    }
}

// A long stream of valid tokens of every kind, with its expected output.
struct Generated {
    BitStream stream;
    std::vector<uint8_t> output;
};

// The expected output is built alongside the tokens. The loop stops at exactly outputSize because
// a match that would overshoot is replaced by a zero literal.
Generated MixedStream(size_t outputSize, uint32_t seed) {
    Generated g;
    // An xorshift generator; a zero seed would stay zero and give only zero literals.
    uint32_t x = seed;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (g.output.size() < outputSize) {
        const uint32_t r = next();
        const size_t n = g.output.size();
        if (n == 0 || r % 3 == 0) {
            const uint8_t v = static_cast<uint8_t>(r >> 8);
            g.stream.Literal(v);
            g.output.push_back(v);
            continue;
        }
        // Short distances (overlapping copies) as often as long ones.
        const uint32_t maxDist = static_cast<uint32_t>(std::min<size_t>(n, kLzWindow));
        // When bit 0x100 is set the distance is 1 to 9, mostly shorter than the length, so copies
        // overlap; otherwise it spans the whole reachable window.
        const uint32_t dist = (r & 0x100) ? 1 + (r >> 9) % std::min<uint32_t>(maxDist, 9) : 1 + (r >> 9) % maxDist;
        const uint32_t len = kLzMinMatch + (r >> 3) % 64;
        if (n + len > outputSize) {
            g.stream.Literal(0);
            g.output.push_back(0);
            continue;
        }
        g.stream.Match(dist - 1, len - kLzMinMatch);
        // Copied one byte at a time from dist back, so an overlapping copy repeats its own fresh
        // output, as the decoder must.
        for (uint32_t i = 0; i < len; ++i) g.output.push_back(g.output[g.output.size() - dist]);
    }
    return g;
}

TEST(LzDecode, MixedStreamInExactBuffers) {
    for (const size_t size : {size_t{1000}, size_t{65536}}) {
        // Both sizes are even, so size times 2654435761 plus 1 gives an odd seed, never zero.
        const Generated g = MixedStream(size, static_cast<uint32_t>(size) * 2654435761u + 1);
        // The input is exactly the stream's bytes and the capacity exactly the output size, so
        // there is no zero padding to lean on and no spare byte after the last match.
        const Decoded d = Decode(g.stream.bytes, g.stream.count, g.stream.bytes.size(), size);
        EXPECT_EQ(Prefix(d), g.output) << size;
        EXPECT_TRUE(d.guardIntact);
        EXPECT_FALSE(d.report.cutToken || d.report.capped || d.report.skippedMatches);
    }
}

// Literal runs of every length from 0 to 8, each ended by a match, with
// distances around the 8-byte copy steps and lengths around 32: the decoder
// takes up to six literals and the match that ends them per load.
Generated RunsAndMatches() {
    Generated g;
    uint8_t v = 1;
    auto literal = [&] {
        g.stream.Literal(v);
        g.output.push_back(v);
        v = static_cast<uint8_t>(v * 5 + 3);
    };
    // 4200 literals come first, so a distance of 4096 always has bytes behind it.
    for (int i = 0; i < 4200; ++i) literal();  // history for distance 4096
    const uint32_t distances[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 100, 4096};
    const uint32_t lengths[] = {3, 7, 8, 9, 31, 32, 33, 40, 65, 66};
    // 9 run lengths × 13 distances × 10 lengths give 1170 matches of 34398 bytes; with the 4200
    // leading literals and 4680 in the runs, the output comes to 43278 bytes.
    for (int run = 0; run <= 8; ++run) {
        for (const uint32_t dist : distances) {
            for (const uint32_t len : lengths) {
                for (int i = 0; i < run; ++i) literal();
                g.stream.Match(dist - 1, len - kLzMinMatch);
                for (uint32_t i = 0; i < len; ++i) g.output.push_back(g.output[g.output.size() - dist]);
            }
        }
    }
    return g;
}

TEST(LzDecode, LiteralRunsEndedByMatches) {
    const Generated g = RunsAndMatches();
    ASSERT_LE(g.output.size(), size_t{kLzBlockLimit});
    // The second capacity ends exactly where the last match ends.
    for (const size_t capacity : {kEngineBuffer, g.output.size()}) {
        SCOPED_TRACE(capacity);
        const Decoded d = Decode(g.stream.bytes, g.stream.count, g.stream.bytes.size(), capacity);
        EXPECT_EQ(Prefix(d), g.output);
        EXPECT_TRUE(d.guardIntact);
        EXPECT_FALSE(d.report.cutToken || d.report.capped || d.report.skippedMatches);
    }
}

// Buffers smaller than the engine's: the output is a prefix of the full one
// and nothing is written past the buffer or read past the input.
// Matches of distance 4096, each after a literal, while the output passes
// 4096 bytes: those that start before byte 4096 reach before the output
// start and are skipped, the rest copy. The fast loops check the reach only
// for groups that start within a window of the output start.
TEST(LzDecode, MatchesReachingBeforeTheStartAroundOneWindow) {
    for (const uint32_t lead : {4000u, 4090u, 4093u, 4095u, 4096u}) {
        SCOPED_TRACE(lead);
        Generated g;
        uint32_t skipped = 0;
        uint8_t v = 7;
        auto literal = [&] {
            g.stream.Literal(v);
            g.output.push_back(v);
            v = static_cast<uint8_t>(v * 5 + 3);
        };
        // Each literal adds one byte before its match is tried, so with lead 4000 the first 95
        // matches are skipped and the 96th, made at 4096 bytes, copies.
        for (uint32_t i = 0; i < lead; ++i) literal();
        for (int i = 0; i < 400; ++i) {
            literal();
            g.stream.Match(kLzWindow - 1, 0);
            // This mirrors the decoder's rule: a distance-4096 match needs at least 4096 bytes
            // already produced.
            if (g.output.size() < kLzWindow) {
                ++skipped;
                continue;
            }
            // A copy adds 3 bytes, so after the first copy every later match copies too.
            for (uint32_t j = 0; j < kLzMinMatch; ++j) g.output.push_back(g.output[g.output.size() - kLzWindow]);
        }
        const Decoded d = Decode(g.stream.bytes, g.stream.count, g.stream.bytes.size());
        EXPECT_EQ(Prefix(d), g.output);
        EXPECT_EQ(d.report.skippedMatches, skipped);
        EXPECT_FALSE(d.report.cutToken || d.report.capped);
    }
}

// The capacities straddle 8 and 80 and the full 3000. The output must be the first min(capacity,
// 3000) bytes, and capped is set exactly when the buffer is smaller than the output.
TEST(LzDecode, SmallBuffers) {
    const Generated g = MixedStream(3000, 99);
    for (const size_t capacity : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{79}, size_t{80}, size_t{81},
                                  size_t{150}, size_t{2999}, size_t{3000}, size_t{65536}}) {
        SCOPED_TRACE(capacity);
        const Decoded d = Decode(g.stream.bytes, g.stream.count, g.stream.bytes.size(), capacity);
        const size_t expectCount = std::min(capacity, g.output.size());
        ASSERT_EQ(d.count, expectCount);
        EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.begin() + d.count, g.output.begin()));
        EXPECT_EQ(d.report.capped, capacity < g.output.size());
        EXPECT_TRUE(d.guardIntact);
    }
    // The input cut short: the missing bits read as zero, so the start of
    // the output is still right.
    for (const size_t inputSize : {size_t{0}, size_t{1}, size_t{7}, size_t{9}, size_t{100}}) {
        SCOPED_TRACE(inputSize);
        const Decoded d = Decode(g.stream.bytes, g.stream.count, inputSize);
        // A token takes at most 19 bits, so 100 bytes, which is 800 bits, hold at least 42 whole
        // tokens, and each of them produces at least one byte.
        const size_t sure = inputSize * 8 / 19;  // tokens wholly inside the input give at least this many bytes
        ASSERT_GE(d.count, std::min(sure, g.output.size()));
        EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.begin() + sure, g.output.begin()));
        EXPECT_TRUE(d.guardIntact);
    }
}

// ------------------------------------------------------------ encoder

// Walks an encoded block and checks that it is made of valid tokens only,
// ending exactly at the bit count, with zero padding. Returns the largest
// distance and length seen.
struct Walk {
    bool ok = true;
    std::string why;
    size_t produced = 0;
    uint32_t maxDistance = 0;
    uint32_t maxLength = 0;
};

Walk WalkTokens(const LzEncoded& e) {
    Walk w;
    // Bit k of the payload, taking the most significant bit of each byte first, as BitStream
    // writes it.
    auto bit = [&e](uint64_t k) { return (e.payload[k / 8] >> (7 - k % 8)) & 1u; };
    auto field = [&](uint64_t k, uint32_t width) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < width; ++i) v = (v << 1) | bit(k + i);
        return v;
    };
    // The payload must be exactly the stored size for its bit count, in the 64-bit units of
    // StoredBlockSize.
    if (e.payload.size() != static_cast<size_t>(StoredBlockSize(e.bitLength, 64))) {
        w.ok = false;
        w.why = "payload size";
        return w;
    }
    uint64_t p = 0;
    while (p < e.bitLength) {
        const uint32_t width = bit(p) ? kLzLiteralBits : kLzMatchBits;
        // Unlike the decoder, which accepts a token ending one bit past the count, the walk
        // requires every token to end within bitLength.
        if (p + width > e.bitLength) {
            w.ok = false;
            w.why = "token crosses the bit count";
            return w;
        }
        if (width == kLzLiteralBits) {
            ++w.produced;
        } else {
            // After the 0 flag come 12 bits of distance minus 1, then 6 bits of length minus 3.
            const uint32_t dist = field(p + 1, 12) + 1;
            const uint32_t len = field(p + 13, 6) + kLzMinMatch;
            // A match may reach back no further than the first byte already produced.
            if (dist > w.produced) {
                w.ok = false;
                w.why = "match before the start";
                return w;
            }
            w.produced += len;
            w.maxDistance = std::max(w.maxDistance, dist);
            w.maxLength = std::max(w.maxLength, len);
        }
        p += width;
    }
    for (uint64_t k = e.bitLength; k < e.payload.size() * 8ull; ++k) {
        if (bit(k)) {
            w.ok = false;
            w.why = "padding not zero";
            return w;
        }
    }
    return w;
}

// A linear congruential generator; each byte takes bits 16 to 23 of the state.
std::vector<uint8_t> Pseudo(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

std::vector<uint8_t> Text(size_t n) {
    static const char words[] = "the quick brown fox jumps over the lazy dog while an installer copies files ";
    std::vector<uint8_t> v;
    uint32_t s = 7;
    while (v.size() < n) {
        s = s * 1103515245u + 12345u;
        // sizeof words counts the final NUL, so subtracting 12 keeps each 10-character slice
        // inside the text.
        const size_t at = (s >> 16) % (sizeof words - 12);
        for (size_t i = at; i < at + 10 && v.size() < n; ++i) v.push_back(static_cast<uint8_t>(words[i]));
    }
    return v;
}

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& unit, size_t times) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < times; ++i) v.insert(v.end(), unit.begin(), unit.end());
    return v;
}

struct EncodeCase {
    const char* name;
    std::vector<uint8_t> input;
    bool wantsDistance4096;
    bool wantsLength66;
};

// The two flags ask for a distance of 4096 or a length of 66 to appear; false means the case is
// not checked for it. A unit of 4096 pseudo-random bytes repeats at exactly the window, while a
// unit of 4097 repeats beyond it.
std::vector<EncodeCase> EncodeCases() {
    return {
        {"empty", {}, false, false},
        {"one byte", {0x5A}, false, false},
        {"two bytes", {1, 1}, false, false},
        {"run of zeros", std::vector<uint8_t>(1000, 0), false, true},
        {"run of 65536", std::vector<uint8_t>(65536, 0xEE), false, true},
        {"short period", Repeated({1, 2, 3, 4, 5}, 3000), false, true},
        {"text", Text(20000), false, false},
        {"pseudo-random 65536", Pseudo(65536, 1), false, false},
        {"text 65536", Text(65536), false, false},
        {"unit of 4096 repeated", Repeated(Pseudo(4096, 2), 4), true, true},
        {"unit of 4097 repeated", Repeated(Pseudo(4097, 3), 3), false, false},
    };
}

class LzEncodeLevels : public ::testing::TestWithParam<LzLevel> {};

TEST_P(LzEncodeLevels, RoundTripWithValidTokens) {
    LzEncoder encoder(GetParam());
    for (const auto& c : EncodeCases()) {
        SCOPED_TRACE(c.name);
        const LzEncoded e = encoder.Encode(c.input.data(), c.input.size());
        const Walk w = WalkTokens(e);
        ASSERT_TRUE(w.ok) << w.why;
        EXPECT_EQ(w.produced, c.input.size());
        if (c.wantsDistance4096) {
            EXPECT_EQ(w.maxDistance, kLzWindow);
        }
        if (c.wantsLength66) {
            EXPECT_EQ(w.maxLength, kLzMaxMatch);
        }

        // The input buffer is at least the engine's size, so bits after the stream read as zero
        // and a large payload is not cut off.
        const Decoded d = Decode(e.payload, e.bitLength, std::max(e.payload.size(), kEngineBuffer));
        EXPECT_EQ(Prefix(d), c.input);
        EXPECT_FALSE(d.report.cutToken || d.report.capped || d.report.skippedMatches);
    }
}

TEST_P(LzEncodeLevels, Deterministic) {
    LzEncoder first(GetParam());
    LzEncoder second(GetParam());
    const std::vector<uint8_t> a = Text(30000);
    const std::vector<uint8_t> b = Repeated(Pseudo(1000, 4), 20);
    const LzEncoded a1 = first.Encode(a.data(), a.size());
    // The second encoder encodes another block first; a2 matching a1 shows that no state carries
    // from one Encode call to the next.
    second.Encode(b.data(), b.size());  // earlier blocks leave nothing behind
    const LzEncoded a2 = second.Encode(a.data(), a.size());
    const LzEncoded a3 = first.Encode(a.data(), a.size());
    EXPECT_EQ(a1.bitLength, a2.bitLength);
    EXPECT_EQ(a1.payload, a2.payload);
    EXPECT_EQ(a1.payload, a3.payload);
}

// The generator gives each level a readable test name, and "?" covers any value outside the three
// levels.
INSTANTIATE_TEST_SUITE_P(Lz, LzEncodeLevels, ::testing::Values(LzLevel::Fast, LzLevel::Normal, LzLevel::Greedy),
                         [](const auto& info) {
                             switch (info.param) {
                             case LzLevel::Fast: return "Fast";
                             case LzLevel::Normal: return "Normal";
                             case LzLevel::Greedy: return "Greedy";
                             }
                             return "?";
                         });

// The fewest bits any sequence of valid tokens needs for `in`, trying every
// match at every position.
uint64_t FewestBits(const std::vector<uint8_t>& in) {
    const size_t n = in.size();
    std::vector<size_t> longest(n, 0);
    // longest[i] is the longest match at i over every distance back to the window, capped at 66
    // and at the bytes left.
    for (size_t i = 0; i < n; ++i) {
        const size_t maxLen = std::min<size_t>(kLzMaxMatch, n - i);
        for (size_t d = 1; d <= std::min<size_t>(i, kLzWindow); ++d) {
            size_t len = 0;
            while (len < maxLen && in[i - d + len] == in[i + len]) ++len;
            longest[i] = std::max(longest[i], len);
        }
    }
    std::vector<uint64_t> cost(n + 1, 0);
    // Filled from the end: cost[i] is the fewest bits for in[i..n), either a literal plus cost[i +
    // 1] or a match of any length from 3 up to longest[i].
    for (size_t i = n; i-- > 0;) {
        cost[i] = kLzLiteralBits + cost[i + 1];
        // Every length below longest[i] is also a valid match at the same distance, so all of
        // those lengths are tried.
        for (size_t len = kLzMinMatch; len <= longest[i]; ++len)
            cost[i] = std::min<uint64_t>(cost[i], kLzMatchBits + cost[i + len]);
    }
    return cost[0];
}

TEST(LzEncode, NormalIsTheOptimalParse) {
    const struct {
        const char* name;
        std::vector<uint8_t> input;
    } cases[] = {
        {"text", Text(3000)},
        {"mixed copies", MixedStream(3000, 17).output},
        {"short period with noise", [] {
             std::vector<uint8_t> v = Repeated({9, 8, 7, 6, 5, 4, 3}, 300);
             for (size_t i = 0; i < v.size(); i += 23) v[i] ^= 0x55;
             return v;
         }()},
        {"unit of 300 repeated", Repeated(Pseudo(300, 8), 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LzEncoded normal = LzEncoder(LzLevel::Normal).Encode(c.input.data(), c.input.size());
        // Equal to the exhaustive minimum, so no parse with these token sizes is shorter than
        // Normal's.
        EXPECT_EQ(normal.bitLength, FewestBits(c.input));
        const Decoded d = Decode(normal.payload, normal.bitLength, std::max(normal.payload.size(), kEngineBuffer));
        EXPECT_EQ(Prefix(d), c.input);
    }
}

// The optimal parse can always fall back on the greedy one (same search).
TEST(LzEncode, NormalIsNeverLargerThanGreedyOrFast) {
    LzEncoder normal(LzLevel::Normal), greedy(LzLevel::Greedy), fast(LzLevel::Fast);
    for (const auto& c : EncodeCases()) {
        SCOPED_TRACE(c.name);
        const uint32_t bits = normal.Encode(c.input.data(), c.input.size()).bitLength;
        EXPECT_LE(bits, greedy.Encode(c.input.data(), c.input.size()).bitLength);
        EXPECT_LE(bits, fast.Encode(c.input.data(), c.input.size()).bitLength);
    }
}

TEST(LzEncode, IncompressibleBlockExceedsReaderLimit) {
    // All literals: the builder has to store such a block raw.
    const std::vector<uint8_t> in = Pseudo(65536, 5);
    const LzEncoded e = LzEncoder().Encode(in.data(), in.size());
    // 65536 pseudo-random bytes are 524288 bits raw; the bounds say the block costs more than 8
    // bits a byte but no more than the 9 bits a byte of all literals.
    EXPECT_GT(e.bitLength, 524288u);
    EXPECT_LE(e.bitLength, 589824u);
}


TEST(LzEncode, NormalIsAtLeastAsSmallOnText) {
    const std::vector<uint8_t> in = Text(65536);
    const LzEncoded fast = LzEncoder(LzLevel::Fast).Encode(in.data(), in.size());
    const LzEncoded normal = LzEncoder(LzLevel::Normal).Encode(in.data(), in.size());
    EXPECT_LE(normal.bitLength, fast.bitLength);
    // Fewer than 8 bits a byte, so the text compresses below its raw size.
    EXPECT_LT(normal.bitLength, in.size() * 8);
}

}  // namespace
}  // namespace quill
