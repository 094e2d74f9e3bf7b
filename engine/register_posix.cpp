// Native builds have no registry, shell or Windows folder: registration only
// moves the progress through its points, so the engine's course is the same
// for native owners and tests.
#include <time.h>

#include "engine/installengine.h"

namespace quill {

void tinstallengine::SleepMs(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

bool tinstallengine::RegisterInstallation() {
    SleepMs(100);
    SetProgress(90);
    CloseBinaryFile(uninstallerFile);
    CloseBinaryFile(archiveFile);
    SetProgress(95);
    SleepMs(200);
    SetProgress(100);
    SleepMs(40);
    return true;
}

}  // namespace quill
