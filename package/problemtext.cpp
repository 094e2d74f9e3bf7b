// The texts of what the reader's checks found, the detailed ones with
// numbers and names, for tools. The installer shows fixed messages of its
// own, so none of this is linked into it.
#include <string>

#include "package/keyrecord.h"
#include "package/package.h"
#include "package/reader.h"

namespace quill {

const char* PackageStatusText(PackageStatus status) {
    switch (status) {
        case PackageStatus::Ok: return "ok";
        case PackageStatus::NoConfig: return "the file is too short to carry a package";
        case PackageStatus::NoMarker: return "no install files attached (configuration marker missing)";
        case PackageStatus::HeaderShort: return "the archive header cannot be read at the archive offset";
        case PackageStatus::TrailerShort: return "the archive trailer cannot be read before the licence offset";
        case PackageStatus::DirectoryShort: return "a directory record cannot be read";
        case PackageStatus::CertificateCut:
            return "the file is cut short: its signature's certificate table runs past its end";
        case PackageStatus::CutShort:
            return "the file is cut short: data follows the program, but no configuration block ends it";
    }
    return "unknown package status";
}

const char* LayoutFaultText(LayoutFault fault) {
    switch (fault) {
        case LayoutFault::None: return "no problem";
        case LayoutFault::TooLarge: return "the package is larger than 2 GiB";
        case LayoutFault::ArchiveNegative: return "the archive offset is negative";
        case LayoutFault::LicenceOutside: return "the licence offset lies outside the package";
        case LayoutFault::LicenceTooLong: return "the licence text is too long";
        case LayoutFault::ConfigRecords: return "the configuration block's extension records are malformed";
        case LayoutFault::HeaderRecords: return "the extension records of the archive header are damaged";
        case LayoutFault::KeyRecord: return "the password key record is damaged or of an unknown kind";
        case LayoutFault::IdentityRecord: return "the product identity record is damaged or of an unknown kind";
        case LayoutFault::CountNegative: return "the entry count is negative";
        case LayoutFault::CountTooLarge: return "the entry count does not fit between the archive header and the trailer";
        case LayoutFault::DataOutside: return "a data offset lies outside the archive's data";
    }
    return "unknown layout problem";
}

Text DescribeLayoutProblem(const PackageInfo& info, const LayoutProblem& problem) {
    const InstallerConfig& c = info.config;
    const int64_t configPos = info.packageEnd - static_cast<int64_t>(InstallerConfigLayout::kSize);
    const int64_t archive = c.archiveOffset;
    const int64_t licence = c.licenseOffset;
    const int64_t count = info.trailer.entryCount;
    switch (problem.fault) {
        case LayoutFault::TooLarge:
            return "the package is larger than 2 GiB: its offsets cannot reach its configuration block";
        case LayoutFault::ArchiveNegative: return "archive offset " + std::to_string(archive) + " is negative";
        case LayoutFault::LicenceOutside:
            return "licence offset " + std::to_string(licence) + " lies outside the package (archive at " +
                   std::to_string(archive) + ", configuration at " + std::to_string(configPos) + ")";
        case LayoutFault::LicenceTooLong:
            return "the licence text of " + std::to_string(configPos - licence) + " bytes is longer than " +
                   std::to_string(kMaxLicenceBytes);
        case LayoutFault::KeyRecord: {
            KeyRecord key;
            return KeyRecordStatusText(ReadKeyRecord(info.header, key));
        }
        case LayoutFault::CountNegative: return "entry count " + std::to_string(count) + " is negative";
        case LayoutFault::CountTooLarge:
            return "entry count " + std::to_string(count) + " does not fit between the archive header and the trailer";
        case LayoutFault::DataOutside:
            if (problem.entry < info.entries.size()) {
                const ArchiveEntry& e = info.entries[problem.entry];
                return "\"" + e.fileName + "\": data offset " + std::to_string(e.dataOffset) +
                       " lies outside the archive's data";
            }
            break;
        default: break;
    }
    return LayoutFaultText(problem.fault);
}

Text DescribePackageCheck(const PackageInfo& info, const PackageCheck& check) {
    switch (check.fault) {
        case PackageFault::None: return "no problem";
        case PackageFault::CannotOpen: return "the file cannot be opened";
        case PackageFault::NoConfig:
        case PackageFault::NoMarker: return PackageStatusText(check.status);
        case PackageFault::Integrity: return IntegrityStatusText(check.integrity);
        case PackageFault::Structure:
            if (check.status != PackageStatus::Ok) return PackageStatusText(check.status);
            return DescribeLayoutProblem(info, check.layout) + " at offset " + std::to_string(check.layout.offset);
        case PackageFault::Field: return check.what;
    }
    return "unknown problem";
}

}  // namespace quill
