// Reading what is installed where a package would register, and retiring
// what a previous installation of the same product left behind once an
// update has succeeded.
#include <windows.h>

#include "engine/installplaces.h"
#include "engine/ownedremoval.h"
#include "engine/uninstall.h"
#include "engine/upgrade.h"
#include "services/pathtext.h"
#include "services/removalguard.h"
#include "services/system.h"
#include "services/treeremoval.h"

namespace quill {

void ReadInstalledProduct(const InstallerConfig& package, InstalledProduct& installed) {
    const RegistryRoot root = RegistryRootFor(package.scope);
    // The key of the main program's file name, whichever program holds it
    // (a file name alone is read without the check of its program's path).
    const Text& main = package.mainExeName;
    installed.found = ReadUninstallRecord(CharsFrom(main, LastPos("\\", main) + 1), package.scope, installed.record);
    installed.entryProductId =
        ReadRegistryText(root, regkey::kUninstall + package.displayName, uninstallvalue::kProductId, Text());
}

void RetirePreviousInstallation(const UninstallRecord& previous, const InstallerConfig& package,
                                const Text& destination, const Manifest* earlier, InstallLog& log) {
    // One Apps & Features entry per product: the one of a former name goes
    // (it was read through this product's record).
    const Text& oldName = previous.displayName;
    if (!oldName.empty() && oldName.find('\\') == Text::npos && !EqualIgnoringAsciiCase(oldName, package.displayName)) {
        const Text key = regkey::kUninstall + oldName;
        DeleteRegistryTree(RegistryRootFor(package.scope), key);
        log.Line({kRemovedLabel, RegistryRootName(package.scope), "\\", key});
    }

    // The program folder, when the update went elsewhere (neither folder
    // lying in the other, and none the uninstaller keeps).
    const Text program = RemoveTrailingBackslash(previous.baseFolder);
    RemovalReport report;
    if (!IsSameOrBelow(destination, program) && !IsSameOrBelow(program, destination) &&
        !IsProtectedFolder(program, FoldersToKeep())) {
        if (earlier == nullptr && !previous.manifestFile.empty()) {
            // Its manifest could not be used: the folder stays as it is.
        } else if (earlier != nullptr && !earlier->createdFolder) {
            RemoveOwned(*earlier, nullptr, report, log);
        } else if (RemoveTree(program, report) == TreeRemoval::Removed) {
            log.Removed(program);
        }
    }
    for (const RemovalFailure& failure : report.failures) log.Failure(failure.sentence);
}

}  // namespace quill
