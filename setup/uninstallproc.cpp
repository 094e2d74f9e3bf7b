#include "setup/uninstallproc.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "engine/installplaces.h"
#include "services/pathtext.h"
#include "services/removalguard.h"
#include "services/system.h"
#include "services/win32util.h"

namespace quill {

namespace {

constexpr char kVendorFolder[] = "Nordwick";

// Deletes a folder tree through the shell: silently, without confirmation,
// not to the recycle bin; the shell may show its own error message, except
// in a silent run.
int ShellDelete(HWND owner, const Text& path, bool silent, InstallLog& log) {
    Text source = path;
    source.push_back('\0');  // the list ends with two zero characters
    SHFILEOPSTRUCTA op = {};
    op.hwnd = owner;
    op.wFunc = FO_DELETE;
    op.pFrom = source.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | (silent ? FOF_NOERRORUI : 0);
    const int result = SHFileOperationA(&op);
    if (result == 0) log.Removed(path);
    else log.Failure(Concat({"Could not remove ", path, ": the shell reported error ", DecimalText(result), "."}));
    return result;
}

// Removes `folder` and then the folders above it while they are empty and
// lie below `limit` (or are `limit` itself, when `limitToo`); never a folder
// that holds anything.
void RemoveEmptyFolders(Text folder, const Text& limit, bool limitToo, InstallLog& log) {
    while ((LiesInside(folder, limit) || (limitToo && SamePath(folder, limit))) && RemoveDirectoryA(folder.c_str())) {
        log.Removed(folder);
        folder = ParentFolder(folder);
    }
}

// A registry key name of its own: not empty and no path inside it.
bool IsKeyName(const Text& name) { return !name.empty() && name.find('\\') == Text::npos; }

}  // namespace

bool ReadUninstallRecord(const Text& mainExeName, InstallScope scope, UninstallRecord& r) {
    r.mainExeName = mainExeName;
    r.scope = scope;
    const RegistryRoot root = RegistryRootFor(scope);
    const int slash = LastPos("\\", mainExeName);
    const Text keys[] = {regkey::kAppPaths + mainExeName, regkey::kAppPaths + CharsFrom(mainExeName, slash + 1)};
    for (int i = 0; i < (slash > 0 ? 2 : 1); ++i) {
        const Text& key = keys[i];
        auto read = [root, &key](const char* name) { return ReadRegistryText(root, key, name, Text()); };
        r.displayName = LeftChars(read("Displayname"), 255);
        r.baseFolder = read("Path");
        if (r.baseFolder.empty() || r.displayName.empty()) continue;
        if (i == 1 && !SamePath(read(""), AddTrailingBackslash(r.baseFolder) + mainExeName)) continue;
        r.startMenuFolder = LeftChars(read("Startpath"), 255);
        r.appDataFolder = LeftChars(read("AppData"), 255);
        r.createdFolder = read("CreatedFolder");
        r.appKey = key;
        return true;
    }
    r.displayName.clear();
    r.baseFolder.clear();
    return false;
}

std::vector<Text> FoldersToKeep() {
    std::vector<Text> keep = {GetWindowsPath(),      GetProgramFilesPath(),     GetDesktopPath(),
                              GetAppDataPath(),      GetCommonStartMenuPath(),  GetLocalAppDataPath(),
                              GetUserProgramFilesPath(), GetUserProgramsMenuPath()};
    for (const char* value : {"ProgramFilesDir", "ProgramFilesDir (x86)", "ProgramW6432Dir", "CommonFilesDir"})
        keep.push_back(ReadRegistryText(RegistryRoot::LocalMachine, regkey::kCurrentVersion, value, ""));
    const int csidls[] = {
        CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
        CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY,
        CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_APPDATA,
        CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
        CSIDL_STARTUP, CSIDL_COMMON_STARTUP, CSIDL_ADMINTOOLS, CSIDL_COMMON_ADMINTOOLS, CSIDL_FONTS,
        CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES,
    };
    for (int csidl : csidls) keep.push_back(ShellFolderPath(csidl));
    // The folder that holds every user's profile.
    const Text profile = RemoveTrailingBackslash(ShellFolderPath(CSIDL_PROFILE));
    const int slash = LastPos("\\", profile);
    if (slash > 3) keep.push_back(LeftChars(profile, slash - 1));
    return keep;
}

bool RunUninstallProcedure(const UninstallRecord& r, void* ownerWindow, const UninstallOptions& options) {
    HWND owner = static_cast<HWND>(ownerWindow);
    InstallLog none;
    InstallLog& log = options.log != nullptr ? *options.log : none;
    const bool silent = options.silent;
    const InstallPlaces places = LookUpInstallPlaces(r.scope);
    const RegistryRoot root = RegistryRootFor(r.scope);
    RemovalFolders machine;
    machine.keep = FoldersToKeep();
    // A per-user installation's group lies in the user's own Start menu.
    machine.programs = places.programsMenu;
    machine.appData = GetAppDataPath();
    machine.desktops = {GetDesktopPath(), ShellFolderPath(CSIDL_DESKTOPDIRECTORY),
                        ShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY)};
    const Text appKey = r.appKey.empty() ? regkey::kAppPaths + r.mainExeName : r.appKey;
    const Text desktop = ReadRegistryText(root, appKey, "desktop", "");

    // Every recorded folder is checked before the first deletion.
    RemovalPlan plan;
    Text refusal;
    if (!PlanRemoval(r.baseFolder, r.startMenuFolder, r.appDataFolder, desktop, machine, plan, refusal)) {
        log.Failure(refusal);
        if (!silent) ShowErrorBox(refusal);
        return false;
    }

    // 1. The program folder; nothing else unless it is gone. Then the folders
    // above it that the installation created, while they are empty.
    if (ShellDelete(owner, plan.program, silent, log) != 0) return false;
    if (!r.createdFolder.empty() && !IsProtectedFolder(r.createdFolder, machine.keep))
        RemoveEmptyFolders(ParentFolder(plan.program), r.createdFolder, true, log);
    // A per-user installation leaves nothing behind: the vendor folder
    // above the program folder goes too when nothing else is in it.
    if (r.scope == InstallScope::User) {
        const Text parent = ParentFolder(plan.program);
        if (!parent.empty() && !IsProtectedFolder(parent, machine.keep) && RemoveDirectoryA(parent.c_str()))
            log.Removed(parent);
    }

    // 2. The Start menu group, then the vendor folders above it when empty.
    if (!plan.group.empty()) {
        ShellDelete(owner, plan.group, silent, log);
        RemoveEmptyFolders(ParentFolder(plan.group), machine.programs, false, log);
        RemoveDirectoryA((AddTrailingBackslash(machine.programs) + kVendorFolder).c_str());
    }

    // 3. The application-data folder.
    if (!plan.appData.empty()) ShellDelete(owner, plan.appData, silent, log);

    // 4. The desktop shortcut, by the path recorded at installation.
    if (!plan.desktopLink.empty() && DeleteFileA(plan.desktopLink.c_str())) log.Removed(plan.desktopLink);

    // 5. The file association the program recorded, with its type's key.
    // (A per-user program's classes live below HKEY_CURRENT_USER\Software\Classes.)
    const Text extension = ReadRegistryText(root, appKey, "fileassociations", "");
    if (IsKeyName(extension)) {
        const RegistryRoot classes = ClassesRootFor(r.scope);
        const Text type = ReadRegistryText(classes, ClassesKeyFor(r.scope, extension), "", "");
        if (IsKeyName(type)) DeleteRegistryTree(classes, ClassesKeyFor(r.scope, type));
        DeleteRegistryTree(classes, ClassesKeyFor(r.scope, extension));
    }

    // 6. The program's registry keys.
    DeleteRegistryTree(root, regkey::kUninstall + r.displayName);
    DeleteRegistryTree(root, appKey);
    DeleteRegistryTree(RegistryRoot::CurrentUser, regkey::kRun + r.mainExeName);
    const char* rootName = RegistryRootName(r.scope);
    log.Line({"removed: ", rootName, "\\", regkey::kUninstall, r.displayName});
    log.Line({"removed: ", rootName, "\\", appKey});

    Sleep(100);
    return true;
}

}  // namespace quill
