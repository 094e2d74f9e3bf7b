#include "codecs/crc32.h"

namespace quill {

Crc32::Crc32() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table_[0][n] = c;
    }
    // table_[k][n]: the CRC of byte n followed by k zero bytes, so four bytes
    // are folded in with four lookups.
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 4; ++k) table_[k][n] = (table_[k - 1][n] >> 8) ^ table_[0][table_[k - 1][n] & 0xFF];
}

uint32_t Crc32::Update(uint32_t crc, const uint8_t* data, size_t size) const {
    uint32_t c = ~crc;
    while (size >= 4) {
        c ^= uint32_t{data[0]} | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 24);
        c = table_[3][c & 0xFF] ^ table_[2][(c >> 8) & 0xFF] ^ table_[1][(c >> 16) & 0xFF] ^ table_[0][c >> 24];
        data += 4;
        size -= 4;
    }
    while (size--) c = table_[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace quill
