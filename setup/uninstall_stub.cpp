// Stand-in for the uninstall procedure until it is written: removes nothing
// and reports that the program folder could not be removed.
#include "setup/uninstall.h"

namespace quill {

bool RunUninstall(Tmainform&) { return false; }

}  // namespace quill
