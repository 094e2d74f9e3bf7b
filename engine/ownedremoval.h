// Removal of what an installation's manifest (engine/manifest.h) lists inside
// its program folder, and nothing else: used by the uninstall of a program
// folder that was there before the installation, and by an upgrade for the
// files the new version no longer ships. Portable, tested natively.
#pragma once

#include "engine/manifest.h"
#include "services/installlog.h"
#include "services/list.h"
#include "services/treeremoval.h"

namespace quill {

// Removes the files `manifest` lists inside its program folder that are still
// as the installation wrote them (a file changed since stays, and is logged
// "kept: <path> (changed since it was installed)"), except, when `shipped`
// is given, the files it lists too; then the listed folders that are left
// empty. Never recursive, never through a link (RemoveFilesThenEmptyFolders).
// Every file removed is logged; failures go into `report`. `manifest` has
// passed the reader's checks.
void RemoveOwned(const Manifest& manifest, const List<ManifestEntry>* shipped, RemovalReport& report,
                 InstallLog& log);

}  // namespace quill
