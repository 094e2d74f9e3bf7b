// Native builds have no registry, shell or Windows folder: registration only
// moves the progress through its points, so the engine's course is the same
// for native owners and tests. Nobody watches a native run, so the pauses
// that let the wizard's progress bar be seen are left out.
#include "engine/installengine.h"
#include "engine/upgrade.h"

namespace quill {

void tinstallengine::UndoRegistration() { registryUndo.clear(); }

// Nothing of an earlier copy is on a native machine's disk to retire.
void RetirePreviousInstallation(const UninstallRecord&, const InstallerConfig&, const Text&, const Manifest*,
                                InstallLog&) {}

bool tinstallengine::RegisterInstallation() {
    SetProgress(90);
    CloseBinaryFile(uninstallerFile);
    CloseBinaryFile(archiveFile);
    SetProgress(95);
    SetProgress(100);
    return true;
}

}  // namespace quill
