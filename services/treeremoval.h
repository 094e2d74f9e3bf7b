// Removal that nothing on disk can redirect. The uninstaller removes folder
// trees and listed files with these walks rather than with a recursive delete
// of the system or the shell, which would follow a link planted inside the
// tree and empty whatever it points to.
//
// Both walks:
//   - never descend into an entry that is a link (Windows: a reparse point,
//     junctions and symbolic links alike; POSIX: a symbolic link); the link
//     itself is removed, its target is never touched;
//   - clear the read-only mark of the ordinary files and folders they remove;
//   - go on after a failure and report every one (the path and the system's
//     reason) in a RemovalReport; they never throw.
// Paths are Windows-style texts; on POSIX backslashes become slashes, so the
// walks are tested natively with symbolic links. On Windows every call the
// walks make goes to the "\\?\" form of the full path, so names the path
// parser would otherwise take for devices or trim ("nul", "a.", "b ") are
// removed as the files they are.
#pragma once

#include "services/list.h"
#include "services/text.h"

namespace quill {

struct RemovalFailure {
    Text path;      // as the caller named it (below the root it was given)
    Text sentence;  // "Could not remove <path>: <the system's reason>."
};

struct RemovalReport {
    List<RemovalFailure> failures;
    // Listed folders left in place because they still hold something.
    List<Text> kept;
    bool Complete() const { return failures.empty(); }
    ~RemovalReport();  // out of line: one copy of the clean-up
};

enum class TreeRemoval {
    Removed,     // the root and everything below it are gone
    Absent,      // there was nothing at the root
    Incomplete,  // something could not be removed; every failure is in the report
};

// A tree deeper than this below the root is not descended further; its
// deepest folders are reported as failures and everything above them stays.
inline constexpr int kMaxRemovalDepth = 512;

// Removes `root` and everything below it, deepest first, with an explicit
// stack (the depth of a tree cannot exhaust the program's stack). A root that
// is itself a link is removed as a link; a root that is a file is removed as
// a file. A folder whose contents were not all removed is left in place
// without a failure of its own: the failure below it names the cause.
TreeRemoval RemoveTree(const Text& root, RemovalReport& report);

// Removal by a list of what an installation made:
//   1. each of `files` is removed when it is an ordinary file or a link (a
//      link to a folder too, as a link); one that is already gone is fine;
//      a folder, a device or anything else at a file's name is left alone
//      and reported as a failure;
//   2. then each of `folders` that is empty is removed, deepest first (by
//      the number of path separators), so a listed parent goes after its
//      listed children. A listed folder that still holds anything stays and
//      is added to `report.kept`; one that is gone is fine; a link at a
//      listed folder's name is removed as a link; a file there is reported.
// Nothing is removed recursively.
void RemoveFilesThenEmptyFolders(const List<Text>& files, const List<Text>& folders,
                                 RemovalReport& report);
// Step 1 of that for a single file.
void RemoveListedFile(const Text& file, RemovalReport& report);

// The real folders (not links) directly inside `folder`, as full paths;
// empty when there are none, it cannot be read or it is itself a link.
List<Text> SubfoldersOf(const Text& folder);
// The same for every entry directly inside `folder`: files, folders, links.
List<Text> EntriesOf(const Text& folder);

}  // namespace quill
