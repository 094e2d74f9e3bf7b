/*
 * Collects the owned files a manifest lists that still exist, are not devices and are unchanged
 * since installation, leaving out any path also in `shipped`. It then hands them, with the listed
 * folders, to RemoveFilesThenEmptyFolders, and logs a file as removed only once it is gone.
 */
#include "engine/ownedremoval.h"

#include <utility>

#include "services/folders.h"
#include "services/pathset.h"
#include "services/winpath.h"

namespace quill {

void RemoveOwned(const Manifest& manifest, const List<ManifestEntry>* shipped, RemovalReport& report,
                 InstallLog& log) {
    // The files the new version ships, then each listed file as it is looked at.
    CanonicalPathSet still((shipped != nullptr ? shipped->size() : 0) + manifest.entries.size());
    if (shipped != nullptr)
        for (const ManifestEntry& e : *shipped) {
            Text canonical;
            if (IsOwnedPath(e) && CanonicalWindowsPath(e.path, canonical)) still.Add(std::move(canonical));
        }
    List<Text> files;
    List<Text> folders;
    for (const ManifestEntry& e : manifest.entries) {
        if (!IsOwnedPath(e)) continue;
        if (e.kind == ManifestKind::Folder) {
            folders.push_back(Text(e.path));  // by move, as the other lists grow
            continue;
        }
        Text canonical;
        // With `shipped`, a path that cannot be made canonical stays. A false Add means the path
        // is already in the set, because it is shipped or was listed earlier, so each path is
        // looked at once.
        if (!FileExistsAndNotDevice(e.path) ||
            (shipped != nullptr && (!CanonicalWindowsPath(e.path, canonical) || !still.Add(std::move(canonical)))))
            continue;
        if (FileUnchanged(e.path, e)) files.push_back(Text(e.path));
        else log.Line({"kept: ", e.path, " (changed since it was installed)"});
    }
    RemoveFilesThenEmptyFolders(files, folders, report);
    // A file that could not be removed still exists, so it is not logged as removed; its failure
    // is in `report`.
    for (const Text& file : files)
        if (!FileExistsAndNotDevice(file)) log.Removed(file);
}

}  // namespace quill
