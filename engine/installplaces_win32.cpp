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
        places.recordFolder = GetLocalAppDataPath();
    } else {
        places.recordFolder = places.windowsFolder;
        places.desktop = GetCommonDesktopPath();
        places.programsRoot = GetProgramFilesPath();
        places.programsMenu = RemoveTrailingBackslash(GetCommonStartMenuPath()) + "\\Programs";
    }
    // The manifests' folder, below the local application data or Windows.
    if (!places.recordFolder.empty()) places.recordFolder = places.recordFolder + "\\Quillset";
    return places;
}

}  // namespace quill
