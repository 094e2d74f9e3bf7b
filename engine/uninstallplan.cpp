#include "engine/uninstall.h"

#include "services/pathtext.h"

namespace quill {

namespace {

// The folder every product of ours puts its Start menu group in.
constexpr char kVendorFolder[] = "Nordwick";

}  // namespace

Text AppPathsKey(const Text& mainExeName) {
    return regkey::kAppPaths + CharsFrom(mainExeName, LastPos("\\", mainExeName) + 1);
}

bool PlanUninstall(const UninstallRecord& r, const RemovalFolders& machine, UninstallPlan& plan, Text& refusal) {
    plan = UninstallPlan();
    if (!PlanRemoval(r.baseFolder, r.startMenuFolder, r.appDataFolder, r.desktopLink, machine, plan.removal, refusal)) {
        plan = UninstallPlan();  // nothing at all is removed
        return false;
    }
    const Text parent = ParentFolder(plan.removal.program);
    if (!r.createdFolder.empty() && !IsProtectedFolder(r.createdFolder, machine.keep)) plan.createdFolder = r.createdFolder;
    // A per-user installation leaves nothing behind: the vendor folder above
    // the program folder goes too when nothing else is in it.
    if (r.scope == InstallScope::User && !parent.empty() && !IsProtectedFolder(parent, machine.keep))
        plan.vendorFolder = parent;
    if (!plan.removal.group.empty()) {
        plan.groupLimit = machine.programs;
        plan.groupVendor = InFolder(machine.programs, kVendorFolder);
        bool shared = SamePath(plan.removal.group, plan.groupVendor);
        for (const Text& other : machine.otherGroups) shared = shared || IsSameOrBelow(other, plan.removal.group);
        if (shared) {
            refusal = Concat({"The recorded Start menu folder \"", r.startMenuFolder,
                              "\" holds the groups of other programs. Quillset will not delete it, and nothing "
                              "was removed."});
            plan = UninstallPlan();
            return false;
        }
    }
    plan.uninstallKey = regkey::kUninstall + r.displayName;
    plan.appKey = r.appKey.empty() ? regkey::kAppPaths + r.mainExeName : r.appKey;
    plan.runKey = regkey::kRun + r.mainExeName;
    return true;
}

}  // namespace quill
