// Windows services: special folders, registry reading, writing and deletion,
// shell shortcuts, launching files and error boxes. Windows only.
#pragma once
#include <cstdint>

#include "services/text.h"

namespace quill {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

// The system's own registry keys that the installer reads (its own keys are
// in engine/installrecord.h).
namespace regkey {
inline constexpr char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
inline constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
}  // namespace regkey
// Values of kCurrentVersion that name the Program Files folders.
namespace regvalue {
inline constexpr char kProgramFilesDir[] = "ProgramFilesDir";
inline constexpr char kProgramW6432Dir[] = "ProgramW6432Dir";
// The user's Shell Folders values (the installation's own record reuses the
// names).
inline constexpr char kDesktop[] = "Desktop";
inline constexpr char kAppData[] = "AppData";
}  // namespace regvalue

// Reads a text value (REG_SZ or REG_EXPAND_SZ, up to its first NUL, not
// expanded). The key is opened for reading only. A missing key or value, or a
// value of another type, gives `fallback`; an empty value gives "".
Text ReadRegistryText(RegistryRoot root, const Text& keyPath, const Text& valueName, const Text& fallback);
Text ReadClassesRootValue(const Text& keyPath, const Text& valueName, const Text& fallback);
Text ReadLocalMachineValue(const Text& keyPath, const Text& valueName, const Text& fallback);

// Creates the key (and any missing key above it) and writes a REG_SZ value;
// an empty text is written as an empty value. False when the key cannot be
// created or the value cannot be written.
bool WriteRegistryText(RegistryRoot root, const Text& keyPath, const Text& valueName, const Text& data);
// The same for a REG_DWORD value.
bool WriteRegistryDword(RegistryRoot root, const Text& keyPath, const Text& valueName, uint32_t data);

// The same for a REG_DWORD value.
bool WriteRegistryDword(RegistryRoot root, const Text& keyPath, const Text& valueName, uint32_t data);
// After a failed write, the system's reason is left for LastErrorText.

bool RegistryKeyExists(RegistryRoot root, const Text& keyPath);

// A value as it is stored, of any type, to be put back later.
struct RegistryValueCopy {
    bool present = false;
    uint32_t type = 0;
    Text data;  // raw bytes
};
RegistryValueCopy SaveRegistryValue(RegistryRoot root, const Text& keyPath, const Text& valueName);
// Writes the saved value back, or deletes the value when it was not there.
void RestoreRegistryValue(RegistryRoot root, const Text& keyPath, const Text& valueName,
                          const RegistryValueCopy& copy);

// Deletes the key with all its subkeys and values, depth first. Silent. An
// empty key path, or one whose last name is empty (ends in a backslash),
// deletes nothing: it would name a root or a whole shared key.
void DeleteRegistryTree(RegistryRoot root, const Text& keyPath);

// Special folders. The registry values are asked first; where they are
// missing the shell's own folder lookup is used, then the documented
// defaults.
Text GetWindowsPath();           // no final backslash, except for a drive root
Text GetProgramFilesPath();      // "c:\Program Files" at worst
Text GetDesktopPath();           // may be empty
Text GetCommonDesktopPath();     // every user's desktop; may be empty
Text GetAppDataPath();           // may be empty
Text GetCommonStartMenuPath();   // may end in a backslash
// The current user's own places for per-user installations.
Text GetLocalAppDataPath();      // may be empty
Text GetUserProgramFilesPath();  // the local application data folder + "\Programs"; may be empty
Text GetUserProgramsMenuPath();  // the user's Start menu "Programs" folder; may be empty

enum class ShortcutResult {
    Done,          // Save was called; a link in a missing folder is simply not written
    ObjectFailed,  // the shell link object or one of its interfaces could not be had
};

// Writes a .lnk file through the shell link object. COM is initialised for
// the calling thread around the call.
ShortcutResult CreateShortcut(const Text& target, const Text& arguments, const Text& description,
                              const Text& workingFolder, const Text& linkFile);

// The full path of the running program's own file; empty if unknown.
Text OwnExecutablePath();

// Opens the file with its default action (ShellExecute, SW_SHOW); outcome ignored.
void LaunchFile(const Text& path);

// Modal error box: the text, an error icon, the title "Error", one OK button.
void ShowErrorBox(const Text& text);

}  // namespace quill
