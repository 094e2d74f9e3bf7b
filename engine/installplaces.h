// Where an installation puts things, by its scope.
//
// Machine scope (the default) uses the machine-wide places: the destination
// is proposed below Program Files, the registry values go below
// HKEY_LOCAL_MACHINE, the program group into the all-users Start menu, the
// desktop link onto every user's desktop (not the desktop of whoever runs the
// installer, which under a deployment tool is an account nobody sees) and
// the uninstaller copy into the Windows folder. User scope keeps to the
// current user's own places, which need no administrator rights: the local
// programs folder (%LOCALAPPDATA%\Programs), HKEY_CURRENT_USER (whose App
// Paths and Uninstall keys Windows reads as the machine-wide ones), the
// user's Start menu, and the program folder itself for the uninstaller.
#pragma once
#include "package/installscope.h"
#include "services/folders.h"
#include "services/system.h"
#include "services/text.h"

namespace quill {

struct InstallPlaces {
    InstallScope scope = InstallScope::Machine;
    Text windowsFolder;  // the Windows folder
    Text programsRoot;   // the folder a destination is proposed below
    Text programsMenu;   // the Start menu's Programs folder, without a final backslash
    Text desktop;        // where the desktop link goes: every user's desktop, or the user's own; may be empty
    Text recordFolder;   // where the installations' manifests are kept: <Windows>\Quillset, %LOCALAPPDATA%\Quillset
    ~InstallPlaces();    // out of line: one copy of the clean-up
};

// Reads the places of this machine and user for the scope (Windows only).
InstallPlaces LookUpInstallPlaces(InstallScope scope);

// Who may change the folders an installation creates for a `destination`
// that does not exist yet. In machine scope, outside the Program Files
// folders, only administrators and the system (NewFolderAccess::AdminsOnly):
// there a new folder would otherwise take its parent's list, and below a
// drive's root that lets every user plant files or links where the installed
// program runs from. Below Program Files, whose own list is meant to be
// passed on, in user scope (the user's own defaults), and for a destination
// that exists already (never changed), they inherit.
NewFolderAccess NewDestinationAccess(InstallScope scope, const Text& destination);

RegistryRoot RegistryRootFor(InstallScope scope);
// That root's short name in logs and messages: "HKLM" or "HKCU".
const char* RegistryRootName(InstallScope scope);
// The key that holds file associations of the scope's user or machine:
// HKEY_CLASSES_ROOT itself, or "Software\Classes\" below HKEY_CURRENT_USER.
RegistryRoot ClassesRootFor(InstallScope scope);
Text ClassesKeyFor(InstallScope scope, const Text& name);

// The program group: the Programs folder, then startMenuFolder (stored with
// a leading backslash), ending in one backslash.
Text ProgramGroupFolder(const InstallPlaces& places, const Text& startMenuFolder);
// The manifest of the installation that `productKey` names (engine/manifest.h):
// the key, cleaned into a file name, in the record folder; empty when there is
// no record folder.
Text ManifestFile(const InstallPlaces& places, const Text& productKey);
// The uninstaller copy: in the Windows folder, or in the program folder.
Text UninstallerFile(const InstallPlaces& places, const Text& destination);
// The folder the uninstall shortcut starts in.
Text UninstallerFolder(const InstallPlaces& places, const Text& destination);
// A command-line argument: quoted when it holds a blank.
Text CommandArgument(const Text& text);
// The command recorded as UninstallString. It quotes the main program's name
// only when it holds a blank, so ordinary names keep the command's plain
// form; a per-user program folder often holds blanks, so the uninstaller's
// path is always quoted there.
Text UninstallCommand(const InstallPlaces& places, const Text& destination, const Text& mainExeName);

}  // namespace quill
