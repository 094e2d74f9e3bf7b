#include "package/integrity.h"

#include <cstring>

#include "package/extrecords.h"

namespace quill {

const char* IntegrityStatusText(IntegrityStatus status) {
    switch (status) {
        case IntegrityStatus::NoRecord: return "no integrity record";
        case IntegrityStatus::Intact: return "intact";
        case IntegrityStatus::Mismatch: return "the SHA-256 digest does not match: the file is damaged";
        case IntegrityStatus::Malformed: return "the configuration block's extension records are damaged";
        case IntegrityStatus::ReadFailed: return "the package cannot be read to its end";
        case IntegrityStatus::NoHash: return "the system offers no SHA-256";
    }
    return "unknown integrity status";
}

bool FindIntegrityDigest(const uint8_t (&config)[InstallerConfigLayout::kSize], size_t& digestOffset,
                         IntegrityStatus& status) {
    const ExtRecordList list(config + kConfigExtArea.offset, kConfigExtArea.size);
    ExtRecordView record;
    status = IntegrityStatus::NoRecord;
    if (!list.Valid()) {
        status = IntegrityStatus::Malformed;
        return false;
    }
    if (!list.Find(ExtTag::kIntegrity, &record) || record.version != kIntegrityVersion) return false;
    if (record.length != kSha256Size) {
        status = IntegrityStatus::Malformed;
        return false;
    }
    digestOffset = kConfigExtArea.offset + record.bodyOffset;
    return true;
}

bool HashPackage(BinaryFile& file, const PeImage& pe, int64_t configPosition,
                 const uint8_t (&config)[InstallerConfigLayout::kSize], size_t digestOffset, Sha256& hash,
                 uint8_t* buffer, int32_t bufferSize, HashProgress* progress) {
    const SigningMask mask = SigningMaskOf(pe);
    if (!Seek64(file, 0)) return false;
    for (int64_t position = 0; position < configPosition;) {
        const int64_t left = configPosition - position;
        int32_t count = left < bufferSize ? static_cast<int32_t>(left) : bufferSize;
        const int32_t want = count;
        if (ReadBlock(file, buffer, count) != want) return false;
        ApplySigningMask(mask, position, buffer, want);
        if (!hash.Update(buffer, static_cast<size_t>(want))) return false;
        position += want;
        if (progress) progress->Hashed(position, configPosition);
    }
    uint8_t block[InstallerConfigLayout::kSize];
    std::memcpy(block, config, sizeof block);
    if (digestOffset + kSha256Size <= sizeof block) std::memset(block + digestOffset, 0, kSha256Size);
    return hash.Update(block, sizeof block);
}

IntegrityStatus CheckIntegrity(BinaryFile& file, const PackageEnd& where,
                               const uint8_t (&config)[InstallerConfigLayout::kSize], uint8_t* buffer,
                               int32_t bufferSize, HashProgress* progress) {
    size_t digestOffset = 0;
    IntegrityStatus status;
    if (!FindIntegrityDigest(config, digestOffset, status)) return status;
    Sha256 hash;
    if (!hash.Ok()) return IntegrityStatus::NoHash;
    const int64_t configPosition = where.end - static_cast<int64_t>(InstallerConfigLayout::kSize);
    uint8_t digest[kSha256Size];
    if (!HashPackage(file, where.pe, configPosition, config, digestOffset, hash, buffer, bufferSize, progress) ||
        !hash.Finish(digest))
        return IntegrityStatus::ReadFailed;
    return std::memcmp(digest, config + digestOffset, kSha256Size) == 0 ? IntegrityStatus::Intact
                                                                         : IntegrityStatus::Mismatch;
}

}  // namespace quill
