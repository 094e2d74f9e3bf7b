// Folder and file-existence operations on Win32: attribute queries,
// CreateDirectoryA and FindFirstFileA on ANSI paths.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "services/folders.h"
#include "services/pathtext.h"
#include "services/win32util.h"

namespace quill {

bool MakeFolder(const Text& path) { return IsUsablePath(path) && CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool FolderExists(const Text& path) {
    if (!IsUsablePath(path)) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExistsAndNotDevice(const Text& path) {
    if (!IsUsablePath(path)) return false;
    WIN32_FIND_DATAA data;
    const FindHandle search(FindFirstFileA(path.c_str(), &data));
    if (!search.valid()) return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !IsDeviceName(path);
}

void SetFileAttributeBits(const Text& path, uint8_t attributes) {
    if (!IsUsablePath(path)) return;
    SetFileAttributesA(path.c_str(), attributes);
}

bool CopyFileTo(const Text& from, const Text& to) {
    return IsUsablePath(from) && IsUsablePath(to) && CopyFileA(from.c_str(), to.c_str(), TRUE) != 0;
}

bool MoveFileOver(const Text& from, const Text& to) {
    if (!IsUsablePath(from) || !IsUsablePath(to)) return false;
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesA(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool DeleteFileAt(const Text& path) {
    if (!IsUsablePath(path)) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileA(path.c_str()) != 0;
}

bool RemoveEmptyFolder(const Text& path) { return IsUsablePath(path) && RemoveDirectoryA(path.c_str()) != 0; }

}  // namespace quill

