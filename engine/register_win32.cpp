// Registration of the installed program on Windows: the uninstaller copy in
// the Windows folder, the App Paths and Uninstall registry values, and the
// Start menu and desktop shortcuts.
#include <windows.h>

#include "engine/installengine.h"
#include "services/folders.h"
#include "services/pathtext.h"
#include "services/system.h"

namespace quill {

namespace {

constexpr char kUninstallerName[] = "quillui.exe";

}  // namespace

bool tinstallengine::RegisterInstallation() {
    const InstallerConfig& config = owner_.Config();
    // The pauses let the wizard's last progress steps be seen.
    Sleep(100);
    SetProgress(90);

    // The uninstaller: the executable part of the package, bytes 0 up to the
    // archive.
    const int64_t end = static_cast<int64_t>(config.archiveOffset);
    const Text windows = GetWindowsPath();
    const Text uninstaller = AddTrailingBackslash(windows) + kUninstallerName;
    if (CreateForWrite(uninstallerFile, uninstaller))
        CopyExecutablePart(archiveFile, uninstallerFile, end, blockBuffer.get(), static_cast<int32_t>(kBlockBufferSize));
    CloseBinaryFile(uninstallerFile);
    CloseBinaryFile(archiveFile);
    SetProgress(95);

    // The installation folder with and without its final backslash, and
    // the display name as shortcut descriptions show it.
    const Text folder = AddTrailingBackslash(destination);
    const Text workFolder = RemoveTrailingBackslash(destination);
    const Text name = TrimSpacesAndReturns(config.displayName);
    const Text desktop = GetDesktopPath();
    const Text desktopLink = AddTrailingBackslash(desktop) + CleanFileName(config.displayName) + ".lnk";

    const Text appKey = regkey::kAppPaths + config.mainExeName;
    const Text uninstallKey = regkey::kUninstall + config.displayName;
    struct Value {
        const Text& key;
        const char* name;
        Text data;
    };
    const Value values[] = {
        {appKey, "", folder + config.mainExeName},
        {appKey, "Path", destination},
        {appKey, "Displayname", config.displayName},
        {appKey, "Startpath", config.startMenuFolder},
        {appKey, "Desktop", desktopLink},
        {appKey, "AppData", config.appDataFolder},
        {uninstallKey, "DisplayName", config.displayName},
        {uninstallKey, "UninstallString", uninstaller + " -ui " + config.mainExeName},
    };
    for (const Value& v : values) {
        if (!WriteRegistryText(RegistryRoot::LocalMachine, v.key, v.name, v.data)) {
            status = status::kRegistryFailed;
            return false;
        }
    }

    programGroupFolder =
        AddTrailingBackslash(RemoveTrailingBackslash(GetCommonStartMenuPath()) + "\\Programs" + config.startMenuFolder);
    const Text& group = programGroupFolder;
    bool linksOk = true;
    auto link = [&](const Text& target, const Text& args, const Text& description, const Text& work,
                    const Text& file) {
        if (linksOk && CreateShortcut(target, args, description, work, file) == ShortcutResult::ObjectFailed)
            linksOk = false;
    };
    if (CreateFolderPath(group)) {
        link(folder + config.mainExeName, "", name, workFolder, group + CleanFileName(config.displayName) + ".lnk");
        for (size_t k = 0; k < config.shortcutTargets.size() && !config.shortcutTargets[k].empty(); ++k) {
            link(folder + config.shortcutTargets[k], "", TrimSpacesAndReturns(config.shortcutCaptions[k]), workFolder,
                 group + CleanFileName(config.shortcutCaptions[k]) + ".lnk");
        }
        link(uninstaller, "-ui " + config.mainExeName, "Uninstall " + name, windows,
             group + CleanFileName("Uninstall " + name) + ".lnk");
    }
    // Without a desktop folder the link path would be a bare name, relative to
    // whatever folder the installer was started from: no desktop link then.
    if (!desktop.empty()) link(folder + config.mainExeName, "", name, workFolder, desktopLink);
    if (!linksOk) {
        status = status::kShortcutFailed;
        return false;
    }

    Sleep(200);
    SetProgress(100);
    Sleep(40);
    return true;
}

}  // namespace quill
