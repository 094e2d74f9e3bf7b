// Folder and file-existence operations on Win32: attribute queries,
// CreateDirectoryA and FindFirstFileA on ANSI paths.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "services/folders.h"
#include "services/pathtext.h"

namespace quill {
namespace {

// Closes a search handle when the search goes out of scope.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

}  // namespace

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

}  // namespace quill

