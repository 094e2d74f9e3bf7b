// Folder and file-existence operations on Windows-style paths. Portable: on
// POSIX the file layer maps backslashes to slashes, so the same composed
// paths work in native tools and tests.
#pragma once
#include <cstdint>

#include "services/list.h"
#include "services/text.h"

namespace quill {

// Who may change a folder the run creates. Inherited: whatever its parent
// passes on (the system's default). AdminsOnly: an access list of its own,
// passed on to everything below it and taking nothing from above:
// administrators and the system have full control, users may read and run,
// and nobody else may create or change anything in it. On POSIX the folder
// gets at most mode 0755 (only its owner writes).
enum class NewFolderAccess : uint8_t { Inherited, AdminsOnly };

// True when `path` names an existing folder.
bool FolderExists(const Text& path);
// Creates one folder whose parent exists; true when it was created. A folder
// that exists already is never changed.
bool MakeFolder(const Text& path, NewFolderAccess access = NewFolderAccess::Inherited);
// Creates the folder and every missing parent (parents split at backslashes).
// True when the folder exists afterwards; a failed parent makes the final
// creation fail too.
bool CreateFolderPath(const Text& path);
// The same, adding every folder it created to `created`, outermost first.
// `access` applies to the outermost folder it creates; the ones below it
// inherit from that one.
bool CreateFolderPath(const Text& path, List<Text>& created,
                      NewFolderAccess access = NewFolderAccess::Inherited);
// True when a file (not a folder) exists at `path` and the path names no
// device (IsDeviceName).
bool FileExistsAndNotDevice(const Text& path);
// Gives the file the Windows attribute bits (read-only 0x01, hidden 0x02,
// system 0x04, archive 0x20). On POSIX only read-only has an effect (the
// write permission bits are cleared). The outcome is not reported.
void SetFileAttributeBits(const Text& path, uint8_t attributes);

// What rollback and removal need. Each reports whether it succeeded and
// leaves the system's reason for LastErrorText (services/syserror.h).
// Copies a file to a new name; fails when `to` exists. Attributes go along
// on Windows.
bool CopyFileTo(const Text& from, const Text& to);
// Moves a file over another, replacing it even when it is read-only.
bool MoveFileOver(const Text& from, const Text& to);
// Deletes a file, even a read-only one.
bool DeleteFileAt(const Text& path);
// Removes a folder only when it is empty.
bool RemoveEmptyFolder(const Text& path);

}  // namespace quill
