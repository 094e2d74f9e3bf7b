// The stored records of a Quillset package: the configuration block at the end
// of the file, and the archive's header, directory entries, trailer and block
// headers. Each record's fields are listed once, in its field table
// (package/recordfields.h tells how one reads): the table makes the record's
// Layout struct of named offsets, its plain value struct, and the Read* and
// Write* that move the value to and from its exact byte layout through the
// little-endian cursor.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "package/installscope.h"
#include "package/productid.h"
#include "package/recordfields.h"
#include "package/uninstalldetails.h"
#include "services/text.h"

namespace quill {

// ---------------------------------------------------------------- InstallerConfig
// The last 5236 bytes of a package file. Behind the fields, from offset 4456,
// 780 bytes of extension records (kConfigExtArea).
namespace field {
using ShortcutTexts = CountedSlots<6, 255, 256>;
}

#define QUILL_INSTALLER_CONFIG_FIELDS(X)     \
    X(installMarker, 0, Counted<23>)         \
    X(reserved24, 24, U8)                    \
    X(archiveOffset, 28, I32)                \
    X(startMenuFolder, 32, Counted<255>)     \
    X(mainExeName, 288, Counted<255>)        \
    X(versionText, 544, Counted<64>)         \
    X(reserved609, 609, U8)                  \
    X(displayName, 610, Counted<255>)        \
    X(reserved866, 866, U8)                  \
    X(defaultSubfolder, 867, Counted<255>)   \
    X(appDataFolder, 1123, Counted<255>)     \
    X(shortcutTargets, 1379, ShortcutTexts)  \
    X(shortcutCaptions, 2915, ShortcutTexts) \
    X(hasLicense, 4451, U8)                  \
    X(licenseOffset, 4452, I32)

struct InstallerConfigLayout {
    static constexpr size_t kSize = 5236;
    QUILL_INSTALLER_CONFIG_FIELDS(QUILL_FIELD_OFFSET)
    static constexpr size_t reserved4456 = 4456;  // 780 bytes: extension records (kConfigExtArea)
    static constexpr size_t kShortcutSlots = field::ShortcutTexts::kSlots;
};

inline constexpr char kInstallMarkerText[] = "Install Files Present";  // 21 characters

struct InstallerConfig {
    QUILL_INSTALLER_CONFIG_FIELDS(QUILL_FIELD_MEMBER)
    UninstallDetails details;  // from the extension records in reserved4456
    InstallScope scope = InstallScope::Machine;  // likewise; Machine when none is recorded
    ScopeStatus scopeStatus = ScopeStatus::Ok;   // on anything but Ok, `scope` must not be acted on
    ProductIdentity identity;  // likewise; no id when none is recorded
    IdentityStatus identityStatus = IdentityStatus::Absent;  // Damaged: the package reader refuses it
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
// reserved4 is written as 2; encrypted is 1 for enciphered payloads;
// reserved288 holds the extension records (package/extrecords.h), zeros when
// there are none.
#define QUILL_ARCHIVE_HEADER_FIELDS(X) \
    X(magic, 0, Bytes<4>)              \
    X(reserved4, 4, U8)                \
    X(reserved5, 5, U8)                \
    X(encrypted, 6, U8)                \
    X(archiveName, 7, Counted<255>)    \
    X(reserved264, 264, Bytes<8>)      \
    X(compressed, 272, U8)             \
    X(archiveDate, 280, F64)           \
    X(reserved288, 288, Bytes<568>)

struct ArchiveHeaderLayout {
    static constexpr size_t kSize = 856;
    QUILL_ARCHIVE_HEADER_FIELDS(QUILL_FIELD_OFFSET)
};

inline constexpr char kArchiveMagic[] = "KOB1";

struct ArchiveHeader {
    QUILL_ARCHIVE_HEADER_FIELDS(QUILL_FIELD_MEMBER)

    bool IsEncrypted() const { return encrypted == 1; }
    bool IsCompressed() const { return compressed == 1; }
};

ArchiveHeader ReadArchiveHeader(const uint8_t* record, size_t size);
bool WriteArchiveHeader(const ArchiveHeader& header, uint8_t* out, size_t size);

// ---------------------------------------------------------------- ArchiveEntry
// dataOffset counts from archiveOffset; reserved816 holds the extension
// records (package/extrecords.h), all zero without them.
#define QUILL_ARCHIVE_ENTRY_FIELDS(X) \
    X(iv, 0, Bytes<8>)                \
    X(fileName, 8, Counted<255>)      \
    X(subPath, 264, Counted<255>)     \
    X(unpackedSize, 520, I64)         \
    X(storedPath, 528, Counted<255>)  \
    X(packedSize, 784, I64)           \
    X(reserved792, 792, U8)           \
    X(attributes, 793, U8)            \
    X(fileDate, 800, F64)             \
    X(dataOffset, 808, I64)           \
    X(reserved816, 816, Bytes<40>)

struct ArchiveEntryLayout {
    static constexpr size_t kSize = 856;
    QUILL_ARCHIVE_ENTRY_FIELDS(QUILL_FIELD_OFFSET)
};

struct ArchiveEntry {
    QUILL_ARCHIVE_ENTRY_FIELDS(QUILL_FIELD_MEMBER)
};

ArchiveEntry ReadArchiveEntry(const uint8_t* record, size_t size);
bool WriteArchiveEntry(const ArchiveEntry& entry, uint8_t* out, size_t size);

// ---------------------------------------------------------------- ArchiveTrailer
// magic is "KOB1"; an entryCount of 0 or less means no entries.
#define QUILL_ARCHIVE_TRAILER_FIELDS(X) \
    X(magic, 0, Bytes<4>)               \
    X(entryCount, 4, I32)

struct ArchiveTrailerLayout {
    static constexpr size_t kSize = 8;
    QUILL_ARCHIVE_TRAILER_FIELDS(QUILL_FIELD_OFFSET)
};

struct ArchiveTrailer {
    QUILL_ARCHIVE_TRAILER_FIELDS(QUILL_FIELD_MEMBER)
};

ArchiveTrailer ReadArchiveTrailer(const uint8_t* record, size_t size);
bool WriteArchiveTrailer(const ArchiveTrailer& trailer, uint8_t* out, size_t size);

// ---------------------------------------------------------------- BlockHeader
// marker is 0x43 'C'; compressed is 1 for an LZ bit stream (kStrongBlock for
// a strong one); only the low byte of lastBlock is looked at.
#define QUILL_BLOCK_HEADER_FIELDS(X) \
    X(marker, 0, U8)                 \
    X(compressed, 1, U8)             \
    X(reserved2, 2, U16)             \
    X(bitLength, 4, U32)             \
    X(lastBlock, 8, I32)

struct BlockHeaderLayout {
    static constexpr size_t kSize = 12;
    QUILL_BLOCK_HEADER_FIELDS(QUILL_FIELD_OFFSET)
};

inline constexpr uint8_t kBlockMarker = 0x43;
// The largest payload a reader accepts: its block buffers hold 65537 bytes.
inline constexpr uint32_t kMaxBlockBits = 524288;
inline constexpr uint32_t kMaxBlockBytes = 65536;
inline constexpr size_t kBlockBufferSize = 65537;

struct BlockHeader {
    QUILL_BLOCK_HEADER_FIELDS(QUILL_FIELD_MEMBER)

    bool IsCompressed() const { return compressed == 1; }
    // The chain ends when the low byte of lastBlock is 1 (257 counts too).
    bool IsLast() const { return (static_cast<uint32_t>(lastBlock) & 0xFF) == 1; }
};

BlockHeader ReadBlockHeader(const uint8_t* record, size_t size);
bool WriteBlockHeader(const BlockHeader& header, uint8_t* out, size_t size);

// ---------------------------------------------------------------- dates
// Stored dates count days since 1899-12-30 00:00 (the fraction is the time).
double UnixTimeToStoredDate(int64_t unixSeconds);

}  // namespace quill
