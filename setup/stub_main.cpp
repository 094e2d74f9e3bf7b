// The installer stub. For now it only checks that a package is attached to
// its own executable: exit code 0 when the configuration block carries the
// install marker, 1 when it does not, 2 when its own file cannot be read.
#include <windows.h>

#include <cstdint>

#include "package/records.h"
#include "services/binaryfile.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    quill::StartFileLayer();
    char self[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;

    quill::BinaryFile package;
    if (!quill::OpenForRead(package, self)) return 2;
    const int64_t size = quill::GetFileSize64(package);
    static uint8_t block[quill::InstallerConfigLayout::kSize];
    int32_t count = static_cast<int32_t>(sizeof block);
    if (size < static_cast<int64_t>(sizeof block)) return 1;
    if (quill::ReadAt(package, block, count, size - static_cast<int64_t>(sizeof block)) !=
        static_cast<int32_t>(sizeof block))
        return 1;
    return quill::HasInstallMarker(block, sizeof block) ? 0 : 1;
}
