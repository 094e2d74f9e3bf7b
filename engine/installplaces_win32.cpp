#include "engine/installplaces.h"
#include "services/pathtext.h"
#include "services/removalguard.h"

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

NewFolderAccess NewDestinationAccess(InstallScope scope, const Text& destination) {
    // A 32-bit installer on 64-bit Windows sees Program Files (x86) as its
    // own; the machine's 64-bit programs folder is the other one.
    return scope == InstallScope::User || FolderExists(destination) ||
                   IsSameOrBelow(destination, GetProgramFilesPath()) ||
                   IsSameOrBelow(destination, ReadLocalMachineValue(regkey::kCurrentVersion, regvalue::kProgramW6432Dir, Text()))
               ? NewFolderAccess::Inherited
               : NewFolderAccess::AdminsOnly;
}

}  // namespace quill
