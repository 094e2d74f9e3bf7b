/*
 * PackageWriter streams a package to a sink in a fixed order, which step_ enforces, returning
 * OutOfOrder otherwise. The order is the stub, the archive header, then for each file BeginEntry,
 * any number of AddBlock and EndEntry, and finally Finish. Finish writes the directory entries,
 * trailer, optional licence, padding and the configuration block. Every byte before that block
 * passes through Put: it is counted against the body limit and, after the stub's signing mask is
 * applied to a copy, fed to the digest. The block itself carries that digest in its integrity
 * record.
 */
#include "package/writer.h"

#include <cstring>
#include <utility>

#include "package/extrecords.h"
#include "codecs/strong.h"
#include "package/integrity.h"

namespace quill {

// limit_ bounds every byte written through Put, measured from the start of the stub.
PackageWriter::PackageWriter(PackageSink& sink, int64_t bodyLimit) : sink_(sink), limit_(bodyLimit) {}

WriteStatus PackageWriter::Sink(const void* data, size_t size) {
    // position_ advances only when the sink accepted the bytes; a zero size never calls the sink.
    if (size && !sink_.Write(static_cast<const uint8_t*>(data), size)) return WriteStatus::SinkFailed;
    position_ += static_cast<int64_t>(size);
    return WriteStatus::Ok;
}

WriteStatus PackageWriter::Put(const void* data, size_t size) {
    // Reaching the limit exactly is allowed: at position 100 with limit 110, 10 bytes pass and 11
    // give TooLarge.
    if (position_ + static_cast<int64_t>(size) > limit_) return WriteStatus::TooLarge;
    if (size) {
        // The mask is applied to a copy at the absolute position_, so the digest sees masked bytes
        // while the sink gets the originals.
        masked_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        ApplySigningMask(mask_, position_, masked_.data(), static_cast<int64_t>(size));
        if (!digest_.Update(masked_.data(), size)) return WriteStatus::HashFailed;
    }
    return Sink(data, size);
}

WriteStatus PackageWriter::WriteStub(const uint8_t* stub, size_t size, const PeImage& image) {
    if (step_ != Step::Stub) return WriteStatus::OutOfOrder;
    if (!digest_.Ok()) return WriteStatus::NoHash;
    // The mask is taken from the stub's image before any stub byte reaches Put, which needs it.
    mask_ = SigningMaskOf(image);
    step_ = Step::Header;
    return Put(stub, size);
}

WriteStatus PackageWriter::WriteHeader(ArchiveHeader header, const CipherContext* cipher) {
    if (step_ != Step::Header) return WriteStatus::OutOfOrder;
    // Entry data offsets and the configuration block's archiveOffset are measured from here.
    archiveOffset_ = position_;
    cipher_ = cipher;
    // Magic, reserved4 and encrypted are set here whatever the caller passed.
    std::memcpy(header.magic.data(), kArchiveMagic, header.magic.size());
    header.reserved4 = 2;
    header.encrypted = cipher ? 1 : 0;
    uint8_t record[ArchiveHeaderLayout::kSize];
    // Only a too-long archiveName fails; step_ is still Header, so the call can be made again.
    if (!WriteArchiveHeader(header, record, sizeof record)) return WriteStatus::HeaderText;
    step_ = Step::Files;
    return Put(record, sizeof record);
}

WriteStatus PackageWriter::BeginEntry(const ArchiveEntry& entry) {
    if (step_ != Step::Files) return WriteStatus::OutOfOrder;
    entry_ = entry;
    // The first entry's data starts right after the 856-byte header, so its dataOffset is 856.
    entry_.dataOffset = position_ - archiveOffset_;
    entry_.packedSize = 0;
    entry_.unpackedSize = 0;
    // Blocks are held back one at a time so that the last one can be flagged when EndEntry
    // arrives.
    hasPending_ = false;
    step_ = Step::InFile;
    return WriteStatus::Ok;
}

WriteStatus PackageWriter::PutBlock(EncodedBlock& block, bool last) {
    // The payload is enciphered in place with the entry's iv before its header is written.
    if (cipher_ && !block.payload.empty()) EncryptBufferCbc(*cipher_, block.payload.data(), block.payload.size(), entry_.iv.data());
    BlockHeader header;
    header.marker = kBlockMarker;
    // A strong block is marked kStrongBlock even if it is also flagged compressed.
    header.compressed = block.strong ? kStrongBlock : block.compressed ? 1 : 0;
    header.bitLength = block.bitLength;
    header.lastBlock = last ? 1 : 0;
    uint8_t raw[BlockHeaderLayout::kSize];
    WriteBlockHeader(header, raw, sizeof raw);
    WriteStatus status = Put(raw, sizeof raw);
    if (status == WriteStatus::Ok) status = Put(block.payload.data(), block.payload.size());
    // packedSize counts payload bytes only, not the 12-byte headers.
    entry_.packedSize += static_cast<int64_t>(block.payload.size());
    return status;
}

WriteStatus PackageWriter::AddBlock(EncodedBlock&& block) {
    if (step_ != Step::InFile) return WriteStatus::OutOfOrder;
    // The block before this one is not the chain's last.
    if (hasPending_) {
        const WriteStatus status = PutBlock(pending_, false);
        if (status != WriteStatus::Ok) return status;
    }
    pending_ = std::move(block);
    hasPending_ = true;
    return WriteStatus::Ok;
}

WriteStatus PackageWriter::EndEntry(int64_t unpackedSize) {
    if (step_ != Step::InFile) return WriteStatus::OutOfOrder;
    WriteStatus status;
    if (hasPending_) {
        status = PutBlock(pending_, true);
        hasPending_ = false;
    } else {
        // A file with no blocks still gets one terminating header with an empty payload.
        EncodedBlock empty;  // a zero bit length ends the chain
        status = PutBlock(empty, true);
    }
    if (status != WriteStatus::Ok) return status;
    entry_.unpackedSize = unpackedSize;
    // The entry is kept for the directory only after its last block was written.
    entries_.push_back(entry_);
    step_ = Step::Files;
    return WriteStatus::Ok;
}

WriteStatus PackageWriter::Finish(InstallerConfig config, const Text* licence) {
    if (step_ != Step::Files) return WriteStatus::OutOfOrder;
    // Finished is set first, so Finish cannot run twice, even after a failure.
    step_ = Step::Finished;
    for (size_t i = 0; i < entries_.size(); ++i) {
        uint8_t record[ArchiveEntryLayout::kSize];
        if (!WriteArchiveEntry(entries_[i], record, sizeof record)) {
            // failedEntry_ tells which entry's text did not fit.
            failedEntry_ = i;
            return WriteStatus::EntryText;
        }
        const WriteStatus status = Put(record, sizeof record);
        if (status != WriteStatus::Ok) return status;
    }
    ArchiveTrailer trailer;
    std::memcpy(trailer.magic.data(), kArchiveMagic, trailer.magic.size());
    trailer.entryCount = static_cast<int32_t>(entries_.size());
    uint8_t record[ArchiveTrailerLayout::kSize];
    WriteArchiveTrailer(trailer, record, sizeof record);
    WriteStatus status = Put(record, sizeof record);
    if (status != WriteStatus::Ok) return status;

    // The licence offset is absolute, from the start of the stub.
    const int64_t licenseOffset = position_;
    if (licence && (status = Put(licence->data(), licence->size())) != WriteStatus::Ok) return status;
    // The licence text ends at its first zero byte, so the padding is not
    // part of it.
    const int64_t end = position_ + static_cast<int64_t>(InstallerConfigLayout::kSize);
    const uint8_t zeros[8] = {};
    if ((status = Put(zeros, static_cast<size_t>((8 - end % 8) % 8))) != WriteStatus::Ok) return status;

    // These four fields are always set by the writer, replacing the caller's values.
    config.installMarker = kInstallMarkerText;
    config.archiveOffset = static_cast<int32_t>(archiveOffset_);
    config.hasLicense = licence ? 1 : 0;
    config.licenseOffset = static_cast<int32_t>(licenseOffset);
    uint8_t block[InstallerConfigLayout::kSize];
    if (!WriteInstallerConfig(config, block, sizeof block)) return WriteStatus::ConfigText;
    // The integrity record comes last: its digest covers the block with
    // every other record, and its own body as zeros.
    ExtRecordWriter extensions(block + kConfigExtArea.offset, kConfigExtArea.size);
    const uint8_t noDigest[kSha256Size] = {};
    size_t body = 0;
    if (!extensions.Add(ExtTag::kIntegrity, kIntegrityVersion, noDigest, sizeof noDigest, &body))
        return WriteStatus::IntegrityRoom;
    uint8_t sum[kSha256Size];
    // The digest covers the block with a zeroed integrity body; the sum is then copied into that
    // body.
    if (!digest_.Update(block, sizeof block) || !digest_.Finish(sum)) return WriteStatus::HashFailed;
    std::memcpy(block + kConfigExtArea.offset + body, sum, sizeof sum);
    return Sink(block, sizeof block);  // behind the body: not counted against its limit
}

}  // namespace quill
