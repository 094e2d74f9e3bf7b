// Outside Windows there are no machine-wide places to protect: a folder the
// engine creates (quillpack extract, the native tests) takes the process's
// defaults.
#include "engine/installplaces.h"

namespace quill {

NewFolderAccess NewDestinationAccess(InstallScope, const Text&) { return NewFolderAccess::Inherited; }

}  // namespace quill
