// CRC-32 as in zip, PNG and Ethernet (reflected polynomial 0xEDB88320,
// start and final XOR 0xFFFFFFFF): Crc32("123456789") == 0xCBF43926.
//
// Eight bytes a step through eight tables (8 KiB), which keeps the strong
// codec's block check well below the decoder's own cost. The shipped 32-bit
// stub is built with QUILL_CRC_ONE_TABLE: one table (1 KiB), a byte a step,
// and less code.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

class Crc32 {
public:
    Crc32();  // builds its tables
    // The CRC of `size` bytes continued from `crc` (0 to begin).
    uint32_t Update(uint32_t crc, const uint8_t* data, size_t size) const;

private:
#ifdef QUILL_CRC_ONE_TABLE
    static constexpr int kTables = 1;
#else
    static constexpr int kTables = 8;
#endif
    // table_[k][n]: the CRC register after byte n followed by k zero bytes.
    uint32_t table_[kTables][256];
};

}  // namespace quill
