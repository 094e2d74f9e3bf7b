#include "engine/installplaces.h"
#include "services/pathtext.h"

namespace quill {

InstallPlaces LookUpInstallPlaces(InstallScope scope) {
    InstallPlaces places;
    places.scope = scope;
    places.windowsFolder = GetWindowsPath();
    if (scope == InstallScope::User) {
        places.programsRoot = GetUserProgramFilesPath();
        places.programsMenu = RemoveTrailingBackslash(GetUserProgramsMenuPath());
        places.desktop = GetDesktopPath();
        const Text local = GetLocalAppDataPath();
        if (!local.empty()) places.recordFolder = local + "\\Quillset";
    } else {
        places.recordFolder = places.windowsFolder + "\\Quillset";
        places.desktop = GetCommonDesktopPath();
        places.programsRoot = GetProgramFilesPath();
        places.programsMenu = RemoveTrailingBackslash(GetCommonStartMenuPath()) + "\\Programs";
    }
    return places;
}

}  // namespace quill
