#include "services/treeremoval.h"

#include <algorithm>
#include <utility>

#include "services/diskentry.h"
#include "services/pathtext.h"
#include "services/syserror.h"

namespace quill {

RemovalReport::~RemovalReport() = default;

namespace {

void Fail(RemovalReport& report, const Text& path, const Text& reason) {
    report.failures.push_back({path, Concat({"Could not remove ", path, ": ", reason, "."})});
}

// The system's reason, taken at once: composing the message may call the system.
void FailNow(RemovalReport& report, const Text& path) {
    const uint32_t code = LastErrorCode();
    Fail(report, path, ErrorText(code));
}

// Removes one entry that is no real folder: a file or a link. Anything else
// stays and is reported.
void RemoveLeaf(const Text& path, const DiskEntry& entry, const Text& shown, RemovalReport& report) {
    switch (entry.kind) {
        case EntryKind::Absent: return;
        case EntryKind::File:
        case EntryKind::FileLink:
        case EntryKind::FolderLink:
            if (!RemoveEntry(path, entry)) FailNow(report, shown);
            return;
        case EntryKind::Unreadable: FailNow(report, shown); return;
        case EntryKind::Folder:
        case EntryKind::Other: Fail(report, shown, "it is not a file"); return;
    }
}

int Separators(const Text& path) {
    int count = 0;
    for (char c : path) count += c == '\\' || c == '/';
    return count;
}

// Removes a listed folder when it is empty; one that still holds something
// is kept.
void RemoveListedFolder(const Text& path, const Text& folder, RemovalReport& report) {
    const DiskEntry entry = ProbeEntry(path);
    switch (entry.kind) {
        case EntryKind::Absent: return;
        case EntryKind::Folder:
            if (entry.readOnly) MakeRemovable(path);
            if (!RemoveEntry(path, entry)) {
                const uint32_t code = LastErrorCode();
                if (IsNotEmptyError(code)) report.kept.push_back(Text(folder));  // by move, as the other lists grow
                else Fail(report, folder, ErrorText(code));
            }
            return;
        case EntryKind::FileLink:
        case EntryKind::FolderLink:
        case EntryKind::Unreadable: RemoveLeaf(path, entry, folder, report); return;
        case EntryKind::File:
        case EntryKind::Other: Fail(report, folder, "it is not a folder"); return;
    }
}

}  // namespace

TreeRemoval RemoveTree(const Text& root, RemovalReport& report) {
    const size_t before = report.failures.size();
    const Text top = SystemPath(root);
    const Text shown = RemoveTrailingBackslash(root);
    // The caller's spelling of a path below the root, for the report.
    auto display = [&](const Text& path) { return shown + path.substr(top.size()); };

    const DiskEntry first = ProbeEntry(top);
    if (first.kind == EntryKind::Absent) return TreeRemoval::Absent;
    if (first.kind != EntryKind::Folder) {
        RemoveLeaf(top, first, shown, report);
        return report.failures.size() == before ? TreeRemoval::Removed : TreeRemoval::Incomplete;
    }

    // Depth first without recursion. A folder stays on the stack, below its
    // sub-folders, until they are done; then it is removed, unless something
    // below it stayed ("blocked"), which blocks every folder above it too.
    struct Frame {
        Text path;
        size_t parent;  // index on the stack; the root has none
        int depth;
        bool readOnly;
        bool listed = false;
        bool blocked = false;
    };
    constexpr size_t kNoParent = static_cast<size_t>(-1);
    List<Frame> stack;
    stack.push_back({top, kNoParent, 0, first.readOnly});
    List<DiskEntry> entries;
    while (!stack.empty()) {
        const size_t i = stack.size() - 1;
        if (!stack[i].listed) {
            stack[i].listed = true;
            const Text path = stack[i].path;
            if (stack[i].depth >= kMaxRemovalDepth) {
                Fail(report, display(path), "its folders lie too deep");
                stack[i].blocked = true;
                continue;
            }
            if (stack[i].readOnly) MakeRemovable(path);
            entries.clear();
            if (!ListEntries(path, entries)) {
                FailNow(report, display(path));
                stack[i].blocked = true;
                continue;
            }
            const int depth = stack[i].depth + 1;
            for (DiskEntry& entry : entries) {
                Text child = ChildPath(path, entry.name);
                if (entry.kind == EntryKind::Folder) {
                    stack.push_back({std::move(child), i, depth, entry.readOnly});
                    continue;
                }
                const size_t failed = report.failures.size();
                RemoveLeaf(child, entry, display(child), report);
                if (report.failures.size() != failed) stack[i].blocked = true;
            }
            continue;
        }
        const Frame done = std::move(stack[i]);
        stack.pop_back();
        bool blocked = done.blocked;
        if (!blocked && !RemoveEntry(done.path, DiskEntry{Text(), EntryKind::Folder, false})) {
            FailNow(report, display(done.path));
            blocked = true;
        }
        if (blocked && done.parent != kNoParent) stack[done.parent].blocked = true;
    }
    return report.failures.size() == before ? TreeRemoval::Removed : TreeRemoval::Incomplete;
}

void RemoveListedFile(const Text& file, RemovalReport& report) {
    const Text path = SystemPath(file);
    RemoveLeaf(path, ProbeEntry(path), file, report);
}

void RemoveFilesThenEmptyFolders(const List<Text>& files, const List<Text>& folders,
                                 RemovalReport& report) {
    for (const Text& file : files) RemoveListedFile(file, report);
    // Deepest first: by the number of separators in the full form, the
    // deepest level first, the list's order within a level.
    List<Text> paths;
    int deepest = 0;
    for (const Text& folder : folders) {
        paths.push_back(SystemPath(folder));
        deepest = std::max(deepest, Separators(paths.back()));
    }
    for (int level = deepest; level >= 0; --level)
        for (size_t i = 0; i < folders.size(); ++i)
            if (Separators(paths[i]) == level) RemoveListedFolder(paths[i], folders[i], report);
}

namespace {

List<Text> ListFolder(const Text& folder, bool foldersOnly) {
    List<Text> found;
    List<DiskEntry> entries;
    const Text path = SystemPath(folder);
    // A link's target is not looked at.
    if (ProbeEntry(path).kind != EntryKind::Folder || !ListEntries(path, entries)) return found;
    const Text base = AddTrailingBackslash(folder);
    for (const DiskEntry& entry : entries)
        if (!foldersOnly || entry.kind == EntryKind::Folder) found.push_back(base + entry.name);
    return found;
}

}  // namespace

List<Text> SubfoldersOf(const Text& folder) { return ListFolder(folder, true); }

List<Text> EntriesOf(const Text& folder) { return ListFolder(folder, false); }

}  // namespace quill
