// A DLL that an attacker would put beside the installer under the name of a
// system DLL. Loaded into a process, it appends its own path to
// C:\quill-planted.txt, the canary the tests look for, and does nothing else.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char line[MAX_PATH + 2];
    DWORD n = GetModuleFileNameA(self, line, MAX_PATH);
    line[n++] = '\r';
    line[n++] = '\n';
    HANDLE canary = CreateFileA("C:\\quill-planted.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (canary != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(canary, line, n, &written, nullptr);
        CloseHandle(canary);
    }
    return TRUE;
}
