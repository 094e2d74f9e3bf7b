#include "package/package.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "package/extrecords.h"
#include "package/keyrecord.h"

namespace quill {

namespace {

// Signed 32-bit arithmetic without undefined overflow: wraps like the stored
// offsets' own arithmetic does.
int32_t Sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t Mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

bool ReadExactly(BinaryFile& file, uint8_t* buffer, int32_t size, int64_t position) {
    int32_t count = size;
    return ReadAt(file, buffer, count, position) == size;
}

}  // namespace

int64_t DirectoryRecordPosition(int32_t licenseOffset, int32_t k) {
    const int32_t trailer = Sub32(licenseOffset, static_cast<int32_t>(ArchiveTrailerLayout::kSize));
    return static_cast<int64_t>(Sub32(trailer, Mul32(static_cast<int32_t>(ArchiveEntryLayout::kSize), k)));
}

constexpr int32_t kSigningAlignment = 8;

bool IsDamagedPackage(PackageStatus status) {
    return status != PackageStatus::Ok && status != PackageStatus::NoConfig && status != PackageStatus::NoMarker;
}

PackageStatus ReadConfigBlock(BinaryFile& file, PackageEnd& where, uint8_t (&block)[InstallerConfigLayout::kSize]) {
    constexpr int64_t kConfig = static_cast<int64_t>(InstallerConfigLayout::kSize);
    where = FindPackageEnd(file, GetFileSize64(file));
    if (where.status == PackageEndStatus::CertificateCut) return PackageStatus::CertificateCut;
    const bool found = where.end >= kConfig &&
                       ReadExactly(file, block, static_cast<int32_t>(kConfig), where.end - kConfig) &&
                       HasInstallMarker(block, sizeof block);
    if (found) return PackageStatus::Ok;
    // A signing tool puts up to 7 zero bytes in front of the certificate
    // table to align it, when the package's length is not a multiple of 8.
    if (where.status == PackageEndStatus::Signed) {
        uint8_t pad[kSigningAlignment];
        int32_t count = static_cast<int32_t>(sizeof pad);
        if (where.end >= kConfig + count && ReadAt(file, pad, count, where.end - count) == count) {
            for (int32_t k = 1; k < count && pad[count - k] == 0; ++k) {
                if (ReadExactly(file, block, static_cast<int32_t>(kConfig), where.end - k - kConfig) &&
                    HasInstallMarker(block, sizeof block)) {
                    where.end -= k;
                    return PackageStatus::Ok;
                }
            }
        }
    }
    // The installer program alone carries no package; a program followed by
    // bytes that do not end in a configuration block was cut short.
    if (where.pe.valid && where.end > where.pe.imageEnd) return PackageStatus::CutShort;
    return where.end < kConfig ? PackageStatus::NoConfig : PackageStatus::NoMarker;
}

PackageStatus ReadPackage(BinaryFile& file, PackageInfo& info) {
    assert(info.entries.empty() && !info.licenceLoaded);  // a fresh PackageInfo
    info.fileSize = GetFileSize64(file);
    constexpr int64_t kConfig = static_cast<int64_t>(InstallerConfigLayout::kSize);

    uint8_t config[InstallerConfigLayout::kSize];
    PackageEnd where;
    const PackageStatus found = ReadConfigBlock(file, where, config);
    info.packageEnd = where.end;
    info.isSigned = where.status == PackageEndStatus::Signed;
    info.pe = where.pe;
    if (found != PackageStatus::Ok) return found;
    std::memcpy(info.configBlock.data(), config, sizeof config);
    info.config = ReadInstallerConfig(config, sizeof config);
    const InstallerConfig& c = info.config;

    // Licence: everything from licenseOffset up to the configuration block,
    // its length computed on the low 32 bits of the file size.
    if (c.hasLicense != 0) {
        const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(info.packageEnd));
        const int32_t length = Sub32(Sub32(low, static_cast<int32_t>(kConfig)), c.licenseOffset);
        info.licenceTooLong = length > kMaxLicenceBytes;
        if (length >= 0 && length <= info.packageEnd && !info.licenceTooLong) {
            Text& text = info.licence;
            text.resize(static_cast<size_t>(length));
            if (length == 0 || ReadExactly(file, reinterpret_cast<uint8_t*>(text.data()), length,
                                           static_cast<int64_t>(c.licenseOffset))) {
                info.licenceLoaded = true;
                text.resize(std::strlen(text.c_str()));  // up to its first zero byte
            } else {
                text.clear();
            }
        }
        if (!info.licenceLoaded) info.config.hasLicense = 0;
    }

    info.archivePosition = static_cast<int64_t>(c.archiveOffset);
    uint8_t header[ArchiveHeaderLayout::kSize];
    if (!ReadExactly(file, header, sizeof header, info.archivePosition)) return PackageStatus::HeaderShort;
    info.header = ReadArchiveHeader(header, sizeof header);

    info.trailerPosition =
        static_cast<int64_t>(Sub32(c.licenseOffset, static_cast<int32_t>(ArchiveTrailerLayout::kSize)));
    uint8_t trailer[ArchiveTrailerLayout::kSize];
    if (!ReadExactly(file, trailer, sizeof trailer, info.trailerPosition)) return PackageStatus::TrailerShort;
    info.trailer = ReadArchiveTrailer(trailer, sizeof trailer);

    // Records are read backwards from the trailer; the lowest in the file is
    // extracted first, so the list is reversed at the end.
    uint8_t record[ArchiveEntryLayout::kSize];
    PackageStatus status = PackageStatus::Ok;
    for (int32_t k = 1; k <= info.trailer.entryCount && k > 0; ++k) {
        const int64_t position = DirectoryRecordPosition(c.licenseOffset, k);
        if (!ReadExactly(file, record, sizeof record, position)) {
            status = PackageStatus::DirectoryShort;
            break;
        }
        info.entries.push_back(ReadArchiveEntry(record, sizeof record));
        if (k == INT32_MAX) break;
    }
    std::reverse(info.entries.begin(), info.entries.end());
    return status;
}

bool CheckPackageLayout(const PackageInfo& info, LayoutProblem& problem) {
    const InstallerConfig& c = info.config;
    const int64_t configPos = info.packageEnd - static_cast<int64_t>(InstallerConfigLayout::kSize);
    auto fail = [&](LayoutFault fault, int64_t offset) {
        problem.fault = fault;
        problem.offset = offset;
        return false;
    };
    const int64_t archive = c.archiveOffset;
    const int64_t licence = c.licenseOffset;
    const int64_t header = static_cast<int64_t>(ArchiveHeaderLayout::kSize);
    const int64_t record = static_cast<int64_t>(ArchiveEntryLayout::kSize);
    const int64_t trailer = static_cast<int64_t>(ArchiveTrailerLayout::kSize);
    const int64_t licencePos = configPos + static_cast<int64_t>(InstallerConfigLayout::licenseOffset);

    problem = LayoutProblem();
    if (configPos > INT32_MAX) return fail(LayoutFault::TooLarge, configPos);
    if (archive < 0)
        return fail(LayoutFault::ArchiveNegative, configPos + static_cast<int64_t>(InstallerConfigLayout::archiveOffset));
    if (licence < archive + header + trailer || licence > configPos) return fail(LayoutFault::LicenceOutside, licencePos);
    if (info.licenceTooLong) return fail(LayoutFault::LicenceTooLong, licencePos);
    if (!ExtRecordList(info.configBlock.data() + kConfigExtArea.offset, kConfigExtArea.size).Valid())
        return fail(LayoutFault::ConfigRecords, configPos + static_cast<int64_t>(kConfigExtArea.offset));
    if (c.identityStatus == IdentityStatus::Damaged)
        return fail(LayoutFault::IdentityRecord, configPos + static_cast<int64_t>(kConfigExtArea.offset));
    // The extension records, and the password key record among them.
    const int64_t extensions = archive + static_cast<int64_t>(ArchiveHeaderLayout::reserved288);
    if (!ExtRecordList(info.header.reserved288.data(), info.header.reserved288.size()).Valid())
        return fail(LayoutFault::HeaderRecords, extensions);
    KeyRecord key;
    const KeyRecordStatus keyStatus = ReadKeyRecord(info.header, key);
    if (keyStatus == KeyRecordStatus::Damaged || keyStatus == KeyRecordStatus::Unsupported)
        return fail(LayoutFault::KeyRecord, extensions);
    const int64_t count = info.trailer.entryCount;
    const int64_t countPos = licence - trailer + static_cast<int64_t>(ArchiveTrailerLayout::entryCount);
    if (count < 0) return fail(LayoutFault::CountNegative, countPos);
    const int64_t directory = licence - trailer - record * count;
    if (directory < archive + header) return fail(LayoutFault::CountTooLarge, countPos);
    for (size_t i = 0; i < info.entries.size(); ++i) {
        const int64_t dataOffset = info.entries[i].dataOffset;
        if (dataOffset < header || dataOffset > directory - archive - static_cast<int64_t>(BlockHeaderLayout::kSize)) {
            problem.entry = i;
            // Entry i was read as record n - i counted back from the trailer.
            const int32_t k = static_cast<int32_t>(info.entries.size() - i);
            return fail(LayoutFault::DataOutside, DirectoryRecordPosition(c.licenseOffset, k) +
                                                      static_cast<int64_t>(ArchiveEntryLayout::dataOffset));
        }
    }
    return true;
}

}  // namespace quill
