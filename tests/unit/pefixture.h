// A minimal Windows executable image for tests: DOS header, PE signature,
// file header, a 32-bit optional header and one section that holds the rest
// of the file. Enough for the readers that look at a program's headers.
#pragma once
#include <cstdint>
#include <vector>

namespace quilltest {

struct PeFixture {
    static constexpr size_t kHeaders = 0x40 + 24 + 224 + 40;  // 352
    static constexpr size_t kOptional = 0x58;
    static constexpr size_t kChecksum = kOptional + 64;
    static constexpr size_t kSecurity = kOptional + 96 + 4 * 8;

    size_t size = 1024;         // the whole image, at least kHeaders
    uint16_t subsystem = 2;     // 2 GUI, 3 console
    bool dll = false;

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> b(size < kHeaders ? kHeaders : size, 0);
        auto u16 = [&](size_t at, uint16_t v) {
            b[at] = static_cast<uint8_t>(v);
            b[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        auto u32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        b[0] = 'M';
        b[1] = 'Z';
        u32(0x3C, 0x40);
        b[0x40] = 'P';
        b[0x41] = 'E';
        u16(0x44, 0x14C);                              // i386
        u16(0x46, 1);                                  // one section
        u16(0x54, 224);                                // optional header size
        u16(0x56, static_cast<uint16_t>(0x0102 | (dll ? 0x2000 : 0)));
        u16(kOptional, 0x10B);                         // PE32
        u32(kOptional + 60, static_cast<uint32_t>(kHeaders));
        u16(kOptional + 68, subsystem);
        u32(kOptional + 92, 16);                       // data directories
        const size_t section = kOptional + 224;
        b[section] = '.';
        b[section + 1] = 't';
        u32(section + 16, static_cast<uint32_t>(b.size() - kHeaders));
        u32(section + 20, static_cast<uint32_t>(kHeaders));
        return b;
    }
};

// Appends a certificate table of `tableSize` bytes (a multiple of 8) to
// `file` and points the security directory at it, as a signing tool does.
inline void AppendCertificateTable(std::vector<uint8_t>& file, uint32_t tableSize) {
    while (file.size() % 8) file.push_back(0);
    const uint32_t at = static_cast<uint32_t>(file.size());
    for (uint32_t i = 0; i < tableSize; ++i) file.push_back(static_cast<uint8_t>(0xA0 + i % 16));
    for (int i = 0; i < 4; ++i) {
        file[PeFixture::kSecurity + i] = static_cast<uint8_t>(at >> (8 * i));
        file[PeFixture::kSecurity + 4 + i] = static_cast<uint8_t>(tableSize >> (8 * i));
        file[PeFixture::kChecksum + i] = static_cast<uint8_t>(0x5A + i);
    }
}

}  // namespace quilltest
