// Registration of the installed program on Windows: the uninstaller copy,
// the App Paths and Uninstall registry values (with the Apps & Features
// details), and the Start menu and desktop shortcuts, in the machine-wide or
// the per-user places of the package's scope (engine/installplaces.h). Every
// change is noted so that a failure can undo it.
#include <windows.h>

#include "engine/installengine.h"
#include "engine/installplaces.h"
#include "engine/installrecord.h"
#include "engine/ownedremoval.h"
#include "engine/upgrade.h"
#include "services/folders.h"
#include "services/pathtext.h"
#include "services/removalguard.h"
#include "services/syserror.h"
#include "services/system.h"
#include "services/winpath.h"

namespace quill {

namespace {

// The shortcut named after `caption` in `folder`.
Text ShortcutFile(const Text& folder, const Text& caption) {
    return Concat({AddTrailingBackslash(folder), CleanFileName(caption), kShortcutExtension});
}

}  // namespace

void tinstallengine::UndoRegistration() {
    const InstallScope scope = owner_.Config().scope;
    const RegistryRoot root = RegistryRootFor(scope);
    const Text rootName = Concat({RegistryRootName(scope), "\\"});
    for (size_t i = registryUndo.size(); i-- > 0;) {
        const RegistryUndo& u = registryUndo[i];
        if (u.wholeKey) {
            DeleteRegistryTree(root, u.key);
            Log().Line({kRemovedLabel, rootName, u.key});
        } else {
            RestoreRegistryValue(root, u.key, u.name, {u.present, u.type, u.data});
            Log().Line({u.present ? kRestoredLabel : kRemovedLabel, rootName, u.key, "\\",
                        u.name.empty() ? std::string_view(kDefaultValueName) : std::string_view(u.name)});
        }
    }
    registryUndo.clear();
}

bool tinstallengine::StoreRunManifest(const Text& recordFolder, const Text& manifestFile) {
    // An earlier installation of this program into this same folder: its
    // manifest, the one this run replaces, tells what this version no
    // longer ships. One that is damaged or names another folder is not
    // used: nothing of the earlier installation is removed then.
    // An update into another folder: the earlier manifest is read against
    // the earlier folder and kept for the removal of the earlier copy once
    // this run has committed.
    const Text& earlierFolder = previous != nullptr ? previous->baseFolder : destination;
    const bool moved = !SamePath(earlierFolder, destination);
    Manifest& earlier = movedManifest;  // only read again after a move
    Text culprit;
    const bool usable = LoadManifest(manifestFile, earlierFolder, earlier, culprit) == ManifestStatus::Ok;
    const bool hasPrevious = usable && !moved;
    movedManifestUsable = usable && moved;
    // The manifest: what this run made inside the program folder (a folder
    // above it, the Start menu group's folders and the uninstaller in the
    // Windows folder are the record's other values), its shortcuts and its
    // registry changes. It replaces the earlier one, which the journal keeps
    // aside until the run commits. A program folder an earlier installation
    // made stays the installation's own.
    List<Text> recordFolders;
    CreateFolderPath(recordFolder, recordFolders);
    journal.FoldersCreated(recordFolders, Log());
    bool stored = !manifestFile.empty() && MayWriteAt(manifestFile) && journal.BeforeWrite(manifestFile);
    if (stored) {
        List<ManifestEntry>& made = journal.Entries();
        for (ManifestEntry& e : made)
            if (IsOwnedPath(e) && !IsStrictlyBelow(e.path, destination)) e.flags |= kManifestNotStored;
        stored = StoreManifest(manifestFile, destination, createsFolder || (hasPrevious && earlier.createdFolder), made);
    }
    if (!stored) {
        if (result.failed != FailedStep::PlaceRefused) {
            SetOutcome(EntryOutcome::WriteFailed);
            FailBecause(FailedStep::WriteFile, manifestFile);
        }
        return false;
    }
    Log().Line({"manifest: ", manifestFile});
    // What the earlier version made and this one no longer ships; a file
    // changed since it was installed stays.
    if (hasPrevious) {
        RemovalReport report;
        RemoveOwned(earlier, &journal.Entries(), report, Log());
        for (const RemovalFailure& failure : report.failures) Log().Failure(failure.sentence);
    }

    return true;
}

bool tinstallengine::RegisterInstallation() {
    const InstallerConfig& config = owner_.Config();
    // The wizard has refused a scope record it does not know.
    const InstallPlaces places = LookUpInstallPlaces(config.scope);
    const RegistryRoot root = RegistryRootFor(config.scope);
    const Text manifestFile = ManifestFile(places, config.mainExeName);
    // The pauses let the wizard's last progress steps be seen.
    Sleep(100);
    SetProgress(90);

    // The uninstaller: the executable part of the package, bytes 0 up to the
    // archive.
    const int64_t end = static_cast<int64_t>(config.archiveOffset);
    const Text uninstaller = UninstallerFile(places, destination);
    const bool uninstallerAllowed = MayWriteAt(uninstaller);
    if (uninstallerAllowed && journal.BeforeWrite(uninstaller) && CreateForWrite(uninstallerFile, uninstaller)) {
        CopyExecutablePart(archiveFile, uninstallerFile, end, blockBuffer.get(), static_cast<int32_t>(kBlockBufferSize));
        Log().FileWritten(uninstaller, end);
    }
    CloseBinaryFile(uninstallerFile);
    CloseBinaryFile(archiveFile);
    if (!uninstallerAllowed) return false;
    SetProgress(95);

    // The installation folder with and without its final backslash, the
    // main program's path, and the display name as shortcut descriptions
    // show it.
    const Text folder = AddTrailingBackslash(destination);
    const Text workFolder = RemoveTrailingBackslash(destination);
    const Text mainProgram = folder + config.mainExeName;
    const Text name = TrimSpacesAndReturns(config.displayName);
    const Text& desktop = places.desktop;
    const Text desktopLink = ShortcutFile(desktop, config.displayName);
    // With a product id, the command removes only an installation of that product.
    const Text& id = config.identity.id;
    const Text idSwitch = id.empty() ? Text() : kProductIdSwitch + id;
    const Text uninstallCommand = UninstallCommand(places, destination, config.mainExeName) + idSwitch;
    const Text quietCommand = uninstallCommand + " /S";

    // Apps & Features shows the size in KiB.
    const uint32_t kib = EstimatedSizeKiB(entries);

    // Windows looks an App Paths key up by the program's file name alone.
    const Text keys[] = {AppPathsKey(config.mainExeName), regkey::kUninstall + config.displayName};
    // The texts the values take, by their index in the table below.
    const Text* const texts[] = {&mainProgram,
                                 &destination,
                                 &config.displayName,
                                 &config.startMenuFolder,
                                 &desktopLink,
                                 &config.appDataFolder,
                                 &createdAbove,
                                 &uninstallCommand,
                                 &quietCommand,
                                 &config.versionText,
                                 &config.details.publisher,
                                 &workFolder,
                                 &config.details.aboutUrl,
                                 &manifestFile,
                                 &id};
    enum : uint8_t { kMain, kDestination, kName, kStart, kDesktop, kAppData, kCreated, kCommand, kQuiet,
                     kVersion, kPublisher, kLocation, kUrl, kManifest, kId, kNumber };
    enum : uint8_t { kApp, kUninstallKey };
    // A row writes texts[text] as text, or a DWORD for kNumber (`number`, or
    // the size when that is 0); an optional row is left out when its text is
    // empty.
    struct Value {
        uint8_t key;
        uint8_t text;
        bool optional;
        uint8_t number;
        const char* name;
    };
    static constexpr Value kValues[] = {
        {kApp, kMain, false, 0, appvalue::kMainProgram},
        {kApp, kDestination, false, 0, appvalue::kPath},
        {kApp, kName, false, 0, appvalue::kDisplayName},
        {kApp, kStart, false, 0, appvalue::kStartPath},
        {kApp, kDesktop, false, 0, appvalue::kDesktop},
        {kApp, kAppData, false, 0, appvalue::kAppData},
        {kApp, kCreated, true, 0, appvalue::kCreatedFolder},
        {kApp, kManifest, false, 0, appvalue::kManifest},
        {kApp, kId, true, 0, appvalue::kProductId},
        {kUninstallKey, kName, false, 0, uninstallvalue::kDisplayName},
        {kUninstallKey, kCommand, false, 0, uninstallvalue::kUninstallString},
        {kUninstallKey, kQuiet, false, 0, uninstallvalue::kQuietUninstallString},
        {kUninstallKey, kVersion, true, 0, uninstallvalue::kDisplayVersion},
        {kUninstallKey, kPublisher, true, 0, uninstallvalue::kPublisher},
        {kUninstallKey, kLocation, false, 0, uninstallvalue::kInstallLocation},
        {kUninstallKey, kMain, false, 0, uninstallvalue::kDisplayIcon},
        {kUninstallKey, kUrl, true, 0, uninstallvalue::kUrlInfoAbout},
        {kUninstallKey, kId, true, 0, uninstallvalue::kProductId},
        {kUninstallKey, kNumber, false, 0, uninstallvalue::kEstimatedSize},
        {kUninstallKey, kNumber, false, 1, uninstallvalue::kNoModify},
        {kUninstallKey, kNumber, false, 1, uninstallvalue::kNoRepair},
    };
    // A key this run creates is deleted whole by the undo; in a key that was
    // there before, each value is put back as it was.
    bool existed[2];
    for (int k = 0; k < 2; ++k) {
        existed[k] = RegistryKeyExists(root, keys[k]);
        if (!existed[k]) {
            registryUndo.push_back({keys[k], Text(), true, false, 0, Text()});
            journal.RegistryWritten(keys[k], Text(), true);
        }
    }
    for (const Value& v : kValues) {
        const Text& key = keys[v.key];
        const bool dword = v.text == kNumber;
        if (!dword && v.optional && texts[v.text]->empty()) continue;
        const uint32_t number = v.number != 0 ? v.number : kib;
        if (existed[v.key]) {
            const RegistryValueCopy old = SaveRegistryValue(root, key, v.name);
            registryUndo.push_back({key, v.name, false, old.present, old.type, old.data});
        }
        const bool written = dword ? WriteRegistryDword(root, key, v.name, number)
                                   : WriteRegistryText(root, key, v.name, *texts[v.text]);
        if (!written) {
            SetOutcome(EntryOutcome::RegistryFailed);
            FailBecause(FailedStep::WriteRegistry, Concat({RegistryRootName(config.scope), "\\", key, "\\", v.name}));
            return false;
        }
        journal.RegistryWritten(key, v.name, false);
        Log().RegistryValue(RegistryRootName(config.scope), key, v.name, dword ? DecimalText(number) : *texts[v.text]);
    }

    programGroupFolder = ProgramGroupFolder(places, config.startMenuFolder);
    const Text& group = programGroupFolder;
    bool linksOk = true;
    auto link = [&](const Text& target, const Text& args, const Text& description, const Text& work,
                    const Text& file) {
        if (!linksOk) return;
        if (!MayWriteAt(file)) {
            linksOk = false;
            return;
        }
        if (!journal.BeforeWrite(file)) {
            linksOk = false;
            FailBecause(FailedStep::KeepCopy, file);
            return;
        }
        if (CreateShortcut(target, args, description, work, file) == ShortcutResult::ObjectFailed) {
            linksOk = false;
            Fail(FailedStep::ShortcutObject, file);
            return;
        }
        journal.Written(kManifestShortcut);
        Log().Shortcut(file);
    };
    List<Text> created;
    const bool groupMade = CreateFolderPath(group, created);
    journal.FoldersCreated(created, Log());
    const Text noArguments;
    if (groupMade) {
        link(mainProgram, noArguments, name, workFolder, ShortcutFile(group, config.displayName));
        for (size_t k = 0; k < config.shortcutTargets.size() && !config.shortcutTargets[k].empty(); ++k) {
            link(folder + config.shortcutTargets[k], noArguments, TrimSpacesAndReturns(config.shortcutCaptions[k]),
                 workFolder, ShortcutFile(group, config.shortcutCaptions[k]));
        }
        const Text uninstallName = "Uninstall " + name;
        link(uninstaller, Concat({"-ui ", CommandArgument(config.mainExeName), idSwitch}), uninstallName,
             UninstallerFolder(places, destination), ShortcutFile(group, uninstallName));
    }
    // Without a desktop folder the link path would be a bare name, relative to
    // whatever folder the installer was started from: no desktop link then.
    if (!desktop.empty()) link(mainProgram, noArguments, name, workFolder, desktopLink);
    if (!linksOk) {
        if (result.failed != FailedStep::PlaceRefused) SetOutcome(EntryOutcome::ShortcutFailed);
        return false;
    }
    // An update that renamed the product: the desktop shortcut of the former
    // name goes, when it is the one an installation of that name made.
    if (previous != nullptr) {
        const Text former = ShortcutFile(desktop, previous->displayName);
        if (!desktop.empty() && SamePath(previous->desktopLink, former) && !SamePath(former, desktopLink) &&
            DeleteFileA(former.c_str()))
            Log().Removed(former);
    }

    if (!StoreRunManifest(places.recordFolder, manifestFile)) return false;

    Sleep(200);
    SetProgress(100);
    Sleep(40);
    return true;
}

}  // namespace quill
