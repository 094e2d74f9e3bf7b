// The one package reader. The installer's start-up, its engine and every
// quillpack command open a package through it: the file is opened once, the
// configuration block, licence, archive header, trailer and directory are
// read once, and every stored offset and count is checked before anything
// uses it. What comes out is a validated view; extraction reads from the
// view's own open file.
//
// The checks, each against the kind of input it refuses:
//   - the configuration block: a file too short for it, a missing marker, a
//     file cut short or a signature's certificate table cut off;
//   - the integrity record, when asked for: a digest that does not match or
//     a damaged record (checked before any stored offset is trusted);
//   - the archive header, trailer and directory: pieces that cannot be read
//     whole;
//   - the layout: a negative archive offset, a licence offset outside the
//     package, a negative or oversized entry count, a data offset outside
//     the archive's data (so no offset sum can overflow or reach outside),
//     a package of 2 GiB or more, a licence above kMaxLicenceBytes;
//   - the extension areas: malformed record lists, a damaged or unknown
//     password key record.
// Names and folders are checked by CheckPackageFields (package/fields.h).
#pragma once
#include <cstdint>

#include "package/extrecords.h"
#include "package/integrity.h"
#include "package/package.h"
#include "services/binaryfile.h"
#include "services/text.h"

namespace quill {

enum class PackageFault : uint8_t {
    None,
    CannotOpen,  // the file cannot be opened for reading
    NoConfig,    // too short for a configuration block, or its read fell short
    NoMarker,    // no "Install Files Present" marker
    Integrity,   // the integrity record's digest does not match, or the record is damaged
    Structure,   // a piece cannot be read, or an offset or count is impossible
    Field,       // a stored name or folder leads outside its base, names a device, or a file is stored twice
};

struct PackageCheck {
    PackageFault fault = PackageFault::None;
    PackageStatus status = PackageStatus::Ok;  // for Structure: what the read met (Ok: a layout problem)
    IntegrityStatus integrity = IntegrityStatus::NoRecord;  // when the integrity record was checked
    LayoutProblem layout;                      // Structure with status Ok: the layout check's finding
    Text what;                                 // Field: one line, what is wrong
    Text field;                                // Field: the field's name
    size_t entry = 0;                          // Field: the directory entry, when the field is one's

    bool Ok() const { return fault == PackageFault::None; }
};

class PackageView {
public:
    BinaryFile file;    // open for reading for as long as the view lives
    PackageInfo info;   // configuration, licence, header, trailer, directory
    int64_t packageEnd = 0;  // where the package's bytes end (its configuration block ends here)
    int64_t dataStart = 0;   // first byte behind the archive header
    int64_t dataEnd = 0;     // where the directory begins

    // Position of an entry's first block header; the layout check keeps it
    // between dataStart and dataEnd.
    int64_t ChainStart(const ArchiveEntry& entry) const { return info.archivePosition + entry.dataOffset; }
    ExtRecordList ConfigRecords() const {
        return ExtRecordList(info.configBlock.data() + kConfigExtArea.offset, kConfigExtArea.size);
    }
    ExtRecordList HeaderRecords() const { return ExtRecordList(info.header.reserved288.data(), info.header.reserved288.size()); }
};

struct ReadOptions {
    // Check the integrity record's digest (when the package has one) before
    // any stored offset is used. A system without SHA-256 leaves
    // check.integrity at NoHash and the package passes; the caller decides.
    bool checkIntegrity = false;
    HashProgress* progress = nullptr;  // told how far the digest got
};

// Opens the package at `path` into a freshly constructed `view`, reads it and
// checks its layout. False, with
// `check` telling why, when any of it fails; the view then holds what could
// be read and must not be used for extraction.
bool OpenPackageView(const Text& path, PackageView& view, PackageCheck& check,
                     const ReadOptions& options = ReadOptions());

// The one message the installer shows for a package whose stored names or
// folders failed (PackageFault::Field): what is wrong, and that nothing was
// changed.
Text DamagedPackageMessage(const PackageCheck& check);

// What a failed check found, in one line with its numbers, for tools
// (package/problemtext.cpp; the installer shows fixed messages instead).
Text DescribePackageCheck(const PackageInfo& info, const PackageCheck& check);

}  // namespace quill
