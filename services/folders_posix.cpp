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

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

bool StatPath(const Text& path, struct stat& st) {
    return IsUsablePath(path) && ::stat(NativePath(path).c_str(), &st) == 0;
}

bool MakeFolder(const Text& path) {
    return IsUsablePath(path) && ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

}  // namespace

bool FolderExists(const Text& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool CreateFolderPath(const Text& path) {
    // Each folder's parent is the text before its last backslash. Walk up
    // while the parent is not yet a folder, then create from the top down;
    // only the outcome for `path` itself is reported. This is the recursive
    // "make sure the parent exists, then the folder" done in a loop, so a
    // path with very many backslashes cannot exhaust the stack.
    std::vector<Text> chain{path};
    for (;;) {
        const int k = LastPos("\\", chain.back());
        if (k <= 0) break;
        Text parent = LeftChars(chain.back(), k - 1);
        if (FolderExists(parent)) break;
        chain.push_back(std::move(parent));
    }
    bool exists = false;
    for (std::size_t i = chain.size(); i-- > 0;) exists = FolderExists(chain[i]) || MakeFolder(chain[i]);
    return exists;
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
