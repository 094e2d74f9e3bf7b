// Reading an installation's record and carrying its uninstall plan out on
// Windows.
#include <windows.h>
#include <shlobj.h>

#include "engine/installplaces.h"
#include "engine/ownedremoval.h"
#include "engine/uninstall.h"
#include "services/folders.h"
#include "services/pathtext.h"
#include "services/syserror.h"
#include "services/system.h"
#include "services/treeremoval.h"
#include "services/win32util.h"

namespace quill {

namespace {

// Removes a recorded folder tree by our own walk; a missing one is fine.
// True when nothing of it is left.
bool RemoveRecordedTree(const Text& path, RemovalReport& report, InstallLog& log) {
    const TreeRemoval outcome = RemoveTree(path, report);
    if (outcome == TreeRemoval::Removed) log.Removed(path);
    return outcome != TreeRemoval::Incomplete;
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
        if (i == 1 && !SamePath(read(appvalue::kMainProgram), InFolder(r.baseFolder, mainExeName)))
            continue;
        // The other values, read by one loop; the group and the
        // application data are cut to 255 characters, as they were written.
        static constexpr struct {
            const char* name;
            Text UninstallRecord::* field;
        } kValues[] = {
            {appvalue::kStartPath, &UninstallRecord::startMenuFolder},
            {appvalue::kAppData, &UninstallRecord::appDataFolder},
            {appvalue::kDesktop, &UninstallRecord::desktopLink},
            {appvalue::kCreatedFolder, &UninstallRecord::createdFolder},
            {appvalue::kFileAssociations, &UninstallRecord::fileAssociation},
            {appvalue::kManifest, &UninstallRecord::manifestFile},
            {appvalue::kProductId, &UninstallRecord::productId},
        };
        for (const auto& value : kValues) r.*value.field = read(value.name);
        for (Text* cut : {&r.startMenuFolder, &r.appDataFolder})
            if (cut->size() > 255) cut->resize(255);
        r.version = ReadRegistryText(root, regkey::kUninstall + r.displayName, uninstallvalue::kDisplayVersion, Text());
        r.appKey = key;
        return true;
    }
    r.displayName.clear();
    r.baseFolder.clear();
    return false;
}

List<Text> FoldersToKeep() {
    List<Text> keep;
    for (Text (*folder)() : {GetWindowsPath, GetProgramFilesPath, GetDesktopPath, GetAppDataPath,
                             GetCommonStartMenuPath, GetLocalAppDataPath, GetUserProgramFilesPath,
                             GetUserProgramsMenuPath})
        keep.push_back(folder());
    for (const char* value :
         {regvalue::kProgramFilesDir, "ProgramFilesDir (x86)", regvalue::kProgramW6432Dir, "CommonFilesDir"})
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

UninstallOutcome RunUninstallProcedure(const UninstallRecord& r, void* ownerWindow, const UninstallOptions& options) {
    (void)ownerWindow;  // the message boxes belong to the active window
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
    // One at a time: a list initialiser would copy each text once more.
    machine.desktops.push_back(GetDesktopPath());
    machine.desktops.push_back(GetCommonDesktopPath());
    machine.desktops.push_back(ShellFolderPath(CSIDL_DESKTOPDIRECTORY));
    machine.desktops.push_back(ShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY));

    // Every recorded folder is checked before the first removal; the group
    // once more against the folders found in it.
    UninstallPlan plan;
    Text refusal;
    bool planned = PlanUninstall(r, machine, plan, refusal);
    if (planned && !plan.removal.group.empty()) {
        machine.otherGroups = SubfoldersOf(plan.removal.group);
        planned = PlanUninstall(r, machine, plan, refusal);
    }
    // The program folder anchors the record: without it there is nothing to run again for.
    if (planned && GetFileAttributesA(plan.removal.program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        refusal = CouldNot("remove", plan.removal.program) + " Nothing was removed.";
        planned = false;
    }
    // What the installation made, when it recorded that. The manifest is
    // read from the scope's record folder, under the program's own name,
    // never from wherever the recorded value points.
    Manifest made;
    const bool hasManifest = !r.manifestFile.empty();
    const Text manifestFile = ManifestFile(places, r.mainExeName);
    if (planned && hasManifest) {
        Text culprit;
        const ManifestStatus status = LoadManifest(manifestFile, r.baseFolder, made, culprit);
        if (status != ManifestStatus::Ok) {
            refusal = Concat({"The record of what ", r.displayName, " installed, ", manifestFile, ", cannot be used: ",
                              ManifestStatusText(status), culprit.empty() ? "" : " ", culprit,
                              ". Quillset will not guess what to remove, and nothing was removed."});
            planned = false;
        }
    }
    if (!planned) {
        log.Failure(refusal);
        if (!silent) ShowErrorBox(refusal);
        return UninstallOutcome::Refused;
    }
    const RemovalPlan& remove = plan.removal;
    RemovalReport report;

    // 1. The Start menu group, then the vendor folders above it when empty.
    if (!remove.group.empty() && RemoveRecordedTree(remove.group, report, log)) {
        RemoveEmptyFolders(ParentFolder(remove.group), plan.groupLimit, false, log);
        RemoveDirectoryA(plan.groupVendor.c_str());
    }
    // 2. The application-data folder.
    if (!remove.appData.empty()) RemoveRecordedTree(remove.appData, report, log);
    // 3. The desktop shortcut, by the path recorded at installation.
    if (!remove.desktopLink.empty()) {
        const char* link = remove.desktopLink.c_str();
        const bool present = GetFileAttributesA(link) != INVALID_FILE_ATTRIBUTES;
        RemoveListedFile(remove.desktopLink, report);
        if (present && GetFileAttributesA(link) == INVALID_FILE_ATTRIBUTES) log.Removed(remove.desktopLink);
    }
    // 4. The program folder, when everything else went; then the folders
    // above it that the installation created, while they are empty. A
    // folder that was there before keeps all it did not make.
    if (report.Complete() && hasManifest && !made.createdFolder) {
        RemoveOwned(made, nullptr, report, log);
        const List<Text> left = EntriesOf(remove.program);
        for (const Text& entry : left) log.Line({"left: ", entry});
        if (!left.empty() && options.left != nullptr)
            *options.left = Concat({"Files that the installation did not make, or that were changed since, were left in ",
                                    remove.program, "."});
    } else if (report.Complete() && RemoveRecordedTree(remove.program, report, log) && report.Complete()) {
        if (!plan.createdFolder.empty())
            RemoveEmptyFolders(ParentFolder(remove.program), plan.createdFolder, true, log);
        RemoveIfEmpty(plan.vendorFolder, log);
    }
    if (!report.Complete()) {
        for (const RemovalFailure& failure : report.failures) log.Failure(failure.sentence);
        const size_t more = report.failures.size() - 1;
        const Text message = Concat({report.failures.front().sentence,
                                     more > 0 ? Concat({" (", DecimalText(static_cast<int64_t>(more)),
                                                        " more in the log.)"})
                                              : Text(),
                                     " ", r.displayName,
                                     " was not removed completely. Its uninstall information is kept, so the "
                                     "uninstaller can run again."});
        log.Line({"kept: the uninstall information of ", r.displayName});
        if (!silent) ShowErrorBox(message);
        return UninstallOutcome::Incomplete;
    }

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
    log.Line({kRemovedLabel, rootName, "\\", plan.uninstallKey});
    log.Line({kRemovedLabel, rootName, "\\", plan.appKey});
    // 7. The manifest, and the record folder when no other is left in it.
    if (hasManifest && DeleteFileAt(manifestFile)) {
        log.Removed(manifestFile);
        RemoveEmptyFolder(places.recordFolder);
    }

    Sleep(100);
    return UninstallOutcome::Complete;
}

}  // namespace quill
