// Program entry of the installer and uninstaller: restricts where DLLs may
// come from, starts the services the forms and the engine need, creates the
// wizard and the folder chooser and runs the message loop until the wizard
// closes or a quit request arrives.
#include <windows.h>
#include <objbase.h>

#include "services/binaryfile.h"
#include "services/installlog.h"
#include "services/pathtext.h"
#include "services/syserror.h"
#include "services/system.h"
#include "services/systemlibrary.h"
#include "services/thread.h"
#include "setup/choosedir.h"
#include "setup/commandline.h"
#include "setup/exitcode.h"
#include "setup/forms.h"
#include "setup/mainunit.h"
#include "setup/tempcopy.h"

namespace {

// The search for DLLs that the system loads on demand (shell extensions,
// helpers of the common dialogs) may look only in the system folder, never
// in the folder the installer was started from, where a planted DLL could
// be waiting.
void RestrictDllSearch() {
    constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (auto set = quill::SystemFunction<SetDefaultDllDirectoriesFn>(GetModuleHandleA(quill::kKernel32Dll),
                                                                     "SetDefaultDllDirectories"))
        set(kSearchSystem32);
    SetDllDirectoryA("");  // and not the current folder either
}

bool IsReturnOrEscape(const MSG& msg) {
    const bool key = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR;
    return key && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE);
}

// Runs the wizard (or the uninstaller's pages) until it closes; with /S the
// same form installs or uninstalls without being shown.
quill::ExitCode RunWizard(HINSTANCE instance, const quill::CommandLine& commandLine, quill::InstallLog& log) {
    if (!quill::forms::StartForms(instance)) return quill::ExitCode::Failed;
    // The folder tree talks to the shell's namespace objects.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // The application's title, "Quillset", is the wizard's caption until
    // FormShow names the program. Forms and engine live until the process
    // ends and are never destroyed: ending does not wait for anything.
    auto* mainform = new quill::Tmainform(commandLine, log);
    if (!mainform->Create()) return quill::ExitCode::Failed;
    if (commandLine.silent) {
        // The window stays hidden; the run ends the program by itself.
        if (!mainform->Ending()) mainform->RunSilent();
    } else {
        auto* dir = new quill::Tdir;
        if (dir->Create(mainform->Handle())) mainform->SetChooser(dir);
    }

    if (!mainform->Ending() && !commandLine.silent) {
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
        // Enter and Esc press no button of the wizard, whatever has the
        // focus: the dialog manager would press the focused button on Enter.
        if (window != nullptr && IsReturnOrEscape(msg) && (msg.hwnd == window || IsChild(window, msg.hwnd)))
            continue;
        if (window != nullptr && IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return mainform->Outcome();
}

}  // namespace

// Visible outside the stub's optimised whole: the entry (entry.cpp), built
// apart from that, calls it.
__attribute__((externally_visible)) int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using quill::ExitCode;
    RestrictDllSearch();
    quill::StartFileLayer();
    quill::WorkerThread::StartMainThreadCalls();

    // Like the forms, the command line lives until the process ends.
    const quill::CommandLine& commandLine = *new quill::CommandLine(quill::ParseCommandLine(GetCommandLineA()));
    if (commandLine.Bad() || commandLine.help) {
        if (!commandLine.silent || commandLine.help) {
            const quill::Text usage = quill::UsageText();
            if (commandLine.Bad())
                quill::ShowErrorBox(quill::Concat({"Unknown switch ", commandLine.badSwitch, ".\n\n", usage}));
            else
                MessageBoxA(nullptr, usage.c_str(), quill::forms::kAppTitle, MB_OK | MB_ICONINFORMATION);
        }
        return static_cast<int>(commandLine.Bad() ? ExitCode::BadCommandLine : ExitCode::Success);
    }
    // A log that cannot be had stops the run before it changes anything: the
    // deployer asked for a record of it. What is at the log's path already
    // is added to, never replaced, and never followed elsewhere.
    quill::InstallLog log;
    quill::FilePlace found = quill::FilePlace::Free;
    if (!commandLine.logPath.empty() && !log.Open(commandLine.logPath, &found)) {
        if (!commandLine.silent)
            quill::ShowErrorBox(quill::IsWritablePlace(found)
                                    ? quill::CouldNot("create the log file", commandLine.logPath)
                                    : quill::Concat({"The log file ", commandLine.logPath, " was not used: ",
                                                     quill::FilePlaceRefusal(found), ". Nothing was changed."}));
        return static_cast<int>(ExitCode::BadCommandLine);
    }

    const ExitCode code = RunWizard(instance, commandLine, log);
    log.Outcome(static_cast<int>(code), quill::ExitCodeText(code));
    log.Close();
    // A temporary copy of a per-user uninstaller reports to the original.
    quill::FinishHandOver(commandLine, code);
    return static_cast<int>(code);
}
