// The uninstall procedure: removes what an installation put on the machine,
// in a fixed order, on the main thread. PlanUninstall decides everything that
// will be removed from the record and the machine's folders, and checks each
// recorded folder first; it is portable and tested natively. Reading the
// record and carrying the plan out are Windows only (uninstall_win32.cpp).
#pragma once
#include <cstdint>

#include "engine/installrecord.h"
#include "services/installlog.h"
#include "services/list.h"
#include "services/removalguard.h"
#include "services/text.h"

namespace quill {

// Everything an uninstall removes, in the order it is removed. An empty text
// means that part is skipped.
struct UninstallPlan {
    RemovalPlan removal;  // program folder, group, application-data folder, desktop link
    // Removed while empty, from the program folder's parent up to and
    // including `createdFolder`: the folders above the program folder that
    // the installation made.
    Text createdFolder;
    // A per-user installation's vendor folder above the program folder,
    // removed when empty.
    Text vendorFolder;
    // The group's parents are removed while empty, below this folder (the
    // scope's Programs folder); then its vendor folder `groupVendor` when empty.
    Text groupLimit;
    Text groupVendor;
    // The registry keys deleted whole, below the scope's root; `runKey`
    // below HKEY_CURRENT_USER.
    Text uninstallKey;
    Text appKey;
    Text runKey;
};

// Checks every recorded folder and composes the plan. False, with one
// message naming the value in `refusal`, when nothing may be removed at all.
// A Start menu group is refused when it is the vendor folder that every
// product's group lies in, or any of `machine.otherGroups` or a folder above
// one: removing it would take other programs' groups with it.
bool PlanUninstall(const UninstallRecord& record, const RemovalFolders& machine, UninstallPlan& plan, Text& refusal);

// Reads what an installation of the scope (below HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER) recorded under its App Paths key: the key named by the
// main program's whole relative name (earlier installations), else the one
// named by its file name, which counts only when its default value is this
// very program (another program of that file name may own it). False when
// neither holds a program folder and a name.
bool ReadUninstallRecord(const Text& mainExeName, InstallScope scope, UninstallRecord& record);

struct UninstallOptions {
    bool silent = false;        // no message boxes
    InstallLog* log = nullptr;  // what was removed, and every failure
    // Set, when given, to a sentence for the finish page when something was
    // left in the program folder.
    Text* left = nullptr;
};

// Folders the uninstaller never deletes (nor any folder above them): the
// Windows and system folders, both Program Files folders, the user's local
// programs folder, the user-profile folders, desktops, Start menus and
// application-data roots of this machine.
List<Text> FoldersToKeep();

enum class UninstallOutcome : uint8_t {
    Complete,    // everything recorded is gone, the record too
    Refused,     // a recorded value was refused, or the program folder is missing: nothing was removed
    Incomplete,  // something could not be removed: the record stays, so the uninstall can run again
};

// Runs the whole procedure. Every recorded folder is checked first; a
// refused one is named in one message and nothing is removed. The removals
// walk the folders themselves and never follow a link out of them
// (services/treeremoval.h). The program folder goes whole when the
// installation made it, or made before manifests were recorded; a folder
// that was there before loses only what the manifest lists, and what is left
// in it is logged and told through `options.left`. The manifest is read from
// the scope's record folder (ManifestFile), never from the place the record
// names; one that cannot be used refuses the whole uninstall, with one
// message naming it. The group, the application-data folder and the
// desktop shortcut go first and the program folder last, only when they all
// went: whatever stays, the program folder and the record stay with it, so
// the next run finds the installation again. Each failure is logged; unless
// silent, a message box tells the first of them. The registry keys and the
// file association go only after a complete removal. `owner` is unused: the
// boxes belong to the active window.
UninstallOutcome RunUninstallProcedure(const UninstallRecord& record, void* owner,
                                       const UninstallOptions& options = {});

}  // namespace quill
