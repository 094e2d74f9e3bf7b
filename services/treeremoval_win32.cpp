// The removal walks' file-system calls on Win32. Attributes come from
// GetFileAttributesA and FindFirstFileA, which describe a reparse point
// itself, never its target; every path goes to the system in its "\\?\"
// form, which the system takes as it stands.
#include <windows.h>

#include "services/diskentry.h"
#include "services/pathtext.h"
#include "services/win32util.h"

namespace quill {

namespace {

DiskEntry FromAttributes(DWORD attributes) {
    DiskEntry entry;
    entry.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        entry.kind = folder ? EntryKind::FolderLink : EntryKind::FileLink;
    else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        entry.kind = EntryKind::Other;
    else
        entry.kind = folder ? EntryKind::Folder : EntryKind::File;
    return entry;
}

bool StartsWith(const Text& text, const char* prefix) { return text.compare(0, lstrlenA(prefix), prefix) == 0; }

}  // namespace

Text SystemPath(const Text& path) {
    if (!IsUsablePath(path)) return Text();
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return Text();
    Text system(full, n);
    // A name the parser took for a device ("\\.\NUL") or a path already in
    // its final form stays as it is; the probe sees what it is.
    if (StartsWith(system, "\\\\.\\") || StartsWith(system, "\\\\?\\")) return system;
    if (system.size() > 3 && system.back() == '\\') system.pop_back();
    if (StartsWith(system, "\\\\")) return Concat({"\\\\?\\UNC\\", system.substr(2)});
    return Concat({"\\\\?\\", system});
}

Text ChildPath(const Text& folder, const Text& name) { return Concat({folder, "\\", name}); }

DiskEntry ProbeEntry(const Text& path) {
    if (path.empty() || StartsWith(path, "\\\\.\\")) {
        SetLastError(ERROR_INVALID_NAME);
        return DiskEntry{Text(), path.empty() ? EntryKind::Unreadable : EntryKind::Other, false};
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return FromAttributes(attributes);
    const DWORD code = GetLastError();
    DiskEntry entry;
    const bool absent = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    entry.kind = absent ? EntryKind::Absent : EntryKind::Unreadable;
    SetLastError(code);
    return entry;
}

bool ListEntries(const Text& folder, List<DiskEntry>& entries) {
    WIN32_FIND_DATAA data;
    const FindHandle search(FindFirstFileA(Concat({folder, "\\*"}).c_str(), &data));
    if (search.get() == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const char* name = data.cFileName;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        DiskEntry entry = FromAttributes(data.dwFileAttributes);
        entry.name = name;
        entries.push_back(std::move(entry));
    } while (FindNextFileA(search.get(), &data));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

void MakeRemovable(const Text& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        SetFileAttributesA(folder.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool RemoveEntry(const Text& path, const DiskEntry& entry) {
    const char* name = path.c_str();
    switch (entry.kind) {
        case EntryKind::Folder: return RemoveDirectoryA(name) != 0;
        // RemoveDirectory takes a folder link away itself; where it will not
        // (a file system that shows a link as a folder only in its attributes),
        // DeleteFile does, and it never removes a folder's contents.
        case EntryKind::FolderLink: return RemoveDirectoryA(name) != 0 || DeleteFileA(name) != 0;
        case EntryKind::File:
            if (entry.readOnly) SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
            return DeleteFileA(name) != 0;
        case EntryKind::FileLink: return DeleteFileA(name) != 0;
        default: SetLastError(ERROR_INVALID_FUNCTION); return false;
    }
}

bool IsNotEmptyError(uint32_t code) { return code == ERROR_DIR_NOT_EMPTY; }

}  // namespace quill
