// The welcome page's Next in uninstall mode: hands what the form read from
// the registry to the uninstall procedure.
#include "setup/uninstall.h"

#include "setup/mainunit.h"
#include "setup/uninstallproc.h"

namespace quill {

bool RunUninstall(Tmainform& form) {
    UninstallRecord record;
    record.baseFolder = form.baseFolder;
    record.displayName = form.config.displayName;
    record.mainExeName = form.config.mainExeName;
    record.startMenuFolder = form.config.startMenuFolder;
    record.appDataFolder = form.config.appDataFolder;
    return RunUninstallProcedure(record, form.Handle());
}

}  // namespace quill
