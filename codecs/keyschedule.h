// Expanding a key into a CipherContext.
//
// The schedule of this cipher family: the 18 subkeys and the four tables
// start as the hexadecimal digits of pi (P0..P17, then S0[0..255] up to
// S3[0..255]); the subkeys are XORed with the key, cycled, four bytes to a
// word, little-endian; then an all-zero block is enciphered again and again
// with the cipher as it stands (EncryptBlock64: little-endian halves, S0
// indexed by the lowest byte), each result replacing the next two words:
// P0 and P1 first, up to S3[254] and S3[255].
#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/cipher.h"

namespace quill {

inline constexpr size_t kPiWordCount = 18 + 4 * 256;
// Computes the first `count` 32-bit words of the fractional part of pi in
// hexadecimal (243F6A88 85A308D3 ...). False when there is no memory for it.
bool ComputePiWords(uint32_t* words, size_t count);

// The key may hold 1 to 72 bytes (the 18 subkeys' worth); false, with the
// context unchanged, otherwise (or when pi cannot be computed).
bool ExpandCipherKey(const uint8_t* key, size_t keyBytes, CipherContext& ctx);

}  // namespace quill
