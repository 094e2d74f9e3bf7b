#include "services/removalguard.h"

#include "services/pathtext.h"
#include "services/winpath.h"

namespace quill {

bool IsProtectedFolder(const Text& folder, const List<Text>& keep) {
    Text f;
    if (!CanonicalWindowsPath(folder, f)) return true;
    if (IsCanonicalRoot(f)) return true;
    for (const Text& k : keep) {
        Text n;
        if (k.empty() || !CanonicalWindowsPath(k, n)) continue;
        if (n == f || CanonicalIsStrictlyBelow(n, f)) return true;  // f is a kept folder or above one
    }
    return false;
}

bool NamesSubfolder(const Text& relative) {
    // Resolved below a stand-in base the way Windows resolves it: it must
    // stay below that base and name something other than the base.
    static const char kBase[] = "Q:\\BASE";
    Text rel = relative;
    while (!rel.empty() && (rel[0] == '\\' || rel[0] == '/')) rel.erase(0, 1);
    if (rel.empty()) return false;
    // ".." anywhere is refused outright, even where it would come back down.
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find_first_of("\\/", start);
        if (end == Text::npos) end = rel.size();
        if (rel.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return ClassifyBelow(Text(kBase) + "\\" + rel, kBase) == BelowBase::Below;
}

BelowBase ClassifyBelow(const Text& composed, const Text& base) {
    Text c, b;
    if (!CanonicalWindowsPath(composed, c) || !CanonicalWindowsPath(base, b)) return BelowBase::Outside;
    if (c == b) return BelowBase::Nothing;
    return CanonicalIsStrictlyBelow(c, b) ? BelowBase::Below : BelowBase::Outside;
}

Text RefusedFolderMessage(const Text& folder) {
    return "The recorded program folder \"" + folder +
           "\" is a drive or a system folder. Quillset will not delete it, and nothing was removed.";
}

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// A path in a device or volume form: \\.\..., \\?\... (GLOBALROOT, Volume{...},
// \\.\C:\... included) or \??\..., with either kind of slash. Such a path
// reaches past the names Windows normally resolves, and an installation
// recorded under one can never be found again.
bool IsDeviceOrVolumeForm(const Text& path) {
    const size_t n = path.size();
    if (n >= 3 && IsSlash(path[0]) && IsSlash(path[1]) && (path[2] == '.' || path[2] == '?') &&
        (n == 3 || IsSlash(path[3])))
        return true;
    return n >= 4 && IsSlash(path[0]) && path[1] == '?' && path[2] == '?' && IsSlash(path[3]);
}

}  // namespace

Text DestinationRefusal(const Text& destination, const List<Text>& keep) {
    if (IsDeviceOrVolumeForm(destination) || HasReservedDeviceComponent(destination))
        return "Quillset will not install into \"" + destination +
               "\": it names a device or a volume rather than a folder. Choose a folder of its own for the "
               "program; nothing was changed.";
    if (!IsProtectedFolder(destination, keep)) return Text();
    return "Quillset will not install into \"" + destination +
           "\": it is not a complete folder path, or it is a drive or a system folder that holds other "
           "files. Choose a folder of its own for the program; nothing was changed.";
}

namespace {

bool EndsWithLink(const Text& path) {
    const std::string_view view = path;
    constexpr size_t n = sizeof kShortcutExtension - 1;
    return view.size() >= n && EqualIgnoringAsciiCase(view.substr(view.size() - n), kShortcutExtension);
}

// Plans the removal of `base` + `value`, a recorded folder that must lie
// strictly below `base`: `planned` becomes the composed folder, or stays
// empty when the value names the base itself. False, with the refusal, when
// it leads anywhere else or onto a kept folder.
bool PlanBelow(const Text& base, const Text& composed, const Text& value, const char* what, const char* baseName,
               const List<Text>& keep, Text& planned, Text& refusal) {
    const BelowBase where = base.empty() ? BelowBase::Outside : ClassifyBelow(composed, base);
    if (where == BelowBase::Outside || (where == BelowBase::Below && IsProtectedFolder(composed, keep))) {
        refusal = "The recorded ";
        refusal += what;
        refusal += " \"";
        refusal += value;
        refusal += "\" lies outside ";
        refusal += baseName;
        refusal += ". Quillset will not delete it, and nothing was removed.";
        return false;
    }
    if (where == BelowBase::Below) planned = composed;
    return true;
}

}  // namespace

bool PlanRemoval(const Text& baseFolder, const Text& startMenuFolder, const Text& appDataFolder,
                 const Text& desktopLink, const RemovalFolders& machine, RemovalPlan& plan, Text& refusal) {
    plan = RemovalPlan();
    refusal.clear();

    const Text program = RemoveTrailingBackslash(baseFolder);
    if (IsProtectedFolder(program, machine.keep)) {
        refusal = RefusedFolderMessage(baseFolder);
        return false;
    }
    plan.program = program;

    const Text programs = AddTrailingBackslash(RemoveTrailingBackslash(machine.programs));
    if (!startMenuFolder.empty() &&
        !PlanBelow(machine.programs, programs + RemoveTrailingBackslash(startMenuFolder), startMenuFolder,
                   "Start menu folder", "the Start menu's Programs folder", machine.keep, plan.group, refusal))
        return false;
    if (!appDataFolder.empty() &&
        !PlanBelow(machine.appData, InFolder(machine.appData, appDataFolder), appDataFolder,
                   "application-data folder", kAppDataFolderName, machine.keep, plan.appData, refusal))
        return false;

    // The desktop shortcut: a link file directly in one of the desktops.
    Text link;
    if (!desktopLink.empty() && EndsWithLink(desktopLink) && CanonicalWindowsPath(desktopLink, link)) {
        const Text parent = link.substr(0, link.rfind('\\'));
        for (const Text& desktop : machine.desktops) {
            Text d;
            if (!desktop.empty() && CanonicalWindowsPath(desktop, d) && !IsCanonicalRoot(d) &&
                (parent == d || parent + "\\" == d)) {
                plan.desktopLink = desktopLink;
                break;
            }
        }
    }
    return true;
}

bool SamePath(const Text& a, const Text& b) { return ClassifyBelow(a, b) == BelowBase::Nothing; }

bool LiesInside(const Text& path, const Text& folder) { return ClassifyBelow(path, folder) == BelowBase::Below; }

bool IsSameOrBelow(const Text& path, const Text& folder) { return ClassifyBelow(path, folder) != BelowBase::Outside; }

}  // namespace quill
