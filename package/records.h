// The stored records of a Quillset package: the configuration block at the end
// of the file, and the archive's header, directory entries, trailer and block
// headers. Each record is mirrored by a plain struct; Read* and Write* move it
// to and from its exact byte layout through the little-endian cursor.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "package/installscope.h"
#include "package/uninstalldetails.h"
#include "services/text.h"

namespace quill {

// ---------------------------------------------------------------- InstallerConfig
// The last 5236 bytes of a package file.
struct InstallerConfigLayout {
    static constexpr size_t kSize = 5236;
    static constexpr size_t installMarker = 0;      // counted, capacity 23
    static constexpr size_t reserved24 = 24;        // byte
    static constexpr size_t archiveOffset = 28;     // int32
    static constexpr size_t startMenuFolder = 32;   // counted, capacity 255
    static constexpr size_t mainExeName = 288;      // counted, capacity 255
    static constexpr size_t versionText = 544;      // counted, capacity 64
    static constexpr size_t reserved609 = 609;      // byte
    static constexpr size_t displayName = 610;      // counted, capacity 255
    static constexpr size_t reserved866 = 866;      // byte
    static constexpr size_t defaultSubfolder = 867; // counted, capacity 255
    static constexpr size_t appDataFolder = 1123;   // counted, capacity 255
    static constexpr size_t shortcutTargets = 1379; // 6 x counted, capacity 255
    static constexpr size_t shortcutCaptions = 2915;// 6 x counted, capacity 255
    static constexpr size_t shortcutStride = 256;
    static constexpr size_t hasLicense = 4451;      // byte
    static constexpr size_t licenseOffset = 4452;   // int32
    static constexpr size_t reserved4456 = 4456;    // 780 bytes: extension records (kConfigExtArea)

    static constexpr size_t kMarkerCapacity = 23;
    static constexpr size_t kVersionCapacity = 64;
    static constexpr size_t kTextCapacity = 255;
    static constexpr size_t kShortcutSlots = 6;
};

inline constexpr char kInstallMarkerText[] = "Install Files Present";  // 21 characters

struct InstallerConfig {
    Text installMarker;
    uint8_t reserved24 = 0;
    int32_t archiveOffset = 0;
    Text startMenuFolder;
    Text mainExeName;
    Text versionText;
    uint8_t reserved609 = 0;
    Text displayName;
    uint8_t reserved866 = 0;
    Text defaultSubfolder;
    Text appDataFolder;
    std::array<Text, InstallerConfigLayout::kShortcutSlots> shortcutTargets;
    std::array<Text, InstallerConfigLayout::kShortcutSlots> shortcutCaptions;
    uint8_t hasLicense = 0;
    int32_t licenseOffset = 0;
    UninstallDetails details;  // from the extension records in reserved4456
    InstallScope scope = InstallScope::Machine;  // likewise; Machine when none is recorded
    ScopeStatus scopeStatus = ScopeStatus::Ok;   // on anything but Ok, `scope` must not be acted on
};

// True when the block (at least 22 bytes) begins with the counted text
// "Install Files Present": length byte 21 and the exact characters.
bool HasInstallMarker(const uint8_t* block, size_t size);
InstallerConfig ReadInstallerConfig(const uint8_t* block, size_t size);
// Writes all 5236 bytes (reserved bytes as zero, but for the extension
// records). False when a text is longer than its field holds or the
// extensions do not fit; `out` is then left in an unspecified state.
bool WriteInstallerConfig(const InstallerConfig& config, uint8_t* out, size_t size);

// ---------------------------------------------------------------- ArchiveHeader
struct ArchiveHeaderLayout {
    static constexpr size_t kSize = 856;
    static constexpr size_t magic = 0;          // 4 characters "KOB1"
    static constexpr size_t reserved4 = 4;      // byte, written as 2
    static constexpr size_t reserved5 = 5;
    static constexpr size_t encrypted = 6;      // byte, 1 = enciphered payloads
    static constexpr size_t archiveName = 7;    // counted, capacity 255
    static constexpr size_t reserved264 = 264;  // 8 bytes
    static constexpr size_t compressed = 272;   // byte
    static constexpr size_t archiveDate = 280;  // double
    static constexpr size_t reserved288 = 288;  // 568 bytes: extension records
    static constexpr size_t kReserved288Size = 568;
};

inline constexpr char kArchiveMagic[] = "KOB1";

struct ArchiveHeader {
    std::array<uint8_t, 4> magic{};
    uint8_t reserved4 = 0;
    uint8_t reserved5 = 0;
    uint8_t encrypted = 0;
    Text archiveName;
    std::array<uint8_t, 8> reserved264{};
    uint8_t compressed = 0;
    double archiveDate = 0;
    // The extension records (package/extrecords.h); zeros when there are none.
    std::array<uint8_t, ArchiveHeaderLayout::kReserved288Size> reserved288{};

    bool IsEncrypted() const { return encrypted == 1; }
    bool IsCompressed() const { return compressed == 1; }
};

ArchiveHeader ReadArchiveHeader(const uint8_t* record, size_t size);
bool WriteArchiveHeader(const ArchiveHeader& header, uint8_t* out, size_t size);

// ---------------------------------------------------------------- ArchiveEntry
struct ArchiveEntryLayout {
    static constexpr size_t kSize = 856;
    static constexpr size_t iv = 0;              // 8 bytes
    static constexpr size_t fileName = 8;        // counted, capacity 255
    static constexpr size_t subPath = 264;       // counted, capacity 255
    static constexpr size_t unpackedSize = 520;  // int64
    static constexpr size_t storedPath = 528;    // counted, capacity 255
    static constexpr size_t packedSize = 784;    // int64
    static constexpr size_t reserved792 = 792;   // byte
    static constexpr size_t attributes = 793;    // byte
    static constexpr size_t fileDate = 800;      // double
    static constexpr size_t dataOffset = 808;    // int64, from archiveOffset
    static constexpr size_t reserved816 = 816;   // 40 bytes: extension records (package/extrecords.h)
    static constexpr size_t kReserved816Size = 40;
};

struct ArchiveEntry {
    std::array<uint8_t, 8> iv{};
    Text fileName;
    Text subPath;
    int64_t unpackedSize = 0;
    Text storedPath;
    int64_t packedSize = 0;
    uint8_t reserved792 = 0;
    uint8_t attributes = 0;
    double fileDate = 0;
    int64_t dataOffset = 0;
    // The extension records' area, as stored (all zero without extensions).
    std::array<uint8_t, ArchiveEntryLayout::kReserved816Size> reserved816{};
};

ArchiveEntry ReadArchiveEntry(const uint8_t* record, size_t size);
bool WriteArchiveEntry(const ArchiveEntry& entry, uint8_t* out, size_t size);

// ---------------------------------------------------------------- ArchiveTrailer
struct ArchiveTrailerLayout {
    static constexpr size_t kSize = 8;
    static constexpr size_t magic = 0;       // "KOB1"
    static constexpr size_t entryCount = 4;  // int32; 0 or less: no entries
};

struct ArchiveTrailer {
    std::array<uint8_t, 4> magic{};
    int32_t entryCount = 0;
};

ArchiveTrailer ReadArchiveTrailer(const uint8_t* record, size_t size);
void WriteArchiveTrailer(const ArchiveTrailer& trailer, uint8_t* out, size_t size);

// ---------------------------------------------------------------- BlockHeader
struct BlockHeaderLayout {
    static constexpr size_t kSize = 12;
    static constexpr size_t marker = 0;      // 0x43 'C'
    static constexpr size_t compressed = 1;  // byte, 1 = LZ bit stream
    static constexpr size_t reserved2 = 2;   // 2 bytes
    static constexpr size_t bitLength = 4;   // uint32
    static constexpr size_t lastBlock = 8;   // int32; only its low byte is looked at
};

inline constexpr uint8_t kBlockMarker = 0x43;
// The largest payload a reader accepts: its block buffers hold 65537 bytes.
inline constexpr uint32_t kMaxBlockBits = 524288;
inline constexpr uint32_t kMaxBlockBytes = 65536;
inline constexpr size_t kBlockBufferSize = 65537;

struct BlockHeader {
    uint8_t marker = 0;
    uint8_t compressed = 0;
    uint16_t reserved2 = 0;
    uint32_t bitLength = 0;
    int32_t lastBlock = 0;

    bool IsCompressed() const { return compressed == 1; }
    // The chain ends when the low byte of lastBlock is 1 (257 counts too).
    bool IsLast() const { return (static_cast<uint32_t>(lastBlock) & 0xFF) == 1; }
};

BlockHeader ReadBlockHeader(const uint8_t* record, size_t size);
void WriteBlockHeader(const BlockHeader& header, uint8_t* out, size_t size);

// ---------------------------------------------------------------- dates
// Stored dates count days since 1899-12-30 00:00 (the fraction is the time).
double UnixTimeToStoredDate(int64_t unixSeconds);

}  // namespace quill
