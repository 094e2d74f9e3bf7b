/*
 * Reports the user scope for the user-scope stub, which also links setup/tempcopy.cpp for its
 * hand-over.
 */
#include "setup/stubscope.h"

namespace quill {

// Selects per-user places, such as the registry root from RegistryRootFor.
InstallScope StubScope() { return InstallScope::User; }

}  // namespace quill
