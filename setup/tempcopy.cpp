#include "setup/tempcopy.h"

#include <windows.h>

#include "services/pathtext.h"
#include "services/removalguard.h"
#include "setup/commandline.h"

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

Text Hex(DWORD value) {
    Text out;
    do {
        out.insert(out.begin(), "0123456789abcdef"[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

}  // namespace

bool HandOverToTemporaryCopy(const Text& ownPath, const Text& programFolder, InstallLog& log) {
    if (ownPath.empty() || programFolder.empty()) return false;
    if (!IsSameOrBelow(ResolvedPath(ownPath), ResolvedPath(programFolder))) return false;
    const Text temp = TemporaryFolder();
    // A copy inside the folder being removed would hand over again and again.
    if (temp.empty() || IsSameOrBelow(temp, ResolvedPath(programFolder))) return false;

    const Text copy = AddTrailingBackslash(temp) + "quillui-" + Hex(GetCurrentProcessId()) + "-" +
                      Hex(GetTickCount()) + ".exe";
    if (!CopyFileA(ownPath.c_str(), copy.c_str(), TRUE)) return false;

    // Deleted when the last handle closes: ours goes now, the copy's own
    // inherited one when it ends.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    Handle remover(CreateFileA(copy.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING,
                               FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!remover.valid()) {
        DeleteFileA(copy.c_str());
        return false;
    }
    MoveFileExA(copy.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);  // needs rights a user may lack

    Text command = Concat({Quoted(copy), " ", ArgumentsText(GetCommandLineA())});
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    log.Line({"handing over to ", copy});
    log.Close();
    // The copy starts in the temporary folder, so that no process keeps the
    // program folder as its current folder.
    if (!CreateProcessA(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, temp.c_str(), &startup,
                        &process))
        return false;  // our handle closes and deletes the copy
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace quill
