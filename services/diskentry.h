// What the removal walks (services/treeremoval.h) ask of the file system, one
// entry at a time and never through a link. Implemented by
// treeremoval_win32.cpp and treeremoval_posix.cpp; used only by the walks.
#pragma once
#include <cstdint>

#include "services/list.h"
#include "services/text.h"

namespace quill {

enum class EntryKind : uint8_t {
    Absent,      // nothing by that name
    File,        // an ordinary file
    Folder,      // a real folder
    FileLink,    // a link (Windows: a reparse point) that is no folder
    FolderLink,  // a link marked as a folder (a junction, a directory link)
    Other,       // a device, a pipe, a socket: never removed
    Unreadable,  // could not be looked at; the reason is left for LastErrorCode
};

struct DiskEntry {
    Text name;  // from a listing; empty for a probe
    EntryKind kind = EntryKind::Absent;
    bool readOnly = false;  // Windows: the read-only attribute; POSIX: no write bit for the owner
};

// The form of a caller's path that the calls below take, without a final
// separator. Windows: the "\\?\" form of the full path; POSIX: the native
// path (slashes, UTF-8).
Text SystemPath(const Text& path);
// The entry `name` (as a listing gave it) inside `folder` (a system path).
Text ChildPath(const Text& folder, const Text& name);
// The entry at `path` itself, a link as a link.
DiskEntry ProbeEntry(const Text& path);
// The entries directly inside `folder`, without "." and "..". False (reason
// in LastErrorCode) when it cannot be read.
bool ListEntries(const Text& folder, List<DiskEntry>& entries);
// Lets the folder's entries and the folder itself be removed: clears its
// read-only mark. Its outcome shows in the removals that follow.
void MakeRemovable(const Text& folder);
// Removes the entry without following it: a file or a link to a file is
// deleted (an ordinary file's read-only mark is cleared first), a folder is
// removed only when empty, a folder link as a link. False (reason in
// LastErrorCode) when it stays.
bool RemoveEntry(const Text& path, const DiskEntry& entry);
// After RemoveEntry failed on a folder: true when it failed because the
// folder still holds something.
bool IsNotEmptyError(uint32_t code);

}  // namespace quill
