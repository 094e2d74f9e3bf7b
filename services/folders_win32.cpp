// Folder and file-existence operations on Win32: attribute queries,
// CreateDirectoryA and FindFirstFileA on ANSI paths.
#include <windows.h>
#include <sddl.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "services/folders.h"
#include "services/pathtext.h"
#include "services/win32util.h"

namespace quill {

namespace {

// Protected (nothing comes from the parent), passed on to subfolders and
// files: full control for the system and the administrators, read and run
// (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE) for users.
constexpr char kAdminsOnly[] = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Frees the descriptor, keeping the reason of the call before it.
struct LocalMemory {
    ~LocalMemory() {
        const DWORD error = GetLastError();
        LocalFree(memory);
        SetLastError(error);
    }
    void* memory = nullptr;
};

}  // namespace

bool MakeFolder(const Text& path, NewFolderAccess access) {
    if (!IsUsablePath(path)) return false;
    if (access == NewFolderAccess::Inherited) return CreateDirectoryA(path.c_str(), nullptr) != 0;
    // Without its access list the folder is not made at all.
    LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kAdminsOnly, SDDL_REVISION_1, &descriptor.memory,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.memory, FALSE};
    return CreateDirectoryA(path.c_str(), &attributes) != 0;
}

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

