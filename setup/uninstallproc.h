// The uninstall procedure: removes what an installation put on the machine,
// in a fixed order, on the main thread. Windows only.
#pragma once
#include <vector>

#include "services/text.h"

namespace quill {

struct UninstallRecord {
    Text baseFolder;       // the program folder ("Path")
    Text displayName;      // "Displayname"
    Text mainExeName;      // from the command line
    Text startMenuFolder;  // "Startpath"
    Text appDataFolder;    // "AppData"
};

// Folders the uninstaller never deletes (nor any folder above them): the
// Windows and system folders, both Program Files folders, the user-profile
// folders, desktops, Start menus and application-data roots of this machine.
std::vector<Text> FoldersToKeep();

// Runs the whole procedure. Every recorded folder is checked first; a
// refused one is named in one message and nothing is removed. False when it
// stopped there or at its first step (the program folder could not be
// deleted): then nothing else was touched. `owner` is the window the shell's and our messages belong to.
bool RunUninstallProcedure(const UninstallRecord& record, void* owner);

}  // namespace quill
