// The package block cipher and its CBC passes.
#include "codecs/cipher.h"

#include <cstring>
#include <utility>

#include "services/lecursor.h"
#include "services/syscrypto.h"

namespace quill {

CipherContext::CipherContext() {
    std::memset(S0, 0, sizeof S0);
    std::memset(S1, 0, sizeof S1);
    std::memset(S2, 0, sizeof S2);
    std::memset(S3, 0, sizeof S3);
    std::memset(P, 0, sizeof P);
}

// The tables are key material: they do not outlive the context.
CipherContext::~CipherContext() {
    WipeBytes(S0, sizeof S0);
    WipeBytes(S1, sizeof S1);
    WipeBytes(S2, sizeof S2);
    WipeBytes(S3, sizeof S3);
    WipeBytes(P, sizeof P);
}

bool CipherContext::Load(const uint8_t* data, size_t size) {
    if (data == nullptr || size != kStoredSize) return false;
    LeReader in(data, size);
    size_t off = 0;
    for (uint32_t* table : {S0, S1, S2, S3}) {
        for (size_t i = 0; i < 256; ++i, off += 4) table[i] = in.U32(off);
    }
    for (size_t i = 0; i < 18; ++i, off += 4) P[i] = in.U32(off);
    return true;
}

void CipherContext::Store(uint8_t* out) const {
    LeWriter w(out, kStoredSize);
    size_t off = 0;
    for (const uint32_t* table : {S0, S1, S2, S3}) {
        for (size_t i = 0; i < 256; ++i, off += 4) w.U32(off, table[i]);
    }
    for (size_t i = 0; i < 18; ++i, off += 4) w.U32(off, P[i]);
}

void DecryptBlock64(const CipherContext& ctx, uint32_t& L, uint32_t& R) {
    uint32_t l = L;
    uint32_t r = R;
    for (int i = 17; i >= 2; --i) {
        l ^= ctx.P[i];
        r ^= CipherF(ctx, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= ctx.P[1];
    l ^= ctx.P[0];
    L = l;
    R = r;
}

// Undoes DecryptBlock64 step by step, last step first.
void EncryptBlock64(const CipherContext& ctx, uint32_t& L, uint32_t& R) {
    uint32_t l = L ^ ctx.P[0];
    uint32_t r = R ^ ctx.P[1];
    std::swap(l, r);
    for (int i = 2; i <= 17; ++i) {
        // A decryption round maps (l, r) to (r ^ F(l ^ P[i]), l ^ P[i]).
        const uint32_t keyed = r;
        r = l ^ CipherF(ctx, keyed);
        l = keyed ^ ctx.P[i];
    }
    L = l;
    R = r;
}

namespace {

// A unit's halves, little-endian, assembled byte by byte. The compiler turns
// each into one load or store, smaller than a call to it, so it is always
// inlined, also where the build asks for the smallest code.
[[gnu::always_inline]] inline uint32_t LoadHalf(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
[[gnu::always_inline]] inline void StoreHalf(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// DecryptBlock64 on K units at once. One unit's rounds form a chain of
// dependent table lookups; K independent units in step keep the lookups of
// the others going while one waits. The rounds are taken in pairs, so the
// halves swap roles instead of places; after the 16 rounds and the final
// exchange, L comes from r and R from l.
template <size_t K>
inline void DecryptUnits(const CipherContext& ctx, uint32_t (&l)[K], uint32_t (&r)[K]) {
    for (int i = 17; i > 1; i -= 2) {
        const uint32_t pa = ctx.P[i];
        const uint32_t pb = ctx.P[i - 1];
        for (size_t k = 0; k < K; ++k) l[k] ^= pa;
        for (size_t k = 0; k < K; ++k) r[k] ^= CipherF(ctx, l[k]);
        for (size_t k = 0; k < K; ++k) r[k] ^= pb;
        for (size_t k = 0; k < K; ++k) l[k] ^= CipherF(ctx, r[k]);
    }
    for (size_t k = 0; k < K; ++k) {
        const uint32_t left = r[k] ^ ctx.P[0];
        r[k] = l[k] ^ ctx.P[1];
        l[k] = left;
    }
}

// Deciphers K consecutive units at `unit` in place; (v0, v1) is the cipher
// unit before them and becomes the last of them. Each plain unit depends
// only on its own cipher unit and the one before, both read before anything
// is written.
template <size_t K>
inline void DecryptRun(const CipherContext& ctx, uint8_t* unit, uint32_t& v0, uint32_t& v1) {
    uint32_t c0[K], c1[K], l[K], r[K];
    for (size_t k = 0; k < K; ++k) {
        c0[k] = LoadHalf(unit + 8 * k);
        c1[k] = LoadHalf(unit + 8 * k + 4);
        l[k] = c0[k];
        r[k] = c1[k];
    }
    DecryptUnits<K>(ctx, l, r);
    for (size_t k = 0; k < K; ++k) {
        StoreHalf(unit + 8 * k, l[k] ^ (k == 0 ? v0 : c0[k - 1]));
        StoreHalf(unit + 8 * k + 4, r[k] ^ (k == 0 ? v1 : c1[k - 1]));
    }
    v0 = c0[K - 1];
    v1 = c1[K - 1];
}

}  // namespace

// The chain vector starts from `iv` on every call. Units go eight at a time,
// then one by one for the rest.
void DecryptBufferCbc(const CipherContext& ctx, uint8_t* buffer, size_t length, const uint8_t iv[8]) {
    uint32_t v0 = LoadHalf(iv);
    uint32_t v1 = LoadHalf(iv + 4);
    const size_t units = length / 8;
    size_t u = 0;
    for (; u + 8 <= units; u += 8) DecryptRun<8>(ctx, buffer + 8 * u, v0, v1);
    for (; u < units; ++u) DecryptRun<1>(ctx, buffer + 8 * u, v0, v1);
}

void EncryptBufferCbc(const CipherContext& ctx, uint8_t* buffer, size_t length, const uint8_t iv[8]) {
    const LeReader vector(iv, 8);
    uint32_t v0 = vector.U32(0);
    uint32_t v1 = vector.U32(4);
    const size_t bytes = length / 8 * 8;
    LeWriter out(buffer, bytes);
    for (size_t off = 0; off < bytes; off += 8) {
        const LeReader in(buffer + off, 8);
        uint32_t l = in.U32(0) ^ v0;
        uint32_t r = in.U32(4) ^ v1;
        EncryptBlock64(ctx, l, r);
        out.U32(off, l);
        out.U32(off + 4, r);
        v0 = l;
        v1 = r;
    }
}

}  // namespace quill
