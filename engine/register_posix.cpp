// Native builds have no registry, shell or Windows folder: registration only
// moves the progress through its points, so the engine's course is the same
// for native owners and tests. Nobody watches a native run, so the pauses
// that let the wizard's progress bar be seen are left out.
#include "engine/installengine.h"

namespace quill {

void tinstallengine::UndoRegistration() { registryUndo.clear(); }

void tinstallengine::RetirePrevious() {}

bool tinstallengine::RegisterInstallation() {
    SetProgress(90);
    CloseBinaryFile(uninstallerFile);
    CloseBinaryFile(archiveFile);
    SetProgress(95);
    SetProgress(100);
    return true;
}

}  // namespace quill
