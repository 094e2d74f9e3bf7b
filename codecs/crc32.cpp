#include "codecs/crc32.h"

namespace quill {

Crc32::Crc32() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table_[n] = c;
    }
}

uint32_t Crc32::Update(uint32_t crc, const uint8_t* data, size_t size) const {
    uint32_t c = ~crc;
    while (size--) c = table_[(c ^ *data++) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace quill
