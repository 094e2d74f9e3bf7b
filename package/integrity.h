// The package's integrity record: a SHA-256 digest over everything in front
// of the configuration block, then the block itself with the digest zeroed.
// Two header fields that a code signature changes (the image checksum and
// the security directory entry) count as zero, so signing the finished
// installer keeps the digest valid.
//
// The record lives on the configuration block's extension-record list
// (package/extrecords.h), tag kIntegrity:
//
//   version 1, 32 bytes: the SHA-256 digest
//
// A package without the record is not checked; a record of an unknown
// version is skipped as readers skip unknown records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "package/peimage.h"
#include "package/records.h"
#include "services/binaryfile.h"
#include "services/syscrypto.h"

namespace quill {

inline constexpr uint16_t kIntegrityVersion = 1;

enum class IntegrityStatus {
    NoRecord,    // nothing to check
    Intact,      // the digest matches
    Mismatch,    // the digest does not match: damaged
    Malformed,   // the extension list or the record is damaged
    ReadFailed,  // the file could not be read to the end of the package
    NoHash,      // the system offers no SHA-256
};

const char* IntegrityStatusText(IntegrityStatus status);

// Where the digest sits in the configuration block; false (with `status`
// NoRecord or Malformed) when there is none to check.
bool FindIntegrityDigest(const uint8_t (&config)[InstallerConfigLayout::kSize], size_t& digestOffset,
                         IntegrityStatus& status);

// Called now and then while the package is hashed.
class HashProgress {
public:
    virtual void Hashed(int64_t done, int64_t total) = 0;

protected:
    ~HashProgress() = default;
};

// Feeds the package bytes [0, configPosition) to `hash`, masked as above,
// then the configuration block with its digest zeroed. `buffer` is a work
// area of `bufferSize` bytes.
bool HashPackage(BinaryFile& file, const PeImage& pe, int64_t configPosition,
                 const uint8_t (&config)[InstallerConfigLayout::kSize], size_t digestOffset, Sha256& hash,
                 uint8_t* buffer, int32_t bufferSize, HashProgress* progress);

// Checks the package whose configuration block `config` ends at `where.end`.
IntegrityStatus CheckIntegrity(BinaryFile& file, const PackageEnd& where,
                               const uint8_t (&config)[InstallerConfigLayout::kSize], uint8_t* buffer,
                               int32_t bufferSize, HashProgress* progress);

}  // namespace quill
