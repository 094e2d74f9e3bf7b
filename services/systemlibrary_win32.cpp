#include "services/systemlibrary.h"

#include <cstring>

namespace quill {

HMODULE LoadSystemLibrary(const char* fileName) {
    constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (HMODULE module = LoadLibraryExA(fileName, nullptr, kSearchSystem32); module != nullptr) return module;
    // Systems that predate the search flags refuse them as a bad parameter;
    // anything else is a real failure.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    char path[MAX_PATH + 1];
    const size_t length = std::strlen(fileName);
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + 1 + length >= sizeof path) return nullptr;
    path[n] = '\\';
    std::memcpy(path + n + 1, fileName, length + 1);
    // What it needs in turn is looked for in the system folder first.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace quill
