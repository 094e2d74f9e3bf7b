// LZ block decoder, the payload size rule and the codec state object.
//
// The decoder has fast loops and a careful loop. The fast loops run while
// the tokens they take are known to fit the bit count, at least 8 input bytes
// are left for a 64-bit load at the token's byte, and the output has room for
// the longest match plus the overshoot of 8-byte copies; they need no checks
// inside a token. The first takes a run of literals and the match that ends
// it per step (FastGroup, in lzgroups.h, built for the baseline and for the
// x86-64-v3 level; the processor's features choose), the second one token
// per load near the end of the stream (FastToken). The careful loop takes
// over near any of those ends: it reads bytes one at a time with bounds
// checks, applies the fit tests and the two cap exits, and writes one byte
// at a time. Once the bit position passes the last input byte every bit
// reads as zero, so the rest of the stream is a run of identical matches
// (distance 1, length 3) that is handled in one step instead of token by
// token (a bit count near 2^32 would otherwise mean hundreds of millions of
// skipped matches).
#include "codecs/lz.h"

#include "codecs/cpufeatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quill {

// ------------------------------------------------------------------ tsmufflz

// The heads come from calloc: a table this large is mapped fresh from the
// system, already zero, so its pages cost no memory until something writes
// them, and nothing ever does (all-zero bits are a null pointer on every
// platform the system runs on).
tsmufflz::tsmufflz() : heads_(static_cast<Node**>(std::calloc(kChainCount, sizeof(Node*)))) {}

tsmufflz::~tsmufflz() {
    if (heads_ == nullptr) return;
    for (size_t i = 0; i < kChainCount; ++i) {
        Node* node = heads_[i];
        while (node != nullptr) {
            Node* next = node->next;  // read the link before the node goes
            delete node;
            node = next;
        }
    }
    std::free(heads_);
}

// ------------------------------------------------------------ payload size

int64_t StoredBlockSize(int64_t value, int64_t unit) {
    int64_t q = value / unit;
    if (value % unit > 0) ++q;
    return q * (unit / 8);
}

// ------------------------------------------------------------------ decoder

namespace {

constexpr uint32_t kOutputCap = kLzBlockLimit;           // 65536
constexpr size_t kFullBuffer = size_t{kLzBlockLimit} + 1;  // 65537
// Room the fast loop wants past the output count: the longest match rounded
// up to 8-byte chunks, plus the pattern set-up of short distances.
constexpr size_t kOutputSlack = 80;
// How far past its own end a match copy may write scratch: its 8-byte
// chunks all start inside the match (see CopyMatchFast).
constexpr size_t kMatchOvershoot = 7;
static_assert(kOutputSlack >= kLzMaxMatch + kMatchOvershoot, "a fast match copy must fit the slack");
static_assert(kOutputSlack >= 32, "a fast token always copies 32 bytes");

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
        v = __builtin_bswap64(v);
#else
        v = ((v & 0x00000000000000FFull) << 56) | ((v & 0x000000000000FF00ull) << 40) |
            ((v & 0x0000000000FF0000ull) << 24) | ((v & 0x00000000FF000000ull) << 8) |
            ((v & 0x000000FF00000000ull) >> 8) | ((v & 0x0000FF0000000000ull) >> 24) |
            ((v & 0x00FF000000000000ull) >> 40) | ((v & 0xFF00000000000000ull) >> 56);
#endif
    }
    return v;
}

// The 64 bits from bit position `pos` on, first bit in the top bit; reads
// the 16 input bytes from byte pos / 8 on.
inline uint64_t Window64(const uint8_t* input, uint64_t pos) {
    const uint8_t* at = input + static_cast<size_t>(pos >> 3);
    const unsigned shift = static_cast<unsigned>(pos & 7);
    return (LoadBigEndian64(at) << shift) | ((LoadBigEndian64(at + 8) >> 1) >> (63 - shift));
}

// The 64 bits from bit position `pos` on, first bit in the top bit, reading
// only input[0, size); bytes past the end count as zero.
inline uint64_t SafeWindow(const uint8_t* input, size_t size, uint64_t pos) {
    const uint64_t byte = pos >> 3;
    uint64_t v = 0;
    for (uint64_t i = 0; i < 8; ++i) {
        v <<= 8;
        if (byte + i < size) v |= input[byte + i];
    }
    return v << (pos & 7);
}

// Copies `len` bytes from `dist` back with the result of a byte-by-byte
// forward copy. It may write up to 7 bytes of scratch past dst + len (never
// past dst + 73), which later tokens overwrite before anything reads them.
inline void CopyMatchFast(uint8_t* dst, size_t dist, size_t len) {
    assert(dist >= 1 && dist <= kLzWindow);
    assert(len >= kLzMinMatch && len <= kLzMaxMatch);
    if (dist >= 8) {
        const uint8_t* src = dst - dist;
        for (size_t i = 0; i < len; i += 8) std::memcpy(dst + i, src + i, 8);
        return;
    }
    // A short distance repeats a pattern of `dist` bytes. Lay down the first
    // `step` bytes (the smallest multiple of dist that is at least 8) one by
    // one; from then on every byte equals the one `step` back, and that one
    // lies a full 8 bytes behind, so 8-byte chunks are safe.
    static constexpr uint8_t kStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    static_assert([] {
        for (size_t d = 1; d < 8; ++d)
            if (kStep[d] < 8 || kStep[d] % d != 0) return false;
        return true;
    }(), "every pattern step is a multiple of its distance, at least 8 bytes");
    const size_t step = kStep[dist];
    const uint8_t* src = dst - dist;
    const size_t head = std::min(len, step);
    for (size_t i = 0; i < head; ++i) dst[i] = src[i];
    for (size_t i = step; i < len; i += 8) std::memcpy(dst + i, dst + i - step, 8);
}

// Copies 8 bytes, read completely before they are written. Chunks copied in
// order from a source 8 or more bytes back see the bytes just written.
inline void Copy8(uint8_t* dst, const uint8_t* src) {
    uint64_t chunk;
    std::memcpy(&chunk, src, 8);
    std::memcpy(dst, &chunk, 8);
}

// What a literal "copies" in the fast loops before its byte goes in.
alignas(8) constexpr uint8_t kZeros[32] = {};

// Where the byte at the lowest address sits in a loaded 64-bit word.
constexpr unsigned kFirstByteShift = std::endian::native == std::endian::little ? 0 : 56;

#if defined(__GNUC__) || defined(__clang__)
#define QUILL_HOT_INLINE inline __attribute__((always_inline))
#else
#define QUILL_HOT_INLINE inline
#endif

// Hides how a value was computed from the optimiser, so that it keeps the
// value in a register as computed instead of rebuilding it at each use.
#if defined(__GNUC__) || defined(__clang__)
#define QUILL_OPAQUE(v) __asm__("" : "+r"(v))
#else
#define QUILL_OPAQUE(v) ((void)0)
#endif

// One token of the fast loops, its bits at the top of `w` (at least 19 of
// them valid); returns the bits it used. Both token kinds go down one path
// without a branch on the kind, since the kinds alternate unpredictably: 32
// bytes are copied from the match source, or for a literal from a block of
// zeros, and the literal byte takes the place of the first of them. Only
// matches that are skipped, overlap within 8 bytes or run past 32 bytes leave
// the common path. Needs
// kOutputSlack bytes of room past n and no cap check.
template <bool kReport>
QUILL_HOT_INLINE uint64_t FastToken(uint8_t* output, size_t& n, uint64_t w, LzDecodeReport* report) {
    const uint64_t matchMask = (w >> 63) - 1;  // all ones for a match, 0 for a literal
    const uint64_t fieldDist = ((w >> 51) & 0xFFF) + 1;
    const uint64_t fieldLen = ((w >> 45) & 0x3F) + kLzMinMatch;
    const uint64_t used = kLzLiteralBits + ((kLzMatchBits - kLzLiteralBits) & matchMask);
    uint8_t* dst = output + n;
    const uint64_t unusual = static_cast<uint64_t>(fieldDist > n) | static_cast<uint64_t>(fieldDist < 8) |
                             static_cast<uint64_t>(fieldLen > 32);
    if (unusual & matchMask) {
        if (fieldDist > n) {
            if constexpr (kReport) ++report->skippedMatches;
            return used;
        }
        CopyMatchFast(dst, static_cast<size_t>(fieldDist), static_cast<size_t>(fieldLen));
        n += static_cast<size_t>(fieldLen);
        return used;
    }
    // Source: fieldDist back for a match, a block of zeros for a literal,
    // chosen by mask so that no branch is taken.
    const uintptr_t matchSource = reinterpret_cast<uintptr_t>(dst - static_cast<size_t>(fieldDist & matchMask));
    const uintptr_t pick = static_cast<uintptr_t>(matchMask);
    const uint8_t* src =
        reinterpret_cast<const uint8_t*>((matchSource & pick) | (reinterpret_cast<uintptr_t>(kZeros) & ~pick));
    // The first chunk takes the literal byte in place of its first byte.
    const uint64_t literalMask = ~matchMask & (uint64_t{0xFF} << kFirstByteShift);
    uint64_t chunk;
    std::memcpy(&chunk, src, 8);
    chunk = (chunk & ~literalMask) | (((w >> 55) << kFirstByteShift) & literalMask);
    std::memcpy(dst, &chunk, 8);
    Copy8(dst + 8, src + 8);
    Copy8(dst + 16, src + 16);
    Copy8(dst + 24, src + 24);
    n += static_cast<size_t>(1 + ((fieldLen - 1) & matchMask));
    return used;
}

// Stores 8 bytes, the lowest-addressed first from the high end of `v`.
inline void StoreBigEndian64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
        v = __builtin_bswap64(v);
#else
        uint64_t r = 0;
        for (int i = 0; i < 8; ++i) r |= ((v >> (8 * i)) & 0xFF) << (56 - 8 * i);
        v = r;
#endif
    }
    std::memcpy(p, &v, 8);
}

// The six candidate literal bytes of a group window (literal i's byte at
// bits 62 - 9i down to 55 - 9i), stored to p[0..5] in order; p[6] and p[7]
// get scratch. The bytes are closed up in three steps: with flag 0 shifted
// out, byte i lies i bits below its place, so the odd bytes move up 1 bit,
// those with bit 1 of i set 2 bits and those with bit 2 set 4 bits, each
// step into the room the bits above have left free. Moving the bits y of x
// up s bits into free room is x + y * (2^s - 1): no carry can arise.
constexpr uint64_t LiteralMask(unsigned step) {
    // Byte i after flag 0 is gone and the moves of the steps before `step`.
    uint64_t mask = 0;
    for (unsigned i = 0; i < 6; ++i) {
        if (!((i >> step) & 1)) continue;
        const unsigned moved = i & ((1u << step) - 1);  // bits already moved up
        mask |= uint64_t{0xFF} << (56 - 9 * i + moved);
    }
    return mask;
}
// Literal i's byte of a group window, at bits 62 - 9i down to 55 - 9i, with
// flag 0 shifted out (one bit higher).
constexpr uint64_t kLiteralBytes = [] {
    uint64_t m = 0;
    for (unsigned i = 0; i < 6; ++i) m |= uint64_t{0xFF} << (56 - 9 * i);
    return m;
}();
// The flags of the six literal tokens a group window can hold.
constexpr uint64_t kLiteralFlags = (uint64_t{1} << 63) | (uint64_t{1} << 54) | (uint64_t{1} << 45) |
                                   (uint64_t{1} << 36) | (uint64_t{1} << 27) | (uint64_t{1} << 18);

// Copies N bytes (a multiple of 16), all read before any is written: the
// bytes at dst that the source range covers come out as they were, not as
// just copied.
template <size_t N>
QUILL_HOT_INLINE void CopyAhead(uint8_t* dst, const uint8_t* src) {
    static_assert(N % 16 == 0 && N <= 64);
#if defined(__SSE2__)
    __m128i v[N / 16];
    for (size_t i = 0; i < N / 16; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i));
    for (size_t i = 0; i < N / 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), v[i]);
#else
    uint64_t v[N / 8];
    for (size_t i = 0; i < N / 8; ++i) std::memcpy(&v[i], src + 8 * i, 8);
    for (size_t i = 0; i < N / 8; ++i) std::memcpy(dst + 8 * i, &v[i], 8);
#endif
}

// The length of a group's literal run for the count of leading zeros of
// its inverted literal flags (9 per literal).
constexpr auto kGroupRun = [] {
    std::array<uint8_t, 55> t{};
    for (unsigned i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i / kLzLiteralBits);
    return t;
}();

// A group: a literal run and its match per window. It uses at most 55 bits
// (six literals, or four and a match) and moves the output on by at most
// 4 + 66 bytes; it writes at most 4 + 80 bytes past the output position
// (the literal store and the read-ahead copies of an uncommon match).
constexpr uint64_t kGroupMaxBits = 6 * kLzLiteralBits + 1;
constexpr size_t kGroupMaxBytes = 4 + kLzMaxMatch;
constexpr size_t kGroupSlack = 96;
static_assert(kGroupSlack >= 4 + 32 + 48, "a group's literals and read-ahead match copy fit the slack");
static_assert(kGroupSlack >= 8, "a group stores 8 literal bytes");

// Where the group loop stands: the window (its first bit at the top), its
// bit position, and the output position.
struct GroupState {
    uint64_t window;
    uint64_t bit;
    uint8_t* out;
};

#if defined(__GNUC__) || defined(__clang__)
#define QUILL_NOINLINE __attribute__((noinline))
#else
#define QUILL_NOINLINE
#endif

// The group loop on the baseline instruction set.
namespace basic {
#define QUILL_LZ_GROUPS_V3 0
#include "codecs/lzgroups.h"
#undef QUILL_LZ_GROUPS_V3
}  // namespace basic

// And on the x86-64-v3 level (x86-64, GCC or clang): LZCNT counts the run
// in one step, SHLX and SHRX shift without the count register, MOVBE loads
// and stores big-endian words, PEXT gathers the literal bytes, and AVX2
// copies a match in one 32-byte load and store. About 40 % faster; taken
// when the processor runs it all at full speed.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(QUILL_LZ_CAREFUL_ONLY)
#define QUILL_LZ_X86_64_V3 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt,movbe"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,movbe")
#endif
namespace v3 {
#define QUILL_LZ_GROUPS_V3 1
#include "codecs/lzgroups.h"
#undef QUILL_LZ_GROUPS_V3
}  // namespace v3
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
#define QUILL_LZ_X86_64_V3 0
#endif

// The 32-bit stub is built with QUILL_LZ_CAREFUL_ONLY: its decoder is the
// careful loop alone, which gives the same bytes for every stream (the fast
// loops only take tokens the careful loop would take the same way) and is
// about 1.6 KB smaller there; its speed is enough for an installer.
#ifdef QUILL_LZ_CAREFUL_ONLY
constexpr bool kFastLoops = false;
#else
constexpr bool kFastLoops = true;
#endif

template <bool kReport, bool kFast = kFastLoops>
uint32_t Decode(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputCapacity,
                uint64_t bits, LzDecodeReport* report, [[maybe_unused]] LzLoops loops = LzLoops::Basic) {
    uint64_t p = 0;  // bit position
    size_t n = 0;    // bytes produced
    // Writes may go to output[0, limit): the engine's buffer holds the byte
    // at index 65536 that the cap exits write; a smaller buffer ends sooner.
    const size_t limit = std::min(outputCapacity, kFullBuffer);
    if constexpr (kFast) {
        // ---- fast loops
        // A token at p fits the bit count when p + 19 <= bits, and a 64-bit load
        // at byte p / 8 stays inside the input when p / 8 + 8 <= inputSize.
        const uint64_t loadEnd = inputSize >= 8 ? (static_cast<uint64_t>(inputSize) - 7) * 8 : 0;
        const size_t roomEnd = std::min(outputCapacity, size_t{kOutputCap});

        // The group loop, while a group's window fits the bit count and its
        // 16 bytes (the first window's load) lie inside the input.
        constexpr uint64_t kGroupWindow = 64;
        const uint64_t windowLoadEnd = inputSize >= 16 ? (static_cast<uint64_t>(inputSize) - 15) * 8 : 0;
        const uint64_t fitGroupEnd = bits >= kGroupWindow ? bits - kGroupWindow + 1 : 0;
        const uint64_t groupEnd = std::min(fitGroupEnd, windowLoadEnd);
        if (p < groupEnd && n + kGroupSlack <= roomEnd) {
            GroupState state{Window64(input, p), p, output + n};
            uint8_t* const opEnd = output + (roomEnd - kGroupSlack);  // groups start at or before it
#if QUILL_LZ_X86_64_V3
            if (loops == LzLoops::X86_64V3)
                v3::RunGroups<kReport>(input, output, groupEnd, opEnd, state, report);
            else
#endif
                basic::RunGroups<kReport>(input, output, groupEnd, opEnd, state, report);
            p = state.bit;
            n = static_cast<size_t>(state.out - output);
        }
        assert(p <= bits && n <= roomEnd);

        const uint64_t fitEnd = bits >= kLzMatchBits ? bits - (kLzMatchBits - 1) : 0;
        const uint64_t fastEnd = std::min(fitEnd, loadEnd);
        while (p < fastEnd && n + kOutputSlack <= roomEnd) {
            [[maybe_unused]] const size_t before = n;
            p += FastToken<kReport>(output, n, LoadBigEndian64(input + static_cast<size_t>(p >> 3)) << (p & 7), report);
            assert(n - before <= kLzMaxMatch);
        }
        assert(p <= bits && n <= roomEnd);
    }  // the fast loops

    // ---- careful loop
    const uint64_t inputBits = static_cast<uint64_t>(inputSize) * 8;
    while (p < bits) {
        if (p >= inputBits) {
            // Only zero bits remain: every whole token left is a match of
            // distance 1 and length 3, and a token cut off may follow.
            // bits comes from a 32-bit count, so what is left fits 32 bits
            // (and the division needs no 64-bit helper on 32-bit targets).
            const uint32_t left = static_cast<uint32_t>(bits - p);
            const uint64_t whole = left >= kLzMatchBits - 1 ? (left - (kLzMatchBits - 1)) / uint32_t{kLzMatchBits} + 1 : 0;
            const bool cut = p + whole * kLzMatchBits < bits;
            if (whole == 0 || n == 0) {
                if constexpr (kReport) {
                    if (n == 0) report->skippedMatches += static_cast<uint32_t>(whole);
                    report->cutToken = cut;
                }
                return static_cast<uint32_t>(n);
            }
            const uint64_t total = whole * kLzMinMatch;
            const uint8_t last = output[n - 1];
            if (n + total <= kOutputCap && n + total <= limit) {
                std::memset(output + n, last, static_cast<size_t>(total));
                if constexpr (kReport) report->cutToken = cut;
                return static_cast<uint32_t>(n + total);
            }
            // The run overflows. With the full buffer it writes through index
            // 65536 and stops inside a match; a smaller buffer fills up first.
            if constexpr (kReport) report->capped = true;
            std::memset(output + n, last, limit - n);
            return static_cast<uint32_t>(limit == kFullBuffer ? kOutputCap : limit);
        }

        const uint64_t w = SafeWindow(input, inputSize, p);
        const uint64_t t = p;
        if (w >> 63) {
            if (t + (kLzLiteralBits - 1) > bits) {
                if constexpr (kReport) report->cutToken = true;
                break;
            }
            if (n >= limit) {  // a buffer smaller than 65537 bytes is full
                if constexpr (kReport) report->capped = true;
                break;
            }
            output[n++] = static_cast<uint8_t>(w >> 55);
            p = t + kLzLiteralBits;
            if (n > kOutputCap) {
                if constexpr (kReport) report->capped = true;
                return static_cast<uint32_t>(n);  // 65537
            }
            continue;
        }
        if (t + (kLzMatchBits - 1) > bits) {
            if constexpr (kReport) report->cutToken = true;
            break;
        }
        p = t + kLzMatchBits;
        const size_t dist = static_cast<size_t>((w >> 51) & 0xFFF) + 1;
        const size_t len = static_cast<size_t>((w >> 45) & 0x3F) + kLzMinMatch;
        if (dist > n) {
            if constexpr (kReport) ++report->skippedMatches;
            continue;
        }
        for (size_t i = 0; i < len; ++i) {
            if (n >= limit) {
                if constexpr (kReport) report->capped = true;
                return static_cast<uint32_t>(n);
            }
            output[n] = output[n - dist];
            ++n;
            if (n > kOutputCap) {
                if constexpr (kReport) report->capped = true;
                return kOutputCap;  // the byte at index 65536 is not counted
            }
        }
    }
    return static_cast<uint32_t>(n);
}

// The loops the processor runs best, found out once.
LzLoops PreferredLoops() {
    return QUILL_LZ_X86_64_V3 && ProcessorX86_64V3() == X86_64V3::Present ? LzLoops::X86_64V3 : LzLoops::Basic;
}

}  // namespace

bool LzLoopsAvailable(LzLoops loops) {
    return loops == LzLoops::Basic || (QUILL_LZ_X86_64_V3 && ProcessorX86_64V3() != X86_64V3::Absent);
}

void DecodeLzBlock(tsmufflz* /*state*/, const uint8_t* input, size_t inputSize, uint8_t* output,
                   size_t outputCapacity, uint32_t& count) {
    const uint64_t bits = count;
    if (input == nullptr) inputSize = 0;
    if (output == nullptr) outputCapacity = 0;
    count = Decode<false>(input, inputSize, output, outputCapacity, bits, nullptr, PreferredLoops());
}

void DecodeLzBlock(tsmufflz* state, const uint8_t* input, size_t inputSize, uint8_t* output,
                   size_t outputCapacity, uint32_t& count, LzDecodeReport* report) {
    if (report == nullptr) return DecodeLzBlock(state, input, inputSize, output, outputCapacity, count);
    const uint64_t bits = count;
    if (input == nullptr) inputSize = 0;
    if (output == nullptr) outputCapacity = 0;
    *report = LzDecodeReport{};
    count = Decode<true>(input, inputSize, output, outputCapacity, bits, report, PreferredLoops());
}

void DecodeLzBlockWith(LzLoops loops, const uint8_t* input, size_t inputSize, uint8_t* output,
                       size_t outputCapacity, uint32_t& count, LzDecodeReport& report) {
    if (!LzLoopsAvailable(loops)) loops = LzLoops::Basic;
    const uint64_t bits = count;
    if (input == nullptr) inputSize = 0;
    if (output == nullptr) outputCapacity = 0;
    report = LzDecodeReport{};
    count = Decode<true>(input, inputSize, output, outputCapacity, bits, &report, loops);
}

void DecodeLzBlockCareful(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputCapacity,
                          uint32_t& count, LzDecodeReport& report) {
    const uint64_t bits = count;
    if (input == nullptr) inputSize = 0;
    if (output == nullptr) outputCapacity = 0;
    report = LzDecodeReport{};
    count = Decode<true, false>(input, inputSize, output, outputCapacity, bits, &report);
}

}  // namespace quill
