#include "setup/stubscope.h"
#include "setup/tempcopy.h"

namespace quill {

InstallScope StubScope() { return InstallScope::Machine; }

// A machine-wide installation keeps its uninstaller in the Windows folder,
// outside the program folder it removes: it never needs to hand over, and
// the machine-scope stubs leave the copying code out (setup/tempcopy.cpp
// is linked into the user-scope stubs only).
bool HandOverToTemporaryCopy(const Text&, const Text&, InstallLog&, ExitCode&) { return false; }
void FinishHandOver(const CommandLine&, ExitCode) {}

}  // namespace quill
