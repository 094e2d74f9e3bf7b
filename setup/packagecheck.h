// The installer's check of its own package before the first page: the
// integrity record's digest, hashed by the system. A large package shows a
// small progress window while it is read.
#pragma once
#include <cstdint>

#include "package/integrity.h"

namespace quill {

// The check's outcome; Intact and NoRecord (and NoHash, where the system
// cannot hash) let the installation go on.
IntegrityStatus CheckOwnPackage(BinaryFile& file, const PackageEnd& where,
                                const uint8_t (&config)[InstallerConfigLayout::kSize]);

inline bool PackageMayInstall(IntegrityStatus status) {
    return status == IntegrityStatus::Intact || status == IntegrityStatus::NoRecord ||
           status == IntegrityStatus::NoHash;
}

}  // namespace quill
