// Reading an installation's record and carrying its uninstall plan out on
// Windows.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "engine/installplaces.h"
#include "engine/uninstall.h"
#include "services/pathtext.h"
#include "services/system.h"
#include "services/win32util.h"

namespace quill {

namespace {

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

void RemoveIfEmpty(const Text& folder, InstallLog& log) {
    if (!folder.empty() && RemoveDirectoryA(folder.c_str())) log.Removed(folder);
}

// A registry key name of its own: not empty and no path inside it.
bool IsKeyName(const Text& name) { return !name.empty() && name.find('\\') == Text::npos; }

}  // namespace

bool ReadUninstallRecord(const Text& mainExeName, InstallScope scope, UninstallRecord& r) {
    r.mainExeName = mainExeName;
    r.scope = scope;
    const RegistryRoot root = RegistryRootFor(scope);
    const int slash = LastPos("\\", mainExeName);
    const Text keys[] = {regkey::kAppPaths + mainExeName, AppPathsKey(mainExeName)};
    for (int i = 0; i < (slash > 0 ? 2 : 1); ++i) {
        const Text& key = keys[i];
        auto read = [root, &key](const char* name) { return ReadRegistryText(root, key, name, Text()); };
        r.displayName = LeftChars(read(appvalue::kDisplayName), 255);
        r.baseFolder = read(appvalue::kPath);
        if (r.baseFolder.empty() || r.displayName.empty()) continue;
        if (i == 1 && !SamePath(read(appvalue::kMainProgram), AddTrailingBackslash(r.baseFolder) + mainExeName))
            continue;
        r.startMenuFolder = LeftChars(read(appvalue::kStartPath), 255);
        r.appDataFolder = LeftChars(read(appvalue::kAppData), 255);
        r.desktopLink = read(appvalue::kDesktop);
        r.createdFolder = read(appvalue::kCreatedFolder);
        r.fileAssociation = read(appvalue::kFileAssociations);
        r.appKey = key;
        return true;
    }
    r.displayName.clear();
    r.baseFolder.clear();
    return false;
}

std::vector<Text> FoldersToKeep() {
    std::vector<Text> keep;
    for (Text (*folder)() : {GetWindowsPath, GetProgramFilesPath, GetDesktopPath, GetAppDataPath,
                             GetCommonStartMenuPath, GetLocalAppDataPath, GetUserProgramFilesPath,
                             GetUserProgramsMenuPath})
        keep.push_back(folder());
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
    machine.desktops = {GetDesktopPath(), GetCommonDesktopPath(), ShellFolderPath(CSIDL_DESKTOPDIRECTORY),
                        ShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY)};

    // Every recorded folder is checked before the first deletion.
    UninstallPlan plan;
    Text refusal;
    if (!PlanUninstall(r, machine, plan, refusal)) {
        log.Failure(refusal);
        if (!silent) ShowErrorBox(refusal);
        return false;
    }
    const RemovalPlan& remove = plan.removal;

    // 1. The program folder; nothing else unless it is gone. Then the folders
    // above it that the installation created, while they are empty.
    if (ShellDelete(owner, remove.program, silent, log) != 0) return false;
    if (!plan.createdFolder.empty()) RemoveEmptyFolders(ParentFolder(remove.program), plan.createdFolder, true, log);
    RemoveIfEmpty(plan.vendorFolder, log);

    // 2. The Start menu group, then the vendor folders above it when empty.
    if (!remove.group.empty()) {
        ShellDelete(owner, remove.group, silent, log);
        RemoveEmptyFolders(ParentFolder(remove.group), plan.groupLimit, false, log);
        RemoveDirectoryA(plan.groupVendor.c_str());
    }

    // 3. The application-data folder.
    if (!remove.appData.empty()) ShellDelete(owner, remove.appData, silent, log);

    // 4. The desktop shortcut, by the path recorded at installation.
    if (!remove.desktopLink.empty() && DeleteFileA(remove.desktopLink.c_str())) log.Removed(remove.desktopLink);

    // 5. The file association the program recorded, with its type's key.
    // (A per-user program's classes live below HKEY_CURRENT_USER\Software\Classes.)
    if (IsKeyName(r.fileAssociation)) {
        const RegistryRoot classes = ClassesRootFor(r.scope);
        const Text type = ReadRegistryText(classes, ClassesKeyFor(r.scope, r.fileAssociation), "", "");
        if (IsKeyName(type)) DeleteRegistryTree(classes, ClassesKeyFor(r.scope, type));
        DeleteRegistryTree(classes, ClassesKeyFor(r.scope, r.fileAssociation));
    }

    // 6. The program's registry keys.
    DeleteRegistryTree(root, plan.uninstallKey);
    DeleteRegistryTree(root, plan.appKey);
    DeleteRegistryTree(RegistryRoot::CurrentUser, plan.runKey);
    const char* rootName = RegistryRootName(r.scope);
    log.Line({"removed: ", rootName, "\\", plan.uninstallKey});
    log.Line({"removed: ", rootName, "\\", plan.appKey});

    Sleep(100);
    return true;
}

}  // namespace quill
