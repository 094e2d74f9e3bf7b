// The welcome page's Next in uninstall mode: hands the record the form read
// from the registry to the uninstall procedure.
#include "setup/uninstall.h"

#include "setup/mainunit.h"
#include "setup/uninstallproc.h"

namespace quill {

bool RunUninstall(Tmainform& form, const UninstallOptions& options) {
    return RunUninstallProcedure(*form.uninstallRecord, form.Handle(), options);
}

}  // namespace quill
