// Finding the pieces of a package from the end of its file.
//
// A package file is: executable part | ArchiveHeader | blocks | directory |
// ArchiveTrailer | licence text | InstallerConfig (last 5236 bytes of the
// package) [| certificate table of a code signature].
// `ReadPackage` uses the installer's own arithmetic (signed 32-bit where the
// stored offsets are 32-bit) and its leniency: a negative entry count means no
// entries, no magic is tested. `CheckPackageLayout` adds the strict checks a
// tool wants before trusting the offsets.
#pragma once
#include <array>
#include <cstdint>

#include "package/extrecords.h"
#include "package/peimage.h"
#include "package/records.h"
#include "services/binaryfile.h"
#include "services/list.h"
#include "services/text.h"

namespace quill {

enum class PackageStatus {
    Ok,
    NoConfig,        // the file is shorter than 5236 bytes, or the read fell short
    NoMarker,        // the configuration block lacks "Install Files Present"
    HeaderShort,     // fewer than 856 bytes at archiveOffset
    TrailerShort,    // fewer than 8 bytes at licenseOffset - 8
    DirectoryShort,  // a directory record could not be read whole
    CertificateCut,  // signed, but the certificate table runs past the end of the file
    CutShort,        // bytes follow the program, but no configuration block ends them
};

// True for the statuses that mean a damaged or incomplete file rather than
// a program without a package.
bool IsDamagedPackage(PackageStatus status);

const char* PackageStatusText(PackageStatus status);

struct PackageInfo {
    int64_t fileSize = 0;
    int64_t packageEnd = 0;      // behind the configuration block: the file size,
                                 // or where a signature's certificate table begins
    bool isSigned = false;
    PeImage pe;                  // the executable headers in front of the package
    std::array<uint8_t, InstallerConfigLayout::kSize> configBlock{};  // as read
    InstallerConfig config;
    bool licenceLoaded = false;  // hasLicense set and all licence bytes read
    Text licence;                // up to its first zero byte
    bool licenceTooLong = false; // hasLicense set, but the text is above kMaxLicenceBytes (not read)
    int64_t archivePosition = 0; // archiveOffset widened with its sign
    int64_t trailerPosition = 0; // licenseOffset - 8 in 32-bit arithmetic, widened
    ArchiveHeader header;
    ArchiveTrailer trailer;
    List<ArchiveEntry> entries;  // extraction order
};

// The longest licence text a reader loads (a licence page shows a few pages
// of text; a larger one could not even be allocated on a 32-bit system).
inline constexpr int32_t kMaxLicenceBytes = 16 * 1024 * 1024;

// Computes the position of directory record k (1 = next to the trailer) the
// way the installer does: licenseOffset - 8 - 856 * k in signed 32-bit
// arithmetic, widened with its sign.
int64_t DirectoryRecordPosition(int32_t licenseOffset, int32_t k);

// Finds the end of the package and reads the configuration block in front
// of it. Ok, NoConfig, NoMarker, CertificateCut or CutShort; `where` tells
// where the package ends either way.
PackageStatus ReadConfigBlock(BinaryFile& file, PackageEnd& where, uint8_t (&block)[InstallerConfigLayout::kSize]);

// Reads the package into a freshly constructed `info`.
PackageStatus ReadPackage(BinaryFile& file, PackageInfo& info);

// What the strict layout check found wrong, each beside its fixed text
// (LayoutFaultText).
enum class LayoutFault : uint8_t {
    None,
    TooLarge,         // 2 GiB or more in front of the configuration block
    ArchiveNegative,  // a negative archive offset
    LicenceOutside,   // the licence offset lies outside the package
    LicenceTooLong,   // a licence text above kMaxLicenceBytes
    ConfigRecords,    // malformed extension records in the configuration block
    HeaderRecords,    // malformed extension records in the archive header
    KeyRecord,        // a damaged or unsupported password key record
    IdentityRecord,   // a damaged product identity record (or one of another version)
    CountNegative,    // a negative entry count
    CountTooLarge,    // more entries than fit between header and trailer
    DataOutside,      // an entry's data offset outside the archive's data
};
const char* LayoutFaultText(LayoutFault fault);

struct LayoutProblem {
    LayoutFault fault = LayoutFault::None;
    int64_t offset = 0;  // package offset where the problem lies
    size_t entry = 0;    // DataOutside: the entry, in extraction order
};

// The problem in one line with its numbers and names, for tools that show
// them ("licence offset 12 lies outside the package (...)").
Text DescribeLayoutProblem(const PackageInfo& info, const LayoutProblem& problem);

// Strict checks: offsets inside the file and in order, a non-negative entry
// count that fits, every entry's data between the header and the directory,
// everything in front of the configuration block below 2 GiB (the stored
// offsets are 32-bit), a licence no longer than kMaxLicenceBytes, and
// well-formed extension areas.
// Returns true when nothing is wrong; otherwise fills `problem` with the first.
bool CheckPackageLayout(const PackageInfo& info, LayoutProblem& problem);

}  // namespace quill
