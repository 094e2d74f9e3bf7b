// The installer's check of its own package before the first page: the one
// reader's checks, the integrity record's digest (hashed by the system)
// first. A large package shows a small progress window while it is read,
// unless the run is silent.
#pragma once
#include <cstdint>

#include "package/reader.h"
#include "services/text.h"

namespace quill {

// Opens the installer's own package through the one reader with the
// integrity record checked. Intact and NoRecord (and NoHash, where the
// system cannot hash) let the installation go on; a failed digest comes
// back as PackageFault::Integrity. A silent run shows no window.
bool OpenOwnPackage(const Text& path, PackageView& view, PackageCheck& check, bool silent);

}  // namespace quill
