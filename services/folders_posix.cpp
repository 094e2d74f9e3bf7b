// Folder and file-existence operations for POSIX hosts. Paths arrive as
// Windows-style texts; every backslash becomes a slash before the system
// sees the path, so "\tmp\a\b" names /tmp/a/b.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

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

bool MakeFolder(const Text& path, NewFolderAccess access) {
    // The process's mask may narrow either mode further.
    const mode_t mode = access == NewFolderAccess::AdminsOnly ? 0755 : 0777;
    return IsUsablePath(path) && ::mkdir(NativePath(path).c_str(), mode) == 0;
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

bool CopyFileTo(const Text& from, const Text& to) {
    if (!IsUsablePath(from) || !IsUsablePath(to)) return false;
    const int in = ::open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    const int out = ::fstat(in, &st) == 0
                        ? ::open(NativePath(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777)
                        : -1;
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        ok = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
    }
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

bool MoveFileOver(const Text& from, const Text& to) {
    return IsUsablePath(from) && IsUsablePath(to) && std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool DeleteFileAt(const Text& path) { return IsUsablePath(path) && ::unlink(NativePath(path).c_str()) == 0; }

bool RemoveEmptyFolder(const Text& path) { return IsUsablePath(path) && ::rmdir(NativePath(path).c_str()) == 0; }

}  // namespace quill

