// Guards for the uninstaller's deletions. The folders it removes come from
// the registry and were typed by a user at install time; a recorded "C:\"
// must never turn into deleting a drive. These checks are plain text work on
// Windows paths, so they are tested natively.
#pragma once
#include <vector>

#include "services/text.h"

namespace quill {

// A Windows path made comparable: slashes as backslashes, repeated
// backslashes folded (a leading "\\" of a network path kept), "." and ".."
// components resolved, no final backslash, ASCII letters upper-cased.
// Returns false when ".." climbs above the start of the path.
bool NormalizeWindowsPath(const Text& path, Text& normalized);

// True when deleting `folder` would remove something that must stay: an
// empty or relative path, a drive root ("C:", "C:\"), a network share root
// ("\\server\share"), or any of `keep` itself or a folder above one of them.
bool IsProtectedFolder(const Text& folder, const std::vector<Text>& keep);

// True when `relative` names a sub-folder below a base: at least one real
// component, none of them "..", no drive colon. Only backslashes, "." or ".."
// name nothing (and appending them would delete the base itself).
bool NamesSubfolder(const Text& relative);

}  // namespace quill
