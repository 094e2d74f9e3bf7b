// The package block cipher and its CBC passes.
#include "codecs/cipher.h"

#include <cstring>
#include <utility>

#include "package/lecursor.h"

namespace quill {

CipherContext::CipherContext() {
    std::memset(S0, 0, sizeof S0);
    std::memset(S1, 0, sizeof S1);
    std::memset(S2, 0, sizeof S2);
    std::memset(S3, 0, sizeof S3);
    std::memset(P, 0, sizeof P);
}

CipherContext::~CipherContext() = default;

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

uint32_t CipherF(const CipherContext& ctx, uint32_t x) {
    return ((ctx.S0[x & 0xFF] + ctx.S1[(x >> 8) & 0xFF]) ^ ctx.S2[(x >> 16) & 0xFF]) + ctx.S3[x >> 24];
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

// Units are read and written through the little-endian cursor; the chain
// vector starts from `iv` on every call.
void DecryptBufferCbc(const CipherContext& ctx, uint8_t* buffer, size_t length, const uint8_t iv[8]) {
    const LeReader vector(iv, 8);
    uint32_t v0 = vector.U32(0);
    uint32_t v1 = vector.U32(4);
    const size_t bytes = length / 8 * 8;
    LeWriter out(buffer, bytes);
    for (size_t off = 0; off < bytes; off += 8) {
        const LeReader in(buffer + off, 8);
        const uint32_t c0 = in.U32(0);
        const uint32_t c1 = in.U32(4);
        uint32_t l = c0;
        uint32_t r = c1;
        DecryptBlock64(ctx, l, r);
        out.U32(off, l ^ v0);
        out.U32(off + 4, r ^ v1);
        v0 = c0;
        v1 = c1;
    }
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
