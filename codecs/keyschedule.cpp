/*
 * Expands a key into the cipher context: subkeys and tables start as pi words, the key is XORed
 * into the subkeys, then chained encryptions overwrite every word in order.
 */
#include "codecs/keyschedule.h"

#include <memory>
#include <new>

namespace quill {

bool ExpandCipherKey(const uint8_t* key, size_t keyBytes, CipherContext& ctx) {
    // Every failure returns before ctx is written, so ctx stays as it was.
    if (key == nullptr || keyBytes == 0 || keyBytes > sizeof ctx.P) return false;
    std::unique_ptr<uint32_t[]> digits(new (std::nothrow) uint32_t[kPiWordCount]);
    if (!digits || !ComputePiWords(digits.get(), kPiWordCount)) return false;
    uint32_t* const tables[4] = {ctx.S0, ctx.S1, ctx.S2, ctx.S3};
    const uint32_t* pi = digits.get();
    for (uint32_t& p : ctx.P) p = *pi++;
    for (uint32_t* table : tables)
        for (size_t i = 0; i < 256; ++i) table[i] = *pi++;

    size_t next = 0;
    for (uint32_t& p : ctx.P) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word |= static_cast<uint32_t>(key[next]) << (8 * b);
            // The key wraps around; with a three-byte key the first word takes bytes 0, 1, 2, 0.
            next = next + 1 == keyBytes ? 0 : next + 1;
        }
        p ^= word;
    }

    uint32_t L = 0, R = 0;
    // L and R persist across calls, so each block enciphers the previous result under the words
    // already replaced.
    auto refill = [&](uint32_t* words, size_t count) {
        for (size_t i = 0; i < count; i += 2) {
            EncryptBlock64(ctx, L, R);
            words[i] = L;
            words[i + 1] = R;
        }
    };
    refill(ctx.P, 18);
    for (uint32_t* table : tables) refill(table, 256);
    return true;
}

}  // namespace quill
