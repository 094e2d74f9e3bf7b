// The package block cipher: a 16-round Feistel network on two 32-bit halves
// with four 256-word tables and 18 subkeys. Its round function indexes the
// first table with the lowest byte, and a block's halves are little-endian
// words (bytes 0-3 are L, bytes 4-7 are R). Payloads are chained in CBC mode;
// every data block restarts the chain from its entry's vector.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

class CipherContext {
public:
    static constexpr size_t kStoredSize = (4 * 256 + 18) * 4;  // 4168 bytes

    CipherContext();
    virtual ~CipherContext();

    uint32_t S0[256];
    uint32_t S1[256];
    uint32_t S2[256];
    uint32_t S3[256];
    uint32_t P[18];

    // Fills the context from its stored form: S0..S3 then P0..P17, each word
    // little-endian. False (context unchanged) unless exactly 4168 bytes.
    bool Load(const uint8_t* data, size_t size);
    void Store(uint8_t* out) const;  // writes kStoredSize bytes
};

// The round function. Inline, so that the CBC passes' unrolled rounds and
// the single-block functions share this one definition at full speed.
inline uint32_t CipherF(const CipherContext& ctx, uint32_t x) {
    return ((ctx.S0[x & 0xFF] + ctx.S1[(x >> 8) & 0xFF]) ^ ctx.S2[(x >> 16) & 0xFF]) + ctx.S3[x >> 24];
}
void DecryptBlock64(const CipherContext& ctx, uint32_t& L, uint32_t& R);
void EncryptBlock64(const CipherContext& ctx, uint32_t& L, uint32_t& R);

// Deciphers the first (length / 8) * 8 bytes of `buffer` in place in CBC mode
// starting from `iv` (8 bytes, two little-endian halves). Trailing bytes stay.
void DecryptBufferCbc(const CipherContext& ctx, uint8_t* buffer, size_t length, const uint8_t iv[8]);
// The inverse, for the builder.
void EncryptBufferCbc(const CipherContext& ctx, uint8_t* buffer, size_t length, const uint8_t iv[8]);

}  // namespace quill
