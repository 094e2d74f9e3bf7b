#include "package/fields.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "services/pathset.h"
#include "services/pathtext.h"
#include "services/removalguard.h"
#include "services/winpath.h"

namespace quill {

namespace {

// Stand-ins for the folders the fields are appended to. What matters is
// how the field's own text resolves, so any absolute folder serves.
constexpr char kBase[] = "Q:\\QUILLSET-BASE";

// A checked field: its name in the package and how the user knows it.
struct Subject {
    const char* field;
    const char* what;
};
constexpr Subject kDefaultFolder{"defaultSubfolder", "the default folder"};
constexpr Subject kStartMenuFolder{"startMenuFolder", "the Start menu folder"};
constexpr Subject kAppDataFolder{"appDataFolder", kAppDataFolderName};
constexpr Subject kMainProgram{"mainExeName", "the main program"};
constexpr Subject kShortcutTarget{"shortcutTargets", "the shortcut target"};
constexpr Subject kEntryFolder{"subPath", "the folder"};
constexpr Subject kEntryFile{"fileName", "the file name"};

// Names the field in `check` and says what is wrong with its value:
// `what` "value" `why`.
bool Refuse(PackageCheck& check, const Subject& subject, const Text& value, const char* why, size_t entry = 0) {
    check.fault = PackageFault::Field;
    check.field = subject.field;
    check.what = subject.what;
    check.what += " \"";
    check.what += value;
    check.what += "\" ";
    check.what += why;
    check.entry = entry;
    return false;
}

constexpr char kNoFileInFolder[] = "does not name a file in the installation folder";
constexpr char kDevice[] = "names a device on Windows, not a file or folder";

// A file below the installation folder: DB + name, as the engine composes
// the program's and the shortcuts' targets.
bool FileBelowBase(const Text& name) {
    return !name.empty() && ClassifyBelow(InFolder(kBase, name), kBase) == BelowBase::Below;
}

}  // namespace

bool CheckPackageFields(const PackageInfo& info, PackageCheck& check) {
    const InstallerConfig& c = info.config;
    const Text base = kBase;

    // The proposed folder: Program Files without its backslash, then the field.
    if (ClassifyBelow(base + c.defaultSubfolder, base) != BelowBase::Below)
        return Refuse(check, kDefaultFolder, c.defaultSubfolder,
                      "does not name a folder of its own below Program Files");

    // The program group: Programs, then the field (stored with a backslash).
    const Text programs = base + "\\Programs";
    if (ClassifyBelow(programs + c.startMenuFolder, programs) == BelowBase::Outside)
        return Refuse(check, kStartMenuFolder, c.startMenuFolder,
                      "leads outside the Start menu's Programs folder");

    if (!c.appDataFolder.empty() && ClassifyBelow(base + "\\" + c.appDataFolder, base) == BelowBase::Outside)
        return Refuse(check, kAppDataFolder, c.appDataFolder,
                      "leads outside the application-data folder");

    if (!FileBelowBase(c.mainExeName))
        return Refuse(check, kMainProgram, c.mainExeName, kNoFileInFolder);

    for (const Text& target : c.shortcutTargets) {
        if (target.empty()) break;  // the used slots come first
        if (!FileBelowBase(target))
            return Refuse(check, kShortcutTarget, target, kNoFileInFolder);
    }

    // No stored name or folder may name a device: opening it would open
    // the device (and a console or a port never reads back what was written).
    struct Named {
        const Subject* subject;
        const Text* value;
    };
    const Named named[] = {
        {&kDefaultFolder, &c.defaultSubfolder},
        {&kStartMenuFolder, &c.startMenuFolder},
        {&kAppDataFolder, &c.appDataFolder},
        {&kMainProgram, &c.mainExeName},
    };
    for (const Named& n : named)
        if (HasReservedDeviceComponent(*n.value)) return Refuse(check, *n.subject, *n.value, kDevice);
    for (const Text& target : c.shortcutTargets)
        if (HasReservedDeviceComponent(target)) return Refuse(check, kShortcutTarget, target, kDevice);

    Text canonicalBase, canonicalUninstaller;
    CanonicalWindowsPath(base, canonicalBase);
    CanonicalWindowsPath(InFolder(base, kUninstallerName), canonicalUninstaller);
    // Every entry's file as Windows resolves it (letters folded), to find two
    // that land on one file.
    CanonicalPathSet files(info.entries.size());
    for (size_t i = 0; i < info.entries.size(); ++i) {
        const ArchiveEntry& e = info.entries[i];
        if (HasReservedDeviceComponent(e.subPath)) return Refuse(check, kEntryFolder, e.subPath, kDevice, i);
        if (IsReservedDeviceName(e.fileName)) return Refuse(check, kEntryFile, e.fileName, kDevice, i);
        // The folder and the file exactly as the engine composes them.
        const Text folder = AddTrailingBackslash(base + e.subPath);
        Text canonicalFolder, canonicalFile;
        if (!CanonicalWindowsPath(folder, canonicalFolder) ||
            (canonicalFolder != canonicalBase && !CanonicalIsStrictlyBelow(canonicalFolder, canonicalBase)))
            return Refuse(check, kEntryFolder, e.subPath, "leads outside the installation folder", i);
        // A plain name of its own: no separator, no drive or stream colon,
        // and nothing that Windows would resolve to another place.
        if (e.fileName.empty() || e.fileName.find_first_of("\\/:") != Text::npos ||
            !CanonicalWindowsPath(folder + e.fileName, canonicalFile) ||
            !CanonicalIsStrictlyBelow(canonicalFile, canonicalFolder) ||
            canonicalFile.find('\\', canonicalFolder.size() + 1) != Text::npos)
            return Refuse(check, kEntryFile, e.fileName, "does not name a file of its own", i);
        // A per-user installation puts its uninstaller into the program
        // folder: a file of the package by that name would be overwritten.
        if (c.scope == InstallScope::User && canonicalFile == canonicalUninstaller)
            return Refuse(check, kEntryFile, e.fileName,
                          "is the uninstaller's own name in the installation folder", i);
        if (!files.Add(std::move(canonicalFile)))
            return Refuse(check, kEntryFile, e.fileName,
                          "is stored twice in its folder (Windows names ignore letter case)", i);
    }
    return true;
}

}  // namespace quill
