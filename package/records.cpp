#include "package/records.h"

#include <cstring>

#include "package/extrecords.h"
#include "services/lecursor.h"

namespace quill {

namespace {

template <size_t N>
void ReadRaw(const LeReader& r, size_t off, std::array<uint8_t, N>& out) {
    r.Bytes(off, out.data(), N);
}

}  // namespace

// ---------------------------------------------------------------- InstallerConfig

bool HasInstallMarker(const uint8_t* block, size_t size) {
    constexpr size_t n = sizeof(kInstallMarkerText) - 1;  // 21
    if (block == nullptr || size < 1 + n) return false;
    // The length byte takes part in the comparison: 21 and the exact letters.
    return block[0] == n && std::memcmp(block + 1, kInstallMarkerText, n) == 0;
}

InstallerConfig ReadInstallerConfig(const uint8_t* block, size_t size) {
    using L = InstallerConfigLayout;
    LeReader r(block, size);
    InstallerConfig c;
    c.installMarker = r.Counted(L::installMarker, L::kMarkerCapacity);
    c.reserved24 = r.U8(L::reserved24);
    c.archiveOffset = r.I32(L::archiveOffset);
    c.startMenuFolder = r.Counted(L::startMenuFolder, L::kTextCapacity);
    c.mainExeName = r.Counted(L::mainExeName, L::kTextCapacity);
    c.versionText = r.Counted(L::versionText, L::kVersionCapacity);
    c.reserved609 = r.U8(L::reserved609);
    c.displayName = r.Counted(L::displayName, L::kTextCapacity);
    c.reserved866 = r.U8(L::reserved866);
    c.defaultSubfolder = r.Counted(L::defaultSubfolder, L::kTextCapacity);
    c.appDataFolder = r.Counted(L::appDataFolder, L::kTextCapacity);
    for (size_t i = 0; i < L::kShortcutSlots; ++i) {
        c.shortcutTargets[i] = r.Counted(L::shortcutTargets + i * L::shortcutStride, L::kTextCapacity);
        c.shortcutCaptions[i] = r.Counted(L::shortcutCaptions + i * L::shortcutStride, L::kTextCapacity);
    }
    c.hasLicense = r.U8(L::hasLicense);
    c.licenseOffset = r.I32(L::licenseOffset);
    if (size >= L::kSize) {
        c.details = ReadUninstallDetails(block + kConfigExtArea.offset, kConfigExtArea.size);
        c.scopeStatus = ReadInstallScope(block + kConfigExtArea.offset, kConfigExtArea.size, c.scope);
    }
    return c;
}

bool WriteInstallerConfig(const InstallerConfig& c, uint8_t* out, size_t size) {
    using L = InstallerConfigLayout;
    if (out == nullptr || size < L::kSize) return false;
    std::memset(out, 0, L::kSize);
    LeWriter w(out, L::kSize);
    bool ok = w.Counted(L::installMarker, L::kMarkerCapacity, c.installMarker);
    w.U8(L::reserved24, c.reserved24);
    w.I32(L::archiveOffset, c.archiveOffset);
    ok = ok && w.Counted(L::startMenuFolder, L::kTextCapacity, c.startMenuFolder);
    ok = ok && w.Counted(L::mainExeName, L::kTextCapacity, c.mainExeName);
    ok = ok && w.Counted(L::versionText, L::kVersionCapacity, c.versionText);
    w.U8(L::reserved609, c.reserved609);
    ok = ok && w.Counted(L::displayName, L::kTextCapacity, c.displayName);
    w.U8(L::reserved866, c.reserved866);
    ok = ok && w.Counted(L::defaultSubfolder, L::kTextCapacity, c.defaultSubfolder);
    ok = ok && w.Counted(L::appDataFolder, L::kTextCapacity, c.appDataFolder);
    for (size_t i = 0; i < L::kShortcutSlots; ++i) {
        ok = ok && w.Counted(L::shortcutTargets + i * L::shortcutStride, L::kTextCapacity, c.shortcutTargets[i]);
        ok = ok && w.Counted(L::shortcutCaptions + i * L::shortcutStride, L::kTextCapacity, c.shortcutCaptions[i]);
    }
    w.U8(L::hasLicense, c.hasLicense);
    w.I32(L::licenseOffset, c.licenseOffset);
    ok = ok && WriteUninstallDetails(c.details, out + kConfigExtArea.offset, kConfigExtArea.size);
    ok = ok && WriteInstallScope(c.scope, out + kConfigExtArea.offset, kConfigExtArea.size);
    return ok;
}

// ---------------------------------------------------------------- ArchiveHeader

ArchiveHeader ReadArchiveHeader(const uint8_t* record, size_t size) {
    using L = ArchiveHeaderLayout;
    LeReader r(record, size);
    ArchiveHeader h;
    ReadRaw(r, L::magic, h.magic);
    h.reserved4 = r.U8(L::reserved4);
    h.reserved5 = r.U8(L::reserved5);
    h.encrypted = r.U8(L::encrypted);
    h.archiveName = r.Counted(L::archiveName, 255);
    ReadRaw(r, L::reserved264, h.reserved264);
    h.compressed = r.U8(L::compressed);
    h.archiveDate = r.F64(L::archiveDate);
    ReadRaw(r, L::reserved288, h.reserved288);
    return h;
}

bool WriteArchiveHeader(const ArchiveHeader& h, uint8_t* out, size_t size) {
    using L = ArchiveHeaderLayout;
    if (out == nullptr || size < L::kSize) return false;
    std::memset(out, 0, L::kSize);
    LeWriter w(out, L::kSize);
    w.Bytes(L::magic, h.magic.data(), h.magic.size());
    w.U8(L::reserved4, h.reserved4);
    w.U8(L::reserved5, h.reserved5);
    w.U8(L::encrypted, h.encrypted);
    bool ok = w.Counted(L::archiveName, 255, h.archiveName);
    w.Bytes(L::reserved264, h.reserved264.data(), h.reserved264.size());
    w.U8(L::compressed, h.compressed);
    w.F64(L::archiveDate, h.archiveDate);
    w.Bytes(L::reserved288, h.reserved288.data(), h.reserved288.size());
    return ok;
}

// ---------------------------------------------------------------- ArchiveEntry

ArchiveEntry ReadArchiveEntry(const uint8_t* record, size_t size) {
    using L = ArchiveEntryLayout;
    LeReader r(record, size);
    ArchiveEntry e;
    ReadRaw(r, L::iv, e.iv);
    e.fileName = r.Counted(L::fileName, 255);
    e.subPath = r.Counted(L::subPath, 255);
    e.unpackedSize = r.I64(L::unpackedSize);
    e.storedPath = r.Counted(L::storedPath, 255);
    e.packedSize = r.I64(L::packedSize);
    e.reserved792 = r.U8(L::reserved792);
    e.attributes = r.U8(L::attributes);
    e.fileDate = r.F64(L::fileDate);
    e.dataOffset = r.I64(L::dataOffset);
    ReadRaw(r, L::reserved816, e.reserved816);
    return e;
}

bool WriteArchiveEntry(const ArchiveEntry& e, uint8_t* out, size_t size) {
    using L = ArchiveEntryLayout;
    if (out == nullptr || size < L::kSize) return false;
    std::memset(out, 0, L::kSize);
    LeWriter w(out, L::kSize);
    w.Bytes(L::iv, e.iv.data(), e.iv.size());
    bool ok = w.Counted(L::fileName, 255, e.fileName);
    ok = ok && w.Counted(L::subPath, 255, e.subPath);
    w.I64(L::unpackedSize, e.unpackedSize);
    ok = ok && w.Counted(L::storedPath, 255, e.storedPath);
    w.I64(L::packedSize, e.packedSize);
    w.U8(L::reserved792, e.reserved792);
    w.U8(L::attributes, e.attributes);
    w.F64(L::fileDate, e.fileDate);
    w.I64(L::dataOffset, e.dataOffset);
    w.Bytes(L::reserved816, e.reserved816.data(), e.reserved816.size());
    return ok;
}

// ---------------------------------------------------------------- ArchiveTrailer

ArchiveTrailer ReadArchiveTrailer(const uint8_t* record, size_t size) {
    using L = ArchiveTrailerLayout;
    LeReader r(record, size);
    ArchiveTrailer t;
    ReadRaw(r, L::magic, t.magic);
    t.entryCount = r.I32(L::entryCount);
    return t;
}

void WriteArchiveTrailer(const ArchiveTrailer& t, uint8_t* out, size_t size) {
    using L = ArchiveTrailerLayout;
    LeWriter w(out, size);
    w.Bytes(L::magic, t.magic.data(), t.magic.size());
    w.I32(L::entryCount, t.entryCount);
}

// ---------------------------------------------------------------- BlockHeader

BlockHeader ReadBlockHeader(const uint8_t* record, size_t size) {
    using L = BlockHeaderLayout;
    LeReader r(record, size);
    BlockHeader b;
    b.marker = r.U8(L::marker);
    b.compressed = r.U8(L::compressed);
    b.reserved2 = r.U16(L::reserved2);
    b.bitLength = r.U32(L::bitLength);
    b.lastBlock = r.I32(L::lastBlock);
    return b;
}

void WriteBlockHeader(const BlockHeader& b, uint8_t* out, size_t size) {
    using L = BlockHeaderLayout;
    LeWriter w(out, size);
    w.U8(L::marker, b.marker);
    w.U8(L::compressed, b.compressed);
    w.U16(L::reserved2, b.reserved2);
    w.U32(L::bitLength, b.bitLength);
    w.I32(L::lastBlock, b.lastBlock);
}

// ---------------------------------------------------------------- dates

double UnixTimeToStoredDate(int64_t unixSeconds) {
    // 1970-01-01 is day 25569 after 1899-12-30.
    return 25569.0 + static_cast<double>(unixSeconds) / 86400.0;
}

}  // namespace quill
