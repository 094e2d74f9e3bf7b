// Program entry of the installer and uninstaller: restricts where DLLs may
// come from, starts the services the forms and the engine need, creates the
// wizard and the folder chooser and runs the message loop until the wizard
// closes or a quit request arrives.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <vector>

#include "services/binaryfile.h"
#include "services/text.h"
#include "services/thread.h"
#include "setup/choosedir.h"
#include "setup/forms.h"
#include "setup/mainunit.h"

namespace {

// The search for DLLs that the system loads on demand (shell extensions,
// helpers of the common dialogs) may look only in the system folder, never
// in the folder the installer was started from, where a planted DLL could
// be waiting.
void RestrictDllSearch() {
    constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll"); kernel != nullptr) {
        using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
        if (FARPROC proc = GetProcAddress(kernel, "SetDefaultDllDirectories"); proc != nullptr)
            reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(proc))(kSearchSystem32);
    }
    SetDllDirectoryA("");  // and not the current folder either
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    quill::StartFileLayer();
    quill::WorkerThread::StartMainThreadCalls();
    if (!quill::forms::StartForms(instance)) return 1;
    // The folder tree talks to the shell's namespace objects.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // The application's title, "Quillset", is the wizard's caption until
    // FormShow names the program. Forms and engine live until the process
    // ends and are never destroyed: ending does not wait for anything.
    std::vector<quill::Text> args;
    for (int i = 0; i < __argc; ++i) args.emplace_back(__argv[i] != nullptr ? __argv[i] : "");
    auto* mainform = new quill::Tmainform(args);
    if (!mainform->Create()) return 1;
    auto* dir = new quill::Tdir;
    if (dir->Create(mainform->Handle())) mainform->SetChooser(dir);

    if (!mainform->Ending()) {
        mainform->FormShow();
        ShowWindow(mainform->Handle(), SW_SHOW);
        SetForegroundWindow(mainform->Handle());
        UpdateWindow(mainform->Handle());
        mainform->KeepFocusUsable();
    }

    // Unicode messages: the password box takes any character typed.
    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND window = mainform->Handle();
        if (window != nullptr && IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
