// Folder and file-existence operations for POSIX hosts. Paths arrive as
// Windows-style texts; every backslash becomes a slash before the system
// sees the path, so "\tmp\a\b" names /tmp/a/b.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "services/folders.h"
#include "services/pathtext.h"
#include "services/posixpath.h"

namespace quill {
namespace {

bool StatPath(const Text& path, struct stat& st) {
    return IsUsablePath(path) && ::stat(NativePath(path).c_str(), &st) == 0;
}

}  // namespace

bool MakeFolder(const Text& path) {
    return IsUsablePath(path) && ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool FolderExists(const Text& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool FileExistsAndNotDevice(const Text& path) {
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode) && !IsDeviceName(path);
}

void SetFileAttributeBits(const Text& path, uint8_t attributes) {
    // Only read-only has a POSIX counterpart: no write permission for anyone.
    if ((attributes & 0x01) == 0) return;
    struct stat st;
    if (!StatPath(path, st)) return;
    ::chmod(NativePath(path).c_str(), st.st_mode & ~kAnyWriteBit & 07777);
}

}  // namespace quill

