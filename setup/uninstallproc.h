// The uninstall procedure: removes what an installation put on the machine,
// in a fixed order, on the main thread. Windows only.
#pragma once
#include <vector>

#include "package/installscope.h"
#include "services/installlog.h"
#include "services/text.h"

namespace quill {

struct UninstallRecord {
    Text baseFolder;       // the program folder ("Path")
    Text displayName;      // "Displayname"
    Text mainExeName;      // from the command line
    Text startMenuFolder;  // "Startpath"
    Text appDataFolder;    // "AppData"
    Text appKey;           // the App Paths key the installation was found under
    Text createdFolder;    // "CreatedFolder": the outermost folder above the program folder it created
    InstallScope scope = InstallScope::Machine;  // machine-wide or per-user places
};

// Reads what an installation of the scope (below HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER) recorded under its App Paths key: the key named
// by the main program's whole relative name (earlier installations), else the
// one named by its file name, which counts only when its default value is
// this very program (another program of that file name may own it). False
// when neither holds a program folder and a name.
bool ReadUninstallRecord(const Text& mainExeName, InstallScope scope, UninstallRecord& record);

struct UninstallOptions {
    bool silent = false;        // no message boxes, not even the shell's
    InstallLog* log = nullptr;  // what was removed, and every failure
};

// Folders the uninstaller never deletes (nor any folder above them): the
// Windows and system folders, both Program Files folders, the user's local
// programs folder, the user-profile folders, desktops, Start menus and
// application-data roots of this machine.
std::vector<Text> FoldersToKeep();

// Runs the whole procedure. Every recorded folder is checked first; a
// refused one is named in one message and nothing is removed. False when it
// stopped there or at its first step (the program folder could not be
// deleted): then nothing else was touched. `owner` is the window the shell's and our messages belong to.
bool RunUninstallProcedure(const UninstallRecord& record, void* owner, const UninstallOptions& options = {});

}  // namespace quill
