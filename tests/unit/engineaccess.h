// The engine's state for tests that damage it on purpose: a directory entry
// changed after the reader checked it, a package file swapped underneath, a
// request changed between entries.
#pragma once
#include "engine/installengine.h"

namespace quill {

struct EngineTestAccess {
    static bool LoadDirectory(tinstallengine& e) { return e.LoadDirectory(); }
    static std::vector<ArchiveEntry>& Entries(tinstallengine& e) { return e.entries; }
    static BinaryFile& ArchiveFile(tinstallengine& e) { return e.archiveFile; }
    static Text& Destination(tinstallengine& e) { return e.destination; }
    static void SetOverwrite(tinstallengine& e, bool overwrite) { e.overwrite = overwrite; }
    static void SetKey(tinstallengine& e, const CipherContext& key) { e.cipherContext = std::make_unique<CipherContext>(key); }
    static void SetLog(tinstallengine& e, InstallLog* log) { e.log = log; }
    static const InstallJournal& Journal(tinstallengine& e) { return e.journal; }
};

}  // namespace quill
