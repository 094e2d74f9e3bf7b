#include "package/reader.h"

#include <cstring>
#include <memory>
#include <new>

namespace quill {

namespace {

bool Fail(PackageCheck& check, PackageFault fault, PackageStatus status) {
    check.fault = fault;
    check.status = status;
    return false;
}

constexpr int32_t kHashBufferSize = 1 << 18;

// The integrity record's verdict; Intact, NoRecord and NoHash pass.
IntegrityStatus CheckViewIntegrity(PackageView& view, HashProgress* progress) {
    uint8_t config[InstallerConfigLayout::kSize];
    std::memcpy(config, view.info.configBlock.data(), sizeof config);
    size_t digestOffset = 0;
    IntegrityStatus status;
    if (!FindIntegrityDigest(config, digestOffset, status)) return status;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kHashBufferSize]);
    if (!buffer) return IntegrityStatus::ReadFailed;
    PackageEnd where;
    where.end = view.info.packageEnd;
    where.pe = view.info.pe;
    return CheckIntegrity(view.file, where, config, buffer.get(), kHashBufferSize, progress);
}

}  // namespace

bool OpenPackageView(const Text& path, PackageView& view, PackageCheck& check, const ReadOptions& options) {
    check = PackageCheck();
    CloseBinaryFile(view.file);
    if (!OpenForRead(view.file, path))
        return Fail(check, PackageFault::CannotOpen, PackageStatus::Ok);
    const PackageStatus status = ReadPackage(view.file, view.info);
    // The end of the file, or where a code signature's certificate table begins.
    view.packageEnd = view.info.packageEnd;
    switch (status) {
        case PackageStatus::Ok: break;
        case PackageStatus::NoConfig:
            return Fail(check, PackageFault::NoConfig, status);
        case PackageStatus::NoMarker:
            return Fail(check, PackageFault::NoMarker, status);
        case PackageStatus::CutShort:
        case PackageStatus::CertificateCut:
            return Fail(check, PackageFault::Structure, status);
        default: break;
    }
    // A damaged download is told apart before any offset in it is used.
    if (options.checkIntegrity) {
        check.integrity = CheckViewIntegrity(view, options.progress);
        if (check.integrity == IntegrityStatus::Mismatch || check.integrity == IntegrityStatus::Malformed ||
            check.integrity == IntegrityStatus::ReadFailed)
            return Fail(check, PackageFault::Integrity, status);
    }
    if (status != PackageStatus::Ok) return Fail(check, PackageFault::Structure, status);
    if (!CheckPackageLayout(view.info, check.layout)) return Fail(check, PackageFault::Structure, PackageStatus::Ok);
    view.dataStart = view.info.archivePosition + static_cast<int64_t>(ArchiveHeaderLayout::kSize);
    view.dataEnd = view.info.trailerPosition -
                   static_cast<int64_t>(ArchiveEntryLayout::kSize) * static_cast<int64_t>(view.info.entries.size());
    return true;
}

Text DamagedPackageMessage(const PackageCheck& check) {
    return "The installation package is damaged: " + check.what + ". Nothing was installed or changed.";
}

}  // namespace quill
