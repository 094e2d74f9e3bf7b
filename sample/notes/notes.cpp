// Sample Notes: the small program the Quillset sample package installs.
// One window with a multi-line edit box; its text is kept in notes.txt in the
// user's application-data folder (Nordwick\Sample Notes) between runs.
#include <windows.h>
#include <shlobj.h>

#include <string>

namespace {

HWND g_edit = nullptr;

std::string NotesPath() {
    char base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base))) return {};
    std::string dir = std::string(base) + "\\Nordwick";
    CreateDirectoryA(dir.c_str(), nullptr);
    dir += "\\Sample Notes";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir + "\\notes.txt";
}

void LoadNotes() {
    HANDLE f = CreateFileA(NotesPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string text(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(f, text.data(), static_cast<DWORD>(text.size() - 1), &got, nullptr);
    CloseHandle(f);
    text.resize(got);
    SetWindowTextA(g_edit, text.c_str());
}

void SaveNotes() {
    int n = GetWindowTextLengthA(g_edit);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(g_edit, text.data(), n + 1);
    HANDLE f = CreateFileA(NotesPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(n), &put, nullptr);
    CloseHandle(f);
}

LRESULT CALLBACK WindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            g_edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                     WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                                     0, 0, 0, 0, w, nullptr, nullptr, nullptr);
            SendMessageA(g_edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
            LoadNotes();
            return 0;
        case WM_SIZE:
            MoveWindow(g_edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return 0;
        case WM_CLOSE:
            SaveNotes();
            DestroyWindow(w);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "SampleNotes";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("SampleNotes", "Sample Notes", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 480, 360,
                           nullptr, nullptr, instance, nullptr);
    ShowWindow(w, show);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}
