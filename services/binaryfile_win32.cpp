// Win32 backend of the file access layer: CreateFileA handles, unbuffered
// ReadFile/WriteFile, and 64-bit sizes and positions through GetFileSizeEx and
// SetFilePointerEx where the system has them. Without them the 32-bit calls
// are used, whose values are read as signed 32-bit numbers, so that route
// handles files below 2 GiB only.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "services/binaryfile.h"
#include "services/pathtext.h"
#include "services/systemlibrary.h"

namespace quill {
namespace {

using GetFileSizeExFn = BOOL(WINAPI*)(HANDLE, PLARGE_INTEGER);
using SetFilePointerExFn = BOOL(WINAPI*)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);

// The two entry points, each possibly absent. They are normally set once by
// StartFileLayer before any thread exists; a layer used without that call
// resolves them on first use. Resolving twice yields the same values, so
// concurrent first uses are harmless; the atomics keep them well defined.
std::atomic<GetFileSizeExFn> g_getFileSizeEx{nullptr};
std::atomic<SetFilePointerExFn> g_setFilePointerEx{nullptr};
std::atomic<bool> g_resolved{false};

void SetEntryPoints(GetFileSizeExFn sizeEx, SetFilePointerExFn pointerEx) {
    g_getFileSizeEx.store(sizeEx, std::memory_order_relaxed);
    g_setFilePointerEx.store(pointerEx, std::memory_order_relaxed);
    g_resolved.store(true, std::memory_order_release);
}

void ResolveEntryPoints() {
    // Kernel32 is in every process from its start to its end.
    const HMODULE kernel = GetModuleHandleA(kKernel32Dll);
    SetEntryPoints(SystemFunction<GetFileSizeExFn>(kernel, "GetFileSizeEx"),
                   SystemFunction<SetFilePointerExFn>(kernel, "SetFilePointerEx"));
}

GetFileSizeExFn FileSizeEx() {
    if (!g_resolved.load(std::memory_order_acquire)) ResolveEntryPoints();
    return g_getFileSizeEx.load(std::memory_order_relaxed);
}

SetFilePointerExFn FilePointerEx() {
    if (!g_resolved.load(std::memory_order_acquire)) ResolveEntryPoints();
    return g_setFilePointerEx.load(std::memory_order_relaxed);
}

HANDLE Handle(const BinaryFile& f) { return static_cast<HANDLE>(f.handle); }

bool IsOpen(const BinaryFile& f) {
    return f.state != FileState::Closed && f.handle != nullptr &&
           Handle(f) != INVALID_HANDLE_VALUE;
}

// Rebinds the handle to `path`, closing whatever it still had open.
void Bind(BinaryFile& f, const Text& path) {
    CloseBinaryFile(f);
    f.path = path;
}

// Opens `path` for reading, or creates it for writing (an existing file is
// truncated). A folder is refused, and so is a read-only file for writing:
// Windows refuses both, but some compatible systems let a fully privileged
// user recreate a read-only file, which would wipe it. The attributes are
// read before the open rather than asked of the handle after it, which costs
// a round trip per file on some systems.
bool Open(BinaryFile& f, const Text& path, FileState state) {
    Bind(f, path);
    if (!IsUsablePath(path)) return false;
    const bool write = state == FileState::OpenReadWrite;
    const DWORD refused = write ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_DIRECTORY;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) != 0) return false;
    const HANDLE h = CreateFileA(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    f.handle = h;
    f.state = state;
    return true;
}

// True when the open file's own name, as the system gives it, is not the
// name `path` ends in: the path led through a link that the file's
// attributes do not show (as on systems that map links of their own).
// Systems without GetFinalPathNameByHandleA cannot tell: false.
bool LeadsElsewhere(HANDLE h, const Text& path) {
    using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
    const auto finalPath = SystemFunction<FinalPathFn>(GetModuleHandleA(kKernel32Dll), "GetFinalPathNameByHandleA");
    if (finalPath == nullptr) return false;
    Text real(MAX_PATH, '\0');
    DWORD n = finalPath(h, real.data(), static_cast<DWORD>(real.size()), 0);
    if (n >= real.size()) {
        real.resize(n);
        n = finalPath(h, real.data(), n, 0);
    }
    if (n == 0 || n >= real.size()) return false;
    const size_t slash = path.find_last_of("\\/");
    const size_t start = slash == Text::npos ? 0 : slash + 1;
    const size_t length = path.size() - start;
    // The name must be all of the final path's last part.
    if (length == 0 || length >= n || real[n - length - 1] != '\\') return true;
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, real.data() + n - length, static_cast<int>(length),
                          path.data() + start, static_cast<int>(length)) != CSTR_EQUAL;
}

FilePlace PlaceOf(HANDLE h, const Text& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return FilePlace::NotAFile;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FilePlace::Link;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FilePlace::NotAFile;
    if (info.nNumberOfLinks > 1) return FilePlace::HardLinked;
    return LeadsElsewhere(h, path) ? FilePlace::Link : FilePlace::PlainFile;
}

}  // namespace

FilePlace ExamineFilePlace(const Text& path) {
    if (!IsUsablePath(path)) return FilePlace::Free;
    if (IsDeviceName(path)) return FilePlace::NotAFile;
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The object itself, a link or a folder included, not what it leads to.
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        const FilePlace place = PlaceOf(h, path);
        CloseHandle(h);
        return place;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return FilePlace::Free;
    // Nothing there, or a link that leads nowhere and that the system does
    // not open: only a new file under the name tells them apart.
    h = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return FilePlace::Free;
    }
    return GetLastError() == ERROR_FILE_EXISTS ? FilePlace::Link : FilePlace::Free;
}

bool OpenForAppend(BinaryFile& f, const Text& path, FilePlace& found) {
    Bind(f, path);
    found = FilePlace::Free;
    if (!IsUsablePath(path)) return false;
    if (IsDeviceName(path)) {
        found = FilePlace::NotAFile;
        return false;
    }
    // Appending access only: every write goes to the end. A link is opened
    // as itself, and a missing file is created only where nothing is, so
    // that a link leading nowhere is not followed either.
    constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
    HANDLE h = CreateFileA(path.c_str(), kAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
        h = CreateFileA(path.c_str(), kAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        found = error == ERROR_FILE_EXISTS ? FilePlace::Link : ExamineFilePlace(path);
        SetLastError(error);
        return false;
    }
    found = PlaceOf(h, path);
    if (found != FilePlace::PlainFile) {
        CloseHandle(h);
        return false;
    }
    f.handle = h;
    f.state = FileState::OpenReadWrite;
    return true;
}

BinaryFile::~BinaryFile() { CloseBinaryFile(*this); }

void StartFileLayer() { ResolveEntryPoints(); }

void SetWideFileCallsForTesting(bool available) {
    if (available)
        ResolveEntryPoints();
    else
        SetEntryPoints(nullptr, nullptr);
}

bool OpenForRead(BinaryFile& f, const Text& path) { return Open(f, path, FileState::OpenRead); }

bool CreateForWrite(BinaryFile& f, const Text& path) { return Open(f, path, FileState::OpenReadWrite); }

int32_t ReadBlock(BinaryFile& f, void* buffer, int32_t& count) {
    const int32_t wanted = count;
    count = 0;
    if (!IsOpen(f) || buffer == nullptr || wanted <= 0) return 0;
    DWORD got = 0;
    if (!ReadFile(Handle(f), buffer, static_cast<DWORD>(wanted), &got, nullptr)) return 0;
    if (got > static_cast<DWORD>(wanted)) return 0;  // never from a sane system
    count = static_cast<int32_t>(got);
    return count;
}

bool WriteBlock(BinaryFile& f, const void* buffer, int32_t count) {
    if (!IsOpen(f) || buffer == nullptr || count < 0) return false;
    DWORD written = 0;
    return WriteFile(Handle(f), buffer, static_cast<DWORD>(count), &written, nullptr) &&
           written == static_cast<DWORD>(count);
}

void CloseBinaryFile(BinaryFile& f) {
    if (f.handle != nullptr && Handle(f) != INVALID_HANDLE_VALUE) CloseHandle(Handle(f));
    f.handle = nullptr;
    f.state = FileState::Closed;
}

int64_t GetFileSize64(BinaryFile& f) {
    if (!IsOpen(f)) return 0;
    if (const GetFileSizeExFn sizeEx = FileSizeEx()) {
        LARGE_INTEGER size;
        return sizeEx(Handle(f), &size) ? static_cast<int64_t>(size.QuadPart) : 0;
    }
    // 32-bit route: the low part only, read as a signed number.
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(Handle(f), nullptr);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return static_cast<int64_t>(static_cast<int32_t>(low));
}

int64_t GetFilePosition64(BinaryFile& f) {
    if (!IsOpen(f)) return -1;
    if (const SetFilePointerExFn pointerEx = FilePointerEx()) {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        LARGE_INTEGER at;
        return pointerEx(Handle(f), zero, &at, FILE_CURRENT) ? static_cast<int64_t>(at.QuadPart)
                                                              : -1;
    }
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(Handle(f), 0, nullptr, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return static_cast<int64_t>(static_cast<int32_t>(low));
}

bool Seek64(BinaryFile& f, int64_t position) {
    if (!IsOpen(f) || position < 0) return false;
    if (const SetFilePointerExFn pointerEx = FilePointerEx()) {
        LARGE_INTEGER to;
        to.QuadPart = position;
        return pointerEx(Handle(f), to, nullptr, FILE_BEGIN) != FALSE;
    }
    // 32-bit route: a signed 32-bit offset from the start. A position that
    // does not fit is refused rather than cut to its low bits, which would
    // land somewhere else in the file.
    if (position > INT32_MAX) return false;
    SetLastError(NO_ERROR);
    const DWORD low =
        SetFilePointer(Handle(f), static_cast<LONG>(position), nullptr, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

}  // namespace quill
