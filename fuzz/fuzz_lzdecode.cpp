// libFuzzer target for the LZ block codec.
//
// Input layout: 4 bytes little-endian bit count, 1 byte choosing the buffer
// sizes, then the payload. The payload sits in a heap buffer of exactly its
// size and the output in one of exactly the chosen capacity, so AddressSanitizer
// sees any access outside either. Every decode is compared with a plain
// bit-at-a-time decoder written straight from the token rules. When the
// payload is at most 65536 bytes it is also encoded at both levels, and the
// result must decode back to it exactly. The careful loop and the fast loops
// on each instruction set the processor has must give the same results.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/lz.h"

namespace {

using namespace quill;

// The token rules, one bit at a time, with the same reading of bits past
// the input (zero) and the same limits as the real decoder.
struct Reference {
    uint32_t count = 0;
    LzDecodeReport report;
};

Reference ReferenceDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t cap, uint32_t bitCount) {
    Reference r;
    const uint64_t c = bitCount;
    const size_t limit = cap < 65537 ? cap : 65537;
    auto bit = [&](uint64_t k) -> uint32_t { return k / 8 < inSize ? (in[k / 8] >> (7 - k % 8)) & 1u : 0u; };
    auto field = [&](uint64_t k, int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = (v << 1) | bit(k + i);
        return v;
    };
    uint64_t p = 0;
    size_t n = 0;
    while (p < c) {
        const uint64_t t = p;
        // Past the input every token is the same zero match; with no output
        // it is skipped, so a long rest is counted rather than walked.
        if (n == 0 && t >= uint64_t{inSize} * 8 && c - t > (uint64_t{1} << 20)) {
            const uint64_t left = c - t;
            const uint64_t whole = left >= 18 ? (left - 18) / 19 + 1 : 0;
            r.report.skippedMatches += static_cast<uint32_t>(whole);
            r.report.cutToken = t + whole * 19 < c;
            break;
        }
        if (bit(t)) {
            if (t + 8 > c) { r.report.cutToken = true; break; }
            if (n >= limit) { r.report.capped = true; break; }
            out[n++] = static_cast<uint8_t>(field(t + 1, 8));
            p = t + 9;
            if (n > 65536) { r.report.capped = true; r.count = 65537; return r; }
        } else {
            if (t + 18 > c) { r.report.cutToken = true; break; }
            const size_t dist = field(t + 1, 12) + 1;
            const size_t len = field(t + 13, 6) + 3;
            p = t + 19;
            if (dist > n) { ++r.report.skippedMatches; continue; }
            for (size_t i = 0; i < len; ++i) {
                if (n >= limit) { r.report.capped = true; r.count = static_cast<uint32_t>(n); return r; }
                out[n] = out[n - dist];
                ++n;
                if (n > 65536) { r.report.capped = true; r.count = 65536; return r; }
            }
        }
    }
    r.count = static_cast<uint32_t>(n);
    return r;
}

size_t PickCapacity(uint8_t selector, size_t payloadSize) {
    switch (selector & 7) {
        case 0: case 1: case 2: case 3: return 65537;   // the engine's buffer
        case 4: return selector >> 3;                   // tiny: 0..31
        case 5: return (static_cast<size_t>(selector >> 3) + 1) * 37;  // around the fast-loop margin
        case 6: return 65536;
        default: return payloadSize * 8 + (selector >> 3);
    }
}

[[noreturn]] void Fail() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    uint32_t bits = uint32_t{data[0]} | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 24);
    const uint8_t selector = data[4];
    const size_t payloadSize = size - 5;
    // Mostly a bit count near the payload, sometimes the raw 32-bit value.
    if ((selector & 0x80) == 0 && payloadSize > 0) bits %= static_cast<uint32_t>(payloadSize * 8 + 64);

    auto payload = std::make_unique_for_overwrite<uint8_t[]>(payloadSize);
    if (payloadSize > 0) std::memcpy(payload.get(), data + 5, payloadSize);
    const size_t capacity = PickCapacity(selector, payloadSize);
    auto output = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    auto expected = std::make_unique_for_overwrite<uint8_t[]>(capacity);

    uint32_t count = bits;
    LzDecodeReport report;
    DecodeLzBlock(nullptr, payload.get(), payloadSize, output.get(), capacity, count, &report);
    const Reference ref = ReferenceDecode(payload.get(), payloadSize, expected.get(), capacity, bits);
    if (count != ref.count || report.skippedMatches != ref.report.skippedMatches ||
        report.cutToken != ref.report.cutToken || report.capped != ref.report.capped)
        Fail();
    if (std::memcmp(output.get(), expected.get(), count < capacity ? count : capacity) != 0) Fail();

    // Without a report the decoder must produce the same.
    uint32_t plainCount = bits;
    DecodeLzBlock(nullptr, payload.get(), payloadSize, output.get(), capacity, plainCount);
    if (plainCount != count) Fail();

    // The careful loop alone (the 32-bit stub's decoder) must agree too.
    uint32_t carefulCount = bits;
    LzDecodeReport carefulReport;
    DecodeLzBlockCareful(payload.get(), payloadSize, output.get(), capacity, carefulCount, carefulReport);
    if (carefulCount != count || carefulReport.skippedMatches != ref.report.skippedMatches ||
        carefulReport.cutToken != ref.report.cutToken || carefulReport.capped != ref.report.capped)
        Fail();
    if (std::memcmp(output.get(), expected.get(), count < capacity ? count : capacity) != 0) Fail();

    // So must the fast loops on each instruction set the processor has, not
    // only the one DecodeLzBlock prefers.
    for (const LzLoops loops : {LzLoops::Basic, LzLoops::X86_64V3}) {
        if (!LzLoopsAvailable(loops)) continue;
        uint32_t withCount = bits;
        LzDecodeReport withReport;
        DecodeLzBlockWith(loops, payload.get(), payloadSize, output.get(), capacity, withCount, withReport);
        if (withCount != count || withReport.skippedMatches != ref.report.skippedMatches ||
            withReport.cutToken != ref.report.cutToken || withReport.capped != ref.report.capped)
            Fail();
        if (std::memcmp(output.get(), expected.get(), count < capacity ? count : capacity) != 0) Fail();
    }

    // Encoder round trip over the payload. The encoders live across runs, as
    // the builder's does across blocks.
    static LzEncoder fast(LzLevel::Fast);
    static LzEncoder normal(LzLevel::Normal);
    if (payloadSize <= kLzBlockLimit) {
        for (LzEncoder* encoder : {&fast, &normal}) {
            const LzEncoded e = encoder->Encode(payload.get(), payloadSize);
            if (e.payload.size() != static_cast<size_t>(StoredBlockSize(e.bitLength, 64))) Fail();
            auto in = std::make_unique_for_overwrite<uint8_t[]>(e.payload.size());
            if (!e.payload.empty()) std::memcpy(in.get(), e.payload.data(), e.payload.size());
            auto back = std::make_unique_for_overwrite<uint8_t[]>(65537);
            uint32_t n = e.bitLength;
            LzDecodeReport r;
            DecodeLzBlock(nullptr, in.get(), e.payload.size(), back.get(), 65537, n, &r);
            if (n != payloadSize || r.skippedMatches != 0 || r.cutToken || r.capped) Fail();
            if (payloadSize > 0 && std::memcmp(back.get(), payload.get(), payloadSize) != 0) Fail();
        }
    }
    return 0;
}
