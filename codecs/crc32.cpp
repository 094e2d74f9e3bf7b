#include "codecs/crc32.h"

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
}

uint32_t Crc32::Update(uint32_t crc, const uint8_t* data, size_t size) const {
    uint32_t c = ~crc;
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
    return ~c;
}

}  // namespace quill
