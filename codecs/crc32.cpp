#include "codecs/crc32.h"

#if QUILL_CRC_FOLDING
#include <immintrin.h>

#include "codecs/cpufeatures.h"
#endif

namespace quill {

Crc32::Crc32() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table_[0][n] = c;
    }
    for (int k = 1; k < kTables; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            table_[k][n] = (table_[k - 1][n] >> 8) ^ table_[0][table_[k - 1][n] & 0xFF];
#if QUILL_CRC_FOLDING
    folding_ = Available(CrcMethod::Folding);
#endif
}

// Where it is the one caller's (the 32-bit stub's Update), the loop is put in
// place: the call would cost more bytes than it saves.
#ifdef QUILL_CRC_ONE_TABLE
[[gnu::always_inline]]
#endif
inline uint32_t Crc32::Tables(uint32_t c, const uint8_t* data, size_t size) const {
#ifndef QUILL_CRC_ONE_TABLE
    const auto& t = table_;
    for (; size >= 8; data += 8, size -= 8) {
        // Bytes assembled one by one: no alignment or byte-order assumption.
        const uint32_t lo = c ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                                 uint32_t{data[3]} << 24);
        const uint32_t hi = uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 |
                            uint32_t{data[7]} << 24;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
#endif
    while (size--) c = table_[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c;
}

#if QUILL_CRC_FOLDING
namespace {

// Folding. The CRC of a message is that of any message that leaves the same
// remainder modulo the polynomial P, and a message may start with any number
// of zero bytes. So the data is carried as one 16-byte lane that stands for
// everything read so far: moving a lane on by F bits is multiplying it by x^F
// modulo P, which two carry-less multiplications of its halves by constants
// do, and the next 16 bytes of data are then XORed in. At the end the lane's
// 16 bytes go through the tables from a zero register.
//
// Bit order: the data is reflected, so bit j of a lane (read little-endian)
// is the coefficient of x^(127 - j), and bit j of a 64-bit half that of
// x^(63 - j). The product of two such halves comes out one place towards the
// low end, which is the same as one factor x more; each constant therefore
// carries one x less.

// x^n modulo P, bit d holding the coefficient of x^d.
constexpr uint32_t PowerModP(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r >> 32) r ^= 0x104C11DB7u;
    }
    return static_cast<uint32_t>(r);
}

// A remainder as a 64-bit half: x^d at bit 63 - d.
constexpr uint64_t Reflected(uint32_t r) {
    uint64_t v = 0;
    for (int d = 0; d < 32; ++d)
        if ((r >> d) & 1) v |= uint64_t{1} << (63 - d);
    return v;
}

// The constants that move a lane on by `bits`: a lane is L x^64 + H (L its
// first eight bytes), so L takes x^(bits + 64) and H takes x^bits.
struct FoldConstants {
    uint64_t low, high;
};
constexpr FoldConstants Fold(unsigned bits) {
    return {Reflected(PowerModP(bits + 64 - 1)), Reflected(PowerModP(bits - 1))};
}
constexpr FoldConstants kFold128 = Fold(128);  // on to the next lane
constexpr FoldConstants kFold512 = Fold(512);  // four lanes on

__attribute__((target("pclmul"))) __m128i Constants(FoldConstants k) {
    return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

__attribute__((target("pclmul"))) __m128i MoveOn(__m128i lane, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Folds the first size / 16 * 16 bytes (size >= 64) after the register c;
// the lane that stands for them is stored to `out`.
__attribute__((target("pclmul"))) void FoldLanes(uint32_t c, const uint8_t* data, size_t size, uint8_t out[16]) {
    // The register is XORed into the first four bytes, as the tables do.
    __m128i a = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i b = Load(data + 16), d = Load(data + 32), e = Load(data + 48);
    data += 64;
    size -= 64;
    const __m128i k512 = Constants(kFold512);
    for (; size >= 64; data += 64, size -= 64) {
        a = _mm_xor_si128(MoveOn(a, k512), Load(data));
        b = _mm_xor_si128(MoveOn(b, k512), Load(data + 16));
        d = _mm_xor_si128(MoveOn(d, k512), Load(data + 32));
        e = _mm_xor_si128(MoveOn(e, k512), Load(data + 48));
    }
    const __m128i k128 = Constants(kFold128);
    a = _mm_xor_si128(MoveOn(a, k128), b);
    a = _mm_xor_si128(MoveOn(a, k128), d);
    a = _mm_xor_si128(MoveOn(a, k128), e);
    for (; size >= 16; data += 16, size -= 16) a = _mm_xor_si128(MoveOn(a, k128), Load(data));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
}

}  // namespace

bool Crc32::Available(CrcMethod method) { return method == CrcMethod::Tables || ProcessorCarrylessMultiply(); }

uint32_t Crc32::UpdateWith(CrcMethod method, uint32_t crc, const uint8_t* data, size_t size) const {
    uint32_t c = ~crc;
    if (method == CrcMethod::Folding && size >= 64 && Available(method)) {
        uint8_t lane[16];
        FoldLanes(c, data, size, lane);
        c = Tables(0, lane, 16);
        data += size & ~size_t{15};
        size &= 15;
    }
    return ~Tables(c, data, size);
}
#endif

uint32_t Crc32::Update(uint32_t crc, const uint8_t* data, size_t size) const {
#if QUILL_CRC_FOLDING
    return UpdateWith(folding_ ? CrcMethod::Folding : CrcMethod::Tables, crc, data, size);
#else
    return ~Tables(~crc, data, size);
#endif
}

}  // namespace quill
