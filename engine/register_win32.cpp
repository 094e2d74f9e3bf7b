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
    const InstallerConfig& c = owner_.Config();
    // The pauses let the wizard's last progress steps be seen.
    Sleep(100);
    SetProgress(90);

    // The uninstaller: the executable part of the package, bytes 0 up to the
    // archive.
    const int64_t end = static_cast<int64_t>(c.archiveOffset);
    const Text windows = GetWindowsPath();
    if (CreateForWrite(uninstallerFile, AddTrailingBackslash(windows) + kUninstallerName))
        CopyExecutablePart(archiveFile, uninstallerFile, end, blockBuffer.get(), static_cast<int32_t>(kBlockBufferSize));
    CloseBinaryFile(uninstallerFile);
    CloseBinaryFile(archiveFile);
    SetProgress(95);

    const Text& D = destination;
    const Text DB = AddTrailingBackslash(D);
    const Text DN = RemoveTrailingBackslash(D);
    const Text W = windows;
    const Text N = TrimSpacesAndReturns(c.displayName);
    const Text desktop = GetDesktopPath();
    const Text desktopLink = AddTrailingBackslash(desktop) + CleanFileName(c.displayName) + ".lnk";

    const Text appKey = regkey::kAppPaths + c.mainExeName;
    const Text uninstallKey = regkey::kUninstall + c.displayName;
    struct Value {
        const Text& key;
        const char* name;
        Text data;
    };
    const Value values[] = {
        {appKey, "", DB + c.mainExeName},
        {appKey, "Path", D},
        {appKey, "Displayname", c.displayName},
        {appKey, "Startpath", c.startMenuFolder},
        {appKey, "Desktop", desktopLink},
        {appKey, "AppData", c.appDataFolder},
        {uninstallKey, "DisplayName", c.displayName},
        {uninstallKey, "UninstallString", AddTrailingBackslash(W) + kUninstallerName + " -ui " + c.mainExeName},
    };
    for (const Value& v : values) {
        if (!WriteRegistryText(RegistryRoot::LocalMachine, v.key, v.name, v.data)) {
            status = status::kRegistryFailed;
            return false;
        }
    }

    programGroupFolder =
        AddTrailingBackslash(RemoveTrailingBackslash(GetCommonStartMenuPath()) + "\\Programs" + c.startMenuFolder);
    const Text& G = programGroupFolder;
    bool linksOk = true;
    auto link = [&](const Text& target, const Text& args, const Text& description, const Text& work,
                    const Text& file) {
        if (linksOk && CreateShortcut(target, args, description, work, file) == ShortcutResult::ObjectFailed)
            linksOk = false;
    };
    if (CreateFolderPath(G)) {
        link(DB + c.mainExeName, "", N, DN, G + CleanFileName(c.displayName) + ".lnk");
        for (size_t k = 0; k < c.shortcutTargets.size() && !c.shortcutTargets[k].empty(); ++k) {
            link(DB + c.shortcutTargets[k], "", TrimSpacesAndReturns(c.shortcutCaptions[k]), DN,
                 G + CleanFileName(c.shortcutCaptions[k]) + ".lnk");
        }
        link(AddTrailingBackslash(W) + kUninstallerName, "-ui " + c.mainExeName, "Uninstall " + N, W,
             G + CleanFileName("Uninstall " + N) + ".lnk");
    }
    // Without a desktop folder the link path would be a bare name, relative to
    // whatever folder the installer was started from: no desktop link then.
    if (!desktop.empty()) link(DB + c.mainExeName, "", N, DN, desktopLink);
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
