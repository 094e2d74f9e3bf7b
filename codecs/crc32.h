// CRC-32 as in zip, PNG and Ethernet (reflected polynomial 0xEDB88320,
// start and final XOR 0xFFFFFFFF): Crc32("123456789") == 0xCBF43926.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

class Crc32 {
public:
    Crc32();  // builds its table (1 KiB)
    // The CRC of `size` bytes continued from `crc` (0 to begin).
    uint32_t Update(uint32_t crc, const uint8_t* data, size_t size) const;

private:
    uint32_t table_[256];
};

}  // namespace quill
