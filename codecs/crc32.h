// CRC-32 as in zip, PNG and Ethernet (reflected polynomial 0xEDB88320,
// start and final XOR 0xFFFFFFFF): Crc32("123456789") == 0xCBF43926.
//
// Eight bytes a step through eight tables (8 KiB), which keeps the strong
// codec's block check well below the decoder's own cost; on x86-64
// processors that multiply without carries, runs of 64 bytes and more are
// folded 64 bytes a step instead (several times faster). The shipped 32-bit
// stub is built with QUILL_CRC_ONE_TABLE: one table (1 KiB), a byte a step,
// and less code.
#pragma once
#include <cstddef>
#include <cstdint>

#if !defined(QUILL_CRC_ONE_TABLE) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILL_CRC_FOLDING 1
#else
#define QUILL_CRC_FOLDING 0
#endif

namespace quill {

// The ways Update can run; every one gives the same results.
enum class CrcMethod { Tables, Folding };

class Crc32 {
public:
    Crc32();  // builds its tables and takes the fastest method the processor runs
    // The CRC of `size` bytes continued from `crc` (0 to begin).
    uint32_t Update(uint32_t crc, const uint8_t* data, size_t size) const;

#if QUILL_CRC_FOLDING
    // Whether this build and processor can run `method` (Tables always can).
    static bool Available(CrcMethod method);
    // Update by the chosen method (by Tables when it is not available); the
    // tests hold each to the definition.
    uint32_t UpdateWith(CrcMethod method, uint32_t crc, const uint8_t* data, size_t size) const;
#endif

private:
#ifdef QUILL_CRC_ONE_TABLE
    static constexpr int kTables = 1;
#else
    static constexpr int kTables = 8;
#endif
    // The register (not inverted) after `size` more bytes, through the tables.
    uint32_t Tables(uint32_t c, const uint8_t* data, size_t size) const;
#if QUILL_CRC_FOLDING
    bool folding_ = false;
#endif
    // table_[k][n]: the CRC register after byte n followed by k zero bytes.
    uint32_t table_[kTables][256];
};

}  // namespace quill
