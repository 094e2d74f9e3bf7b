// What one installation run changed on disk, kept so that a failed or
// cancelled run can be undone: the folders and files it created, and a copy
// of every file it replaced, put aside beside the file until the run has
// succeeded. Files the run did not touch are never touched by the undo. The
// same list, with each file's size and digest, the shortcuts and the
// registry changes, becomes the installation's manifest (engine/manifest.h).
// Used on the engine's worker thread only.
#pragma once

#include "engine/manifest.h"
#include "services/installlog.h"
#include "services/list.h"
#include "services/text.h"

namespace quill {

// How many names beside a file are tried for the copy of it put aside.
inline constexpr int kOldCopyNames = 100;

// The name of the copy put aside, try `n` (1-based): path + ".quillset-old",
// then ".quillset-old2", ".quillset-old3", ...
Text OldCopyName(const Text& path, int n);

class InstallJournal {
public:
    // Folders a CreateFolderPath call made, outermost first.
    void FoldersCreated(const List<Text>& folders, InstallLog& log);
    // Call before a file is written. An existing file is copied aside first,
    // under the first free name of OldCopyName(path, 1..kOldCopyNames);
    // false when every one of those names is taken or the copy could not be
    // made, and the file must then not be written (the reason is left for
    // LastErrorText: "the file exists" when no name was free).
    bool BeforeWrite(const Text& path);
    // The file of the last BeforeWrite call was written whole: its size and
    // digest, or only that it is a shortcut (`flags` of engine/manifest.h).
    void Written(uint8_t flags, int64_t size = 0, const uint8_t* digest = nullptr);
    // A registry key the run created, or a value it wrote (`name`). The
    // engine undoes those itself; the journal keeps them for the manifest.
    void RegistryWritten(const Text& key, const Text& name, bool wholeKey);
    // The run succeeded: the copies put aside are deleted.
    void Commit();
    // The run failed or was cancelled: newest change first, created files are
    // deleted, replaced files are put back byte for byte, created folders are
    // removed when empty. Each step is logged.
    void Rollback(InstallLog& log);

    // The folders this run created, in creation order.
    List<Text> CreatedFolders() const;
    // Every change recorded so far, in order. A replaced file's `name` is
    // the copy put aside (the manifest does not store it).
    List<ManifestEntry>& Entries() { return steps_; }
    const List<ManifestEntry>& Entries() const { return steps_; }

private:
    void Add(ManifestKind kind, const Text& path, const Text& name = Text());

    List<ManifestEntry> steps_;
};

}  // namespace quill
