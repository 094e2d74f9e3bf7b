// quillrecord: a stand-in program for the end-to-end tests. Started in any
// way (as an installed program, or as the handler of a document type), it
// appends one line to C:\quill-launches.txt: its own file name, a tab, and
// its command line. It shows no window.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string line = std::string(self) + "\t" + GetCommandLineA() + "\r\n";
    HANDLE log = CreateFileA("C:\\quill-launches.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
    return 0;
}
