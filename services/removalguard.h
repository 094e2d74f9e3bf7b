// Guards for the uninstaller's deletions. The folders it removes come from
// the registry and were typed by a user at install time; a recorded "C:\"
// must never turn into deleting a drive, whatever its spelling. Every
// comparison is made on the canonical form of the paths (services/winpath.h),
// so these checks are tested natively.
#pragma once

#include "services/list.h"
#include "services/text.h"

namespace quill {

// How refusals name the application-data folder.
inline constexpr char kAppDataFolderName[] = "the application-data folder";

// True when deleting `folder` would remove something that must stay: a path
// that has no canonical form (empty, relative, a device, wildcards, ...), a
// drive root ("C:", "C:\"), a network share root ("\\server\share"), or any
// of `keep` itself or a folder above one of them.
bool IsProtectedFolder(const Text& folder, const List<Text>& keep);

// True when `relative` names a sub-folder below a base: at least one real
// component, none of them "..", no drive colon. Only backslashes, dots or
// blanks name nothing (and appending them would delete the base itself).
bool NamesSubfolder(const Text& relative);

// Where a recorded folder below a base leads.
enum class BelowBase {
    Below,      // strictly below the base: may be deleted
    Nothing,    // the base itself: the record names no folder of its own
    Outside,    // above or beside the base, or no canonical form
};

// Classifies the folder `base` + `relative` (composed as given) against
// `base`, both canonical.
BelowBase ClassifyBelow(const Text& composed, const Text& base);

// The machine's folders that the uninstaller's checks measure against.
struct RemovalFolders {
    List<Text> keep;                // never deleted, nor any folder above them
    Text programs;                  // the Start menu's Programs folder of the scope (all users or the user)
    Text appData;                   // the user's application-data folder
    List<Text> desktops;            // folders a desktop shortcut may lie in
    // Other programs' Start menu groups: a recorded group may be none of them
    // nor lie above one. The uninstaller takes every real folder inside the
    // recorded group for one, as an installation puts only shortcuts there.
    List<Text> otherGroups;
};

// What an uninstall removes, each path composed as the installation
// recorded it. An empty text means that part is skipped.
struct RemovalPlan {
    Text program;      // the program folder
    Text group;        // the Start menu group
    Text appData;      // the application-data folder
    Text desktopLink;  // the desktop shortcut file
};

// Checks every recorded value before anything is removed. The program folder
// must not be protected; the Start menu group and the application-data
// folder must lie strictly below their base (a value that names the base
// itself, such as "" or "\", names nothing and is skipped); the desktop
// shortcut must be a .lnk file directly in a desktop folder (otherwise it is
// left alone). False, with one message naming the value, when the removal
// must not start at all.
bool PlanRemoval(const Text& baseFolder, const Text& startMenuFolder, const Text& appDataFolder,
                 const Text& desktopLink, const RemovalFolders& machine, RemovalPlan& plan, Text& refusal);

// The message shown when the recorded program folder is refused.
Text RefusedFolderMessage(const Text& folder);

// Comparisons of two paths in their canonical forms (services/winpath.h);
// false when either has none. SamePath: the same place. LiesInside: `path`
// lies strictly below `folder`. IsSameOrBelow: either.
bool SamePath(const Text& a, const Text& b);
bool LiesInside(const Text& path, const Text& folder);
bool IsSameOrBelow(const Text& path, const Text& folder);

// The installation folder the user is about to install into: empty when it
// may be used; otherwise the one message that names it and says why not.
// Refused: a device or volume form (\\.\..., \\?\..., \??\...) and a path
// with a device name as any component (IsReservedDeviceName), with a
// message of their own; a path with no canonical form (relative, a device,
// wildcards, ...), a drive or share root, and any of `keep` (the Windows and system
// folders, both Program Files folders, profiles, desktops, Start menus,
// application-data roots) or a folder above one of them.
Text DestinationRefusal(const Text& destination, const List<Text>& keep);

}  // namespace quill
