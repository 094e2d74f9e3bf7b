// Windows services: registry reading, writing and tree deletion, the special
// folders, shell shortcuts, launching files and the error box. Every text is
// an ANSI text, so only the "A" entry points are used.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <optional>
#include <string>

#include "services/list.h"
#include "services/pathtext.h"
#include "services/system.h"
#include "services/win32util.h"

namespace quill {
namespace {

// An open registry key, closed when it goes out of scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool Open(HKEY root, const Text& path, REGSAM access) {
        Close();
        if (!IsClean(path)) return false;
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
        key_ = key;
        return true;
    }
    void Close() {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }
    HKEY get() const { return key_; }

    // A name with a NUL inside would reach the system cut short and name
    // another key or value.
    static bool IsClean(const Text& name) { return std::memchr(name.data(), '\0', name.size()) == nullptr; }

private:
    HKEY key_ = nullptr;
};

HKEY RootKey(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
        case RegistryRoot::LocalMachine: break;
    }
    return HKEY_LOCAL_MACHINE;
}

// The text of a value: nothing when the key or value is missing, cannot be
// read or holds no text; the empty text when its data is empty, whatever its
// type; otherwise the text up to its first NUL, environment references left
// as they are.
std::optional<Text> QueryText(RegistryRoot root, const Text& keyPath, const Text& valueName) {
    RegistryKey key;
    if (!key.Open(RootKey(root), keyPath, KEY_QUERY_VALUE) || !RegistryKey::IsClean(valueName)) return std::nullopt;
    Text data;
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG status = RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between asking its size and reading it; then ask again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (status != ERROR_SUCCESS) return std::nullopt;
        if (size == 0) return Text();
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        data.assign(static_cast<size_t>(size) + 1, '\0');  // room for a NUL the data may lack
        status = RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_MORE_DATA) {
            status = ERROR_SUCCESS;  // `size` now holds the larger size
            continue;
        }
        // A failed read, or a value changed meanwhile, is judged at the top of the loop.
        if (status != ERROR_SUCCESS || size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
        const void* end = std::memchr(data.data(), '\0', size);
        return Text(data.data(), end != nullptr ? static_cast<const char*>(end) - data.data() : size);
    }
    return std::nullopt;
}

// The two walks of a tree deletion. Upward: the direct subkeys are listed
// from index 0 upward, and a key that cannot be opened is left alone.
// Downward (the key deletion, for subkeys still present because a deletion
// of the upward walk failed part-way): from the last index down, and the key
// is deleted whether or not it could be listed.
enum class Walk : bool { Upward, Downward };

// Depth first: list the direct subkeys and close the key, delete the tree
// below each of them, then the key with its values (the upward walk hands
// the key to the downward one, which deletes what is left below it first).
void DeleteTree(HKEY root, const Text& keyPath, Walk walk) {
    const bool upward = walk == Walk::Upward;
    List<Text> names;
    {
        RegistryKey key;
        DWORD count = 0;
        if (!key.Open(root, keyPath, upward ? KEY_ENUMERATE_SUB_KEYS : KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE)) {
            if (upward) return;  // missing or refused: nothing goes
        } else if (upward || RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            char name[256];  // a key name has at most 255 characters
            for (DWORD step = 0; upward || step < count; ++step) {
                DWORD length = sizeof name;
                const LONG status = RegEnumKeyExA(key.get(), upward ? step : count - 1 - step, name, &length,
                                                  nullptr, nullptr, nullptr, nullptr);
                if (status == ERROR_SUCCESS) names.push_back(Text(name, length));
                else if (upward && status != ERROR_MORE_DATA) break;  // ERROR_NO_MORE_ITEMS, or the listing failed
            }
        }
    }
    for (const Text& name : names) DeleteTree(root, InFolder(keyPath, name), walk);
    if (upward) DeleteTree(root, keyPath, Walk::Downward);
    else RegDeleteKeyA(root, keyPath.c_str());
}

// The registry value (by default among the shell's folders), else the
// shell's folder, else `fallback`. An empty value names no folder and counts
// as missing.
Text SpecialFolder(RegistryRoot root, const char* valueName, int csidl, std::string_view fallback = {},
                   const char* keyPath = regkey::kShellFolders) {
    Text folder = QueryText(root, keyPath, valueName).value_or(Text());
    if (folder.empty()) folder = ShellFolderPath(csidl);
    return folder.empty() ? Text(fallback) : folder;
}

}  // namespace

WideText WideFromAnsi(const Text& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return WideText();
    std::unique_ptr<wchar_t[]> wide(new wchar_t[static_cast<size_t>(length)]);
    if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.get(), length) <= 0) return WideText();
    return WideText(std::move(wide), static_cast<size_t>(length) - 1);  // without the final NUL
}

Text ShellFolderPath(int csidl) {
    // S_FALSE: the folder is known but missing; its path is still given.
    char buffer[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return Text();
    buffer[MAX_PATH] = '\0';
    return Text(buffer);
}

Text ReadRegistryText(RegistryRoot root, const Text& keyPath, const Text& valueName, const Text& fallback) {
    return QueryText(root, keyPath, valueName).value_or(fallback);
}

Text ReadClassesRootValue(const Text& keyPath, const Text& valueName, const Text& fallback) {
    return ReadRegistryText(RegistryRoot::ClassesRoot, keyPath, valueName, fallback);
}

Text ReadLocalMachineValue(const Text& keyPath, const Text& valueName, const Text& fallback) {
    return ReadRegistryText(RegistryRoot::LocalMachine, keyPath, valueName, fallback);
}

namespace {

bool WriteRegistryRaw(RegistryRoot root, const Text& keyPath, const Text& valueName, DWORD type, const void* data,
                      DWORD size) {
    LONG status = ERROR_INVALID_NAME;
    if (RegistryKey::IsClean(keyPath) && RegistryKey::IsClean(valueName)) {
        HKEY handle = nullptr;
        status = RegCreateKeyExA(RootKey(root), keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                 nullptr, &handle, nullptr);
        if (status == ERROR_SUCCESS) {
            status = RegSetValueExA(handle, valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size);
            RegCloseKey(handle);
        }
    }
    if (status != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

}  // namespace

bool WriteRegistryText(RegistryRoot root, const Text& keyPath, const Text& valueName, const Text& data) {
    // The stored text carries its final NUL, as text values do.
    return WriteRegistryRaw(root, keyPath, valueName, REG_SZ, data.c_str(), static_cast<DWORD>(data.size() + 1));
}

bool WriteRegistryDword(RegistryRoot root, const Text& keyPath, const Text& valueName, uint32_t data) {
    const DWORD value = data;
    return WriteRegistryRaw(root, keyPath, valueName, REG_DWORD, &value, sizeof value);
}

bool RegistryKeyExists(RegistryRoot root, const Text& keyPath) {
    RegistryKey key;
    return key.Open(RootKey(root), keyPath, KEY_QUERY_VALUE);
}

RegistryValueCopy SaveRegistryValue(RegistryRoot root, const Text& keyPath, const Text& valueName) {
    RegistryValueCopy copy;
    RegistryKey key;
    if (!key.Open(RootKey(root), keyPath, KEY_QUERY_VALUE) || !RegistryKey::IsClean(valueName)) return copy;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return copy;
    copy.data.assign(size, '\0');
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(copy.data.data()),
                         &size) != ERROR_SUCCESS)
        return RegistryValueCopy();
    copy.data.resize(size);
    copy.present = true;
    copy.type = type;
    return copy;
}

void RestoreRegistryValue(RegistryRoot root, const Text& keyPath, const Text& valueName,
                          const RegistryValueCopy& copy) {
    if (copy.present) {
        WriteRegistryRaw(root, keyPath, valueName, copy.type, copy.data.data(), static_cast<DWORD>(copy.data.size()));
        return;
    }
    RegistryKey key;
    if (key.Open(RootKey(root), keyPath, KEY_SET_VALUE) && RegistryKey::IsClean(valueName))
        RegDeleteValueA(key.get(), valueName.c_str());
}

void DeleteRegistryTree(RegistryRoot root, const Text& keyPath) {
    // An empty path names the root itself, and a path ending in a backslash
    // names the key above its empty last name; deleting either would take
    // far more than any caller asked for.
    if (keyPath.empty() || keyPath.back() == '\\' || !RegistryKey::IsClean(keyPath)) return;
    DeleteTree(RootKey(root), keyPath, Walk::Upward);
}

Text GetWindowsPath() {
    char buffer[512] = {};
    const UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return Text();
    return Text(buffer);
}

Text GetProgramFilesPath() {
    return SpecialFolder(RegistryRoot::LocalMachine, regvalue::kProgramFilesDir, CSIDL_PROGRAM_FILES, "c:\\Program Files",
                         regkey::kCurrentVersion);
}

Text GetDesktopPath() { return SpecialFolder(RegistryRoot::CurrentUser, regvalue::kDesktop, CSIDL_DESKTOPDIRECTORY); }

Text GetCommonDesktopPath() {
    return SpecialFolder(RegistryRoot::LocalMachine, "Common Desktop", CSIDL_COMMON_DESKTOPDIRECTORY);
}

Text GetAppDataPath() { return SpecialFolder(RegistryRoot::CurrentUser, regvalue::kAppData, CSIDL_APPDATA); }

Text GetCommonStartMenuPath() {
    return SpecialFolder(RegistryRoot::LocalMachine, "Common Start Menu", CSIDL_COMMON_STARTMENU,
                         AddTrailingBackslash(GetWindowsPath()) + "Start Menu\\");
}

Text GetLocalAppDataPath() { return SpecialFolder(RegistryRoot::CurrentUser, "Local AppData", CSIDL_LOCAL_APPDATA); }

Text GetUserProgramFilesPath() {
    const Text local = GetLocalAppDataPath();
    return local.empty() ? Text() : InFolder(local, "Programs");
}

Text GetUserProgramsMenuPath() { return SpecialFolder(RegistryRoot::CurrentUser, "Programs", CSIDL_PROGRAMS); }

ShortcutResult CreateShortcut(const Text& target, const Text& arguments, const Text& description,
                              const Text& workingFolder, const Text& linkFile) {
    // S_FALSE (already initialised) is as good as S_OK here.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        ComRef<IUnknown> object;
        ComRef<IShellLinkA> link;
        ComRef<IPersistFile> file;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                    IID_IUnknown, object.OutVoid())) ||
            FAILED(object->QueryInterface(IID_IShellLinkA, link.OutVoid())) ||
            FAILED(object->QueryInterface(IID_IPersistFile, file.OutVoid())))
            return ShortcutResult::ObjectFailed;  // COM stays initialised for this thread
        link->SetPath(target.c_str());
        link->SetArguments(arguments.c_str());
        link->SetDescription(description.c_str());
        link->SetWorkingDirectory(workingFolder.c_str());
        // A link in a missing folder is simply not written.
        file->Save(WideFromAnsi(linkFile).c_str(), TRUE);
    }
    CoUninitialize();
    return ShortcutResult::Done;
}

Text OwnExecutablePath() {
    Text path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return Text();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void LaunchFile(const Text& path) { ShellExecuteA(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOW); }

void ShowErrorBox(const Text& text) {
    MessageBoxA(GetActiveWindow(), text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

}  // namespace quill
