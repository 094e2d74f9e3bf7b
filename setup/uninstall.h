// The uninstall procedure, run on the main thread by the welcome page's Next
// in uninstall mode. It takes the form's uninstall record (read from the
// registry by the form) and its window handle. True when the program folder was
// removed and the rest of the removal ran; the form then shows the uninstall
// finish page. False leaves the wizard on the welcome page as it was.
#pragma once
#include "setup/uninstallproc.h"

namespace quill {

class Tmainform;

bool RunUninstall(Tmainform& form, const UninstallOptions& options);

}  // namespace quill
