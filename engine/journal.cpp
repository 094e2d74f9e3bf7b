#include "engine/journal.h"

#include "services/folders.h"
#include "services/pathtext.h"
#include "services/syserror.h"

namespace quill {

Text OldCopyName(const Text& path, int n) {
    return n <= 1 ? path + ".quillset-old" : Concat({path, ".quillset-old", DecimalText(n)});
}

void InstallJournal::FoldersCreated(const std::vector<Text>& folders, InstallLog& log) {
    for (const Text& folder : folders) {
        steps_.push_back({Kind::Folder, folder, Text()});
        log.FolderCreated(folder);
    }
}

bool InstallJournal::BeforeWrite(const Text& path) {
    if (!FileExistsAndNotDevice(path)) {
        steps_.push_back({Kind::NewFile, path, Text()});
        return true;
    }
    // A free name beside the file, so that putting it back is a rename; a
    // bounded search, so that a name no test ever finds free cannot hold
    // the run.
    Text saved;
    for (int n = 1; saved.empty() && n <= kOldCopyNames; ++n) {
        Text name = OldCopyName(path, n);
        if (!FileExistsAndNotDevice(name) && !FolderExists(name)) saved = std::move(name);
    }
    if (saved.empty()) {
        SetLastErrorFileExists();
        return false;
    }
    if (!CopyFileTo(path, saved)) return false;
    steps_.push_back({Kind::Replaced, path, saved});
    return true;
}

void InstallJournal::Commit() {
    for (const Step& step : steps_)
        if (step.kind == Kind::Replaced) DeleteFileAt(step.saved);
    steps_.clear();
}

void InstallJournal::Rollback(InstallLog& log) {
    for (size_t i = steps_.size(); i-- > 0;) {
        const Step& step = steps_[i];
        switch (step.kind) {
            case Kind::NewFile:
                if (DeleteFileAt(step.path)) log.Removed(step.path);
                break;
            case Kind::Replaced:
                if (MoveFileOver(step.saved, step.path)) log.Restored(step.path);
                break;
            case Kind::Folder:
                if (RemoveEmptyFolder(step.path)) log.Removed(step.path);
                break;
        }
    }
    steps_.clear();
}

std::vector<Text> InstallJournal::CreatedFolders() const {
    std::vector<Text> folders;
    for (const Step& step : steps_)
        if (step.kind == Kind::Folder) folders.push_back(Text(step.path));  // by move, as the other lists grow
    return folders;
}

}  // namespace quill
