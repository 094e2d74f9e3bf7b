// An uninstaller that lives in the program folder it removes cannot delete
// its own running file. It hands over to a copy of itself in the temporary
// folder instead: the copy runs the uninstall, and is deleted when it ends,
// because the original opened it for deletion on close and passed that
// handle on to it. Where the system allows it, the copy is also marked for
// deletion at the next restart. Windows only.
#pragma once
#include "services/installlog.h"
#include "services/text.h"

namespace quill {

// True when the program runs from inside `programFolder` and a copy in the
// temporary folder was started with this program's own arguments; the caller
// then ends without doing anything else. The copy writes the log from then
// on, so `log` is closed just before it starts. False when no copy is needed
// or it could not be made: the caller goes on by itself.
bool HandOverToTemporaryCopy(const Text& ownPath, const Text& programFolder, InstallLog& log);

}  // namespace quill
