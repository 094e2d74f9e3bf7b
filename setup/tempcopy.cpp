#include "setup/tempcopy.h"

#include <windows.h>

#include "services/pathtext.h"
#include "services/removalguard.h"

namespace quill {

namespace {

// The full, long form of a path, as the system resolves it; the path itself
// when that fails.
Text ResolvedPath(const Text& path) {
    char full[MAX_PATH * 2] = {};
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return path;
    char longer[MAX_PATH * 2] = {};
    n = GetLongPathNameA(full, longer, sizeof longer);
    return (n == 0 || n >= sizeof longer) ? Text(full) : Text(longer);
}

Text TemporaryFolder() {
    char buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    return (n == 0 || n >= sizeof buffer) ? Text() : ResolvedPath(buffer);
}

// The copy's path, quoted: it holds no quote and does not end in a backslash.
Text Quoted(const Text& path) { return Concat({"\"", path, "\""}); }

Text Hex(uintptr_t value) {
    Text out;
    do {
        out.insert(out.begin(), "0123456789abcdef"[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

// Reads hex digits from `pos` up to `end`; false when there are none or
// anything else stands there.
bool ParseHex(const Text& text, size_t pos, size_t end, uintptr_t& value) {
    value = 0;
    if (pos >= end || end > text.size() || end - pos > 2 * sizeof(uintptr_t)) return false;
    for (; pos < end; ++pos) {
        const char c = text[pos];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value << 4 | static_cast<uintptr_t>(digit);
    }
    return true;
}

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void Close() {
        if (valid()) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

// Waits for `process` while serving this thread's messages (a program that
// leaves its messages unread can hold up broadcasts to every window). True
// when four bytes arrived on `pipe` first; they are in `code`.
bool AwaitReport(HANDLE pipe, HANDLE process, DWORD& code) {
    for (;;) {
        DWORD available = 0;
        if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available >= sizeof code) {
            DWORD got = 0;
            return ReadFile(pipe, &code, sizeof code, &got, nullptr) && got == sizeof code;
        }
        const DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (woke == WAIT_OBJECT_0) {
            // Ended: whatever it wrote before it ended is still in the pipe.
            DWORD got = 0;
            return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available >= sizeof code &&
                   ReadFile(pipe, &code, sizeof code, &got, nullptr) && got == sizeof code;
        }
        if (woke == WAIT_FAILED) return false;
    }
}

}  // namespace

bool HandOverToTemporaryCopy(const Text& ownPath, const Text& programFolder, InstallLog& log, ExitCode& code) {
    if (ownPath.empty() || programFolder.empty()) return false;
    if (!IsSameOrBelow(ResolvedPath(ownPath), ResolvedPath(programFolder))) return false;
    const Text temp = TemporaryFolder();
    // A copy inside the folder being removed would hand over again and again.
    if (temp.empty() || IsSameOrBelow(temp, ResolvedPath(programFolder))) return false;

    const Text stem = Concat({AddTrailingBackslash(temp), "quillui-", Hex(GetCurrentProcessId()), "-",
                              Hex(GetTickCount())});
    const Text copy = stem + ".exe";
    if (!CopyFileA(ownPath.c_str(), copy.c_str(), TRUE)) return false;

    // Deleted when the last handle closes: ours goes when this process
    // ends, the copy's own inherited one when it ends.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    Handle remover(CreateFileA(copy.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING,
                               FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!remover.valid()) {
        DeleteFileA(copy.c_str());
        return false;
    }
    MoveFileExA(copy.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);  // needs rights a user may lack

    // The pipe the copy reports on, and this process for it to wait on.
    Handle readEnd, writeEnd, self;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0) ||
        !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), self.out(), SYNCHRONIZE, TRUE,
                         0))
        return false;
    // Out of the folder being removed with this program's file; it comes
    // back if the copy cannot start. Where it cannot be moved (the temporary
    // folder on another drive), the copy is started without a report and
    // this program ends at once, as it must for its file to be deleted.
    const Text moved = stem + "-was.exe";
    const bool away = MoveFileExA(ownPath.c_str(), moved.c_str(), 0) != 0;
    Text command = Concat({Quoted(copy), " ", ArgumentsText(GetCommandLineA())});
    if (away)
        // Quoted after the '=': an unquoted main program name runs up to the
        // first blank followed by a slash.
        command += Concat({" /HANDOVER=\"", Hex(reinterpret_cast<uintptr_t>(writeEnd.get())), ",",
                           Hex(reinterpret_cast<uintptr_t>(self.get())), ",", moved, "|", ownPath, "\""});
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    log.Line({"handing over to ", copy});
    log.Close();
    // The copy starts in the temporary folder, so that no process keeps the
    // program folder as its current folder.
    if (!CreateProcessA(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, temp.c_str(), &startup,
                        &process)) {
        if (away) MoveFileExA(moved.c_str(), ownPath.c_str(), 0);
        return false;  // our handle closes and deletes the copy
    }
    CloseHandle(process.hThread);
    Handle copyProcess(process.hProcess);
    if (!away) {
        code = ExitCode::Success;
        return true;
    }
    writeEnd.Close();  // the copy holds the only writing end now
    DWORD reported = 0;
    code = ExitCode::Failed;
    if (!AwaitReport(readEnd.get(), copyProcess.get(), reported)) {
        // The copy ended without a word: nothing of its clean-up will come,
        // so this program's file goes back where it was.
        MoveFileExA(moved.c_str(), ownPath.c_str(), 0);
        return true;
    }
    for (ExitCode known : kAllExitCodes)
        if (static_cast<DWORD>(known) == reported) code = known;
    return true;
}

void FinishHandOver(const CommandLine& commandLine, ExitCode code) {
    const Text& value = commandLine.handOver;
    if (!commandLine.uninstall || value.empty()) return;
    const size_t comma1 = value.find(',');
    const size_t comma2 = comma1 == Text::npos ? Text::npos : value.find(',', comma1 + 1);
    const size_t bar = comma2 == Text::npos ? Text::npos : value.find('|', comma2 + 1);
    uintptr_t pipe = 0, original = 0;
    if (bar == Text::npos || !ParseHex(value, 0, comma1, pipe) || !ParseHex(value, comma1 + 1, comma2, original))
        return;
    const Text moved = value.substr(comma2 + 1, bar - comma2 - 1);
    const Text home = value.substr(bar + 1);
    // Only a file this hand-over could have moved is ever touched: one in
    // the temporary folder with the name the original gives it, going back
    // to an uninstaller's name.
    const size_t slash = moved.rfind('\\');
    const Text name = slash == Text::npos ? Text() : moved.substr(slash + 1);
    if (!SamePath(moved.substr(0, slash + 1), TemporaryFolder()) || name.rfind("quillui-", 0) != 0 ||
        name.size() < 16 || name.compare(name.size() - 8, 8, "-was.exe") != 0 ||
        !SamePath(AddTrailingBackslash(ParentFolder(home)) + "quillui.exe", home))
        return;
    const DWORD report = static_cast<DWORD>(code);
    DWORD written = 0;
    Handle pipeEnd(reinterpret_cast<HANDLE>(pipe));
    WriteFile(pipeEnd.get(), &report, sizeof report, &written, nullptr);
    pipeEnd.Close();
    Handle originalProcess(reinterpret_cast<HANDLE>(original));
    WaitForSingleObject(originalProcess.get(), 30000);
    // Its file is free once the process is gone; the system may take a
    // moment to let go of it.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // After a removal that did not complete, the uninstaller goes back
        // for the next try; it is deleted only when its folder is gone.
        const bool done = code == ExitCode::Success ? DeleteFileA(moved.c_str()) != 0
                          : MoveFileExA(moved.c_str(), home.c_str(), 0) != 0 ||
                                (GetFileAttributesA(ParentFolder(home).c_str()) == INVALID_FILE_ATTRIBUTES &&
                                 DeleteFileA(moved.c_str()) != 0);
        if (done) return;
        if (GetFileAttributesA(moved.c_str()) == INVALID_FILE_ATTRIBUTES) return;
        Sleep(100);
    }
}

}  // namespace quill
