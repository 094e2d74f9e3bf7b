#include "setup/stubscope.h"

namespace quill {

InstallScope StubScope() { return InstallScope::Machine; }

}  // namespace quill
