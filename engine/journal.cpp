/*
 * Keeps the ordered list of changes that one installation run makes, then confirms or undoes them.
 * BeforeWrite appends a File or Replaced entry for each file about to be written, and Written
 * fills in that newest entry. Folders and registry writes are appended as they happen. Commit and
 * Rollback both consume the list and empty it, so anything that needs Entries() must read it
 * before either call.
 */
#include "engine/journal.h"

#include <cstring>

#include "services/folders.h"
#include "services/pathtext.h"
#include "services/syserror.h"

namespace quill {

// Any n up to 1 gives the name without a number.
Text OldCopyName(const Text& path, int n) {
    return n <= 1 ? path + ".quillset-old" : Concat({path, ".quillset-old", DecimalText(n)});
}

void InstallJournal::Add(ManifestKind kind, const Text& path, const Text& name) {
    ManifestEntry& e = steps_.emplace_back();
    e.kind = kind;
    e.path = path;
    e.name = name;
}

// The given outermost-first order is kept, so Rollback, walking backwards, reaches inner folders
// first and each one is empty by the time its removal is tried.
void InstallJournal::FoldersCreated(const List<Text>& folders, InstallLog& log) {
    for (const Text& folder : folders) {
        Add(ManifestKind::Folder, folder);
        log.FolderCreated(folder);
    }
}

bool InstallJournal::BeforeWrite(const Text& path) {
    // When no existing file is there, the entry records a file this run creates, and rollback
    // deletes it.
    if (!FileExistsAndNotDevice(path)) {
        Add(ManifestKind::File, path);
        return true;
    }
    // A free name beside the file, so that putting it back is a rename; a
    // bounded search, so that a name no test ever finds free cannot hold
    // the run.
    Text saved;
    for (int n = 1; saved.empty() && n <= kOldCopyNames; ++n) {
        Text name = OldCopyName(path, n);
        // A candidate must be free both as a file name and as a folder name.
        if (!FileExistsAndNotDevice(name) && !FolderExists(name)) saved = std::move(name);
    }
    if (saved.empty()) {
        SetLastErrorFileExists();
        return false;
    }
    // The file is copied, not moved, so the original stays in place to be written over. When the
    // copy fails, nothing is recorded and the copy's error stays as the last error.
    if (!CopyFileTo(path, saved)) return false;
    Add(ManifestKind::Replaced, path, saved);
    return true;
}

void InstallJournal::Written(uint8_t flags, int64_t size, const uint8_t* digest) {
    // Does nothing when no entry exists yet. Otherwise it fills in the newest entry, which is the
    // one the last BeforeWrite added.
    if (steps_.empty()) return;
    ManifestEntry& e = steps_.back();
    e.flags = flags;
    e.size = size;
    if (digest != nullptr) std::memcpy(e.digest, digest, kSha256Size);
}

void InstallJournal::RegistryWritten(const Text& key, const Text& name, bool wholeKey) {
    Add(wholeKey ? ManifestKind::RegistryKey : ManifestKind::RegistryValue, key, name);
}

void InstallJournal::Commit() {
    for (const ManifestEntry& step : steps_)
        if (step.kind == ManifestKind::Replaced) DeleteFileAt(step.name);
    steps_.clear();
}

void InstallJournal::Rollback(InstallLog& log) {
    for (size_t i = steps_.size(); i-- > 0;) {
        const ManifestEntry& step = steps_[i];
        const Text& path = step.path;
        switch (step.kind) {
            case ManifestKind::File:
                if (DeleteFileAt(path)) log.Removed(path);
                break;
            case ManifestKind::Replaced:
                if (MoveFileOver(step.name, path)) log.Restored(path);
                break;
            case ManifestKind::Folder:
                if (RemoveEmptyFolder(path)) log.Removed(path);
                break;
            default: break;  // the registry: undone by the engine
        }
    }
    steps_.clear();
}

List<Text> InstallJournal::CreatedFolders() const {
    List<Text> folders;
    for (const ManifestEntry& step : steps_)
        if (step.kind == ManifestKind::Folder) folders.push_back(step.path);
    return folders;
}

}  // namespace quill
