// Folder and file-existence operations on Windows-style paths. Portable: on
// POSIX the file layer maps backslashes to slashes, so the same composed
// paths work in native tools and tests.
#pragma once
#include <cstdint>

#include "services/text.h"

namespace quill {

// True when `path` names an existing folder.
bool FolderExists(const Text& path);
// Creates one folder whose parent exists; true when it was created.
bool MakeFolder(const Text& path);
// Creates the folder and every missing parent (parents split at backslashes).
// True when the folder exists afterwards; a failed parent makes the final
// creation fail too.
bool CreateFolderPath(const Text& path);
// True when a file (not a folder) exists at `path` and the path names no
// device (IsDeviceName).
bool FileExistsAndNotDevice(const Text& path);
// Gives the file the Windows attribute bits (read-only 0x01, hidden 0x02,
// system 0x04, archive 0x20). On POSIX only read-only has an effect (the
// write permission bits are cleared). The outcome is not reported.
void SetFileAttributeBits(const Text& path, uint8_t attributes);

}  // namespace quill
