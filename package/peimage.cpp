#include "package/peimage.h"

#include "services/lecursor.h"

namespace quill {

namespace {

// The DOS header and the fields behind its "PE\0\0" signature.
struct PeLayout {
    static constexpr size_t dosMagic = 0;        // "MZ"
    static constexpr size_t newHeader = 0x3C;    // uint32, position of "PE\0\0"
    static constexpr size_t kDosSize = 0x40;
    // From the "PE\0\0" signature on:
    static constexpr size_t machine = 4;              // uint16
    static constexpr size_t sectionCount = 6;         // uint16
    static constexpr size_t symbolTable = 12;         // uint32
    static constexpr size_t symbolCount = 16;         // uint32
    static constexpr size_t optionalSize = 20;        // uint16
    static constexpr size_t characteristics = 22;     // uint16
    static constexpr size_t optional = 24;
    // From the optional header on:
    static constexpr size_t optMagic = 0;             // 0x10B PE32, 0x20B PE32+
    static constexpr size_t optHeadersSize = 60;      // uint32
    static constexpr size_t optChecksum = 64;         // uint32
    static constexpr size_t optSubsystem = 68;        // uint16
    static constexpr size_t optDirCount32 = 92, optDirs32 = 96;
    static constexpr size_t optDirCount64 = 108, optDirs64 = 112;
    static constexpr size_t kSecurityDirectory = 4;   // index; 8 bytes each
    // A section header (40 bytes):
    static constexpr size_t kSectionSize = 40;
    static constexpr size_t rawSize = 16;             // uint32
    static constexpr size_t rawPosition = 20;         // uint32
    static constexpr size_t kSymbolSize = 18;
    static constexpr size_t kMaxSections = 96;
    // Signature, file header, the largest optional header we read, sections.
    static constexpr size_t kWindow = optional + 0x400 + kMaxSections * kSectionSize;
};

bool ReadExactly(BinaryFile& file, uint8_t* buffer, int32_t size, int64_t position) {
    int32_t count = size;
    return ReadAt(file, buffer, count, position) == size;
}

int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

bool ReadPeImage(BinaryFile& file, int64_t fileSize, PeImage& pe) {
    using L = PeLayout;
    pe = PeImage();
    uint8_t dos[L::kDosSize];
    if (fileSize < static_cast<int64_t>(L::kDosSize) || !ReadExactly(file, dos, sizeof dos, 0)) return false;
    const LeReader d(dos, sizeof dos);
    if (d.U8(L::dosMagic) != 'M' || d.U8(L::dosMagic + 1) != 'Z') return false;
    const int64_t header = d.U32(L::newHeader);
    if (header < static_cast<int64_t>(L::kDosSize) || header > fileSize - static_cast<int64_t>(L::optional))
        return false;

    uint8_t window[L::kWindow];
    const int64_t room = fileSize - header;
    const int32_t want = static_cast<int32_t>(room < static_cast<int64_t>(L::kWindow) ? room : L::kWindow);
    if (!ReadExactly(file, window, want, header)) return false;
    const LeReader h(window, static_cast<size_t>(want));
    if (h.U32(0) != 0x00004550u) return false;  // "PE\0\0"

    const size_t optSize = h.U16(L::optionalSize);
    const size_t sections = h.U16(L::sectionCount);
    const size_t sectionTable = L::optional + optSize;
    if (sections > L::kMaxSections || !h.Fits(sectionTable, sections * L::kSectionSize)) return false;
    const uint16_t magic = h.U16(L::optional + L::optMagic);
    size_t dirCount, dirs;
    if (magic == 0x10B) {
        dirCount = L::optDirCount32;
        dirs = L::optDirs32;
    } else if (magic == 0x20B) {
        dirCount = L::optDirCount64;
        dirs = L::optDirs64;
    } else {
        return false;
    }
    if (optSize < dirs) return false;

    pe.machine = h.U16(L::machine);
    pe.characteristics = h.U16(L::characteristics);
    pe.subsystem = h.U16(L::optional + L::optSubsystem);
    pe.checksumPosition = header + static_cast<int64_t>(L::optional + L::optChecksum);
    const size_t security = dirs + 8 * L::kSecurityDirectory;
    if (h.U32(L::optional + dirCount) > L::kSecurityDirectory && optSize >= security + 8) {
        pe.securityPosition = header + static_cast<int64_t>(L::optional + security);
        pe.certificateOffset = h.U32(L::optional + security);
        pe.certificateSize = h.U32(L::optional + security + 4);
    }

    int64_t end = Max(static_cast<int64_t>(h.U32(L::optional + L::optHeadersSize)),
                      header + static_cast<int64_t>(sectionTable + sections * L::kSectionSize));
    for (size_t s = 0; s < sections; ++s) {
        const size_t at = sectionTable + s * L::kSectionSize;
        const int64_t size = h.U32(at + L::rawSize);
        if (size != 0) end = Max(end, static_cast<int64_t>(h.U32(at + L::rawPosition)) + size);
    }
    // A COFF symbol table and its string table follow the sections in
    // programs linked without stripping.
    const int64_t symbols = h.U32(L::symbolTable);
    const int64_t symbolCount = h.U32(L::symbolCount);
    if (symbols != 0 && symbolCount != 0) {
        const int64_t strings = symbols + symbolCount * static_cast<int64_t>(L::kSymbolSize);
        end = Max(end, strings);
        uint8_t raw[4];
        if (strings <= fileSize - 4 && ReadExactly(file, raw, sizeof raw, strings))
            end = Max(end, strings + LeReader(raw, sizeof raw).U32(0));
    }
    pe.imageEnd = end;
    pe.valid = true;
    return true;
}

PackageEnd FindPackageEnd(BinaryFile& file, int64_t fileSize) {
    PackageEnd result;
    result.end = fileSize;
    if (!ReadPeImage(file, fileSize, result.pe) || !result.pe.HasCertificateEntry()) return result;
    const int64_t table = result.pe.certificateOffset;
    const int64_t tableEnd = table + static_cast<int64_t>(result.pe.certificateSize);
    if (tableEnd > fileSize) {
        result.status = PackageEndStatus::CertificateCut;
    } else if (tableEnd == fileSize && table >= result.pe.imageEnd) {
        result.status = PackageEndStatus::Signed;
        result.end = table;
    }
    return result;
}

SigningMask SigningMaskOf(const PeImage& pe) {
    SigningMask mask;
    if (!pe.valid) return mask;
    mask.ranges[mask.count++] = {pe.checksumPosition, 4};
    if (pe.securityPosition != 0) mask.ranges[mask.count++] = {pe.securityPosition, 8};
    return mask;
}

void ApplySigningMask(const SigningMask& mask, int64_t position, uint8_t* data, int64_t length) {
    for (int i = 0; i < mask.count; ++i) {
        const MaskedRange& r = mask.ranges[i];
        for (int64_t p = r.position; p < r.position + r.length; ++p)
            if (p >= position && p < position + length) data[p - position] = 0;
    }
}

}  // namespace quill
