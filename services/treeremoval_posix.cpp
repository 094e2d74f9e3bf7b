// The removal walks' file-system calls on POSIX hosts: lstat, so a symbolic
// link is seen as itself, and unlink for every link, whatever it points to.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/diskentry.h"
#include "services/posixpath.h"

namespace quill {

namespace {

DiskEntry Classify(const char* native) {
    DiskEntry entry;
    struct stat st;
    if (::lstat(native, &st) != 0) {
        entry.kind = errno == ENOENT || errno == ENOTDIR ? EntryKind::Absent : EntryKind::Unreadable;
        return entry;
    }
    entry.readOnly = (st.st_mode & S_IWUSR) == 0;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        const bool folder = ::stat(native, &target) == 0 && S_ISDIR(target.st_mode);
        entry.kind = folder ? EntryKind::FolderLink : EntryKind::FileLink;
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = EntryKind::Folder;
    } else {
        entry.kind = S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
    }
    return entry;
}

// Closes a folder listing when it goes out of scope.
class Listing {
public:
    explicit Listing(const char* path) : dir_(::opendir(path)) {}
    ~Listing() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

}  // namespace

// Native paths throughout: a listed name is used as the bytes it is (a
// backslash in it is no separator here).
Text SystemPath(const Text& path) {
    if (!IsUsablePath(path)) return Text();
    Text system = NativePath(path);
    while (system.size() > 1 && system.back() == '/') system.pop_back();
    return system;
}

Text ChildPath(const Text& folder, const Text& name) { return folder + "/" + name; }

DiskEntry ProbeEntry(const Text& path) {
    if (path.empty()) {
        errno = EINVAL;
        return DiskEntry{Text(), EntryKind::Unreadable, false};
    }
    return Classify(path.c_str());
}

bool ListEntries(const Text& folder, std::vector<DiskEntry>& entries) {
    const std::string& native = folder;
    const Listing listing(native.c_str());
    if (listing.get() == nullptr) return false;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(listing.get());
        if (item == nullptr) return errno == 0;
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        DiskEntry entry = Classify((native + "/" + name).c_str());
        entry.name = name;
        entries.push_back(std::move(entry));
    }
}

void MakeRemovable(const Text& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        ::chmod(folder.c_str(), (st.st_mode | S_IRWXU) & 07777);
}

bool RemoveEntry(const Text& path, const DiskEntry& entry) {
    if (entry.kind == EntryKind::Folder) return ::rmdir(path.c_str()) == 0;
    // A read-only file needs no change: removing a name is a change to its folder.
    return ::unlink(path.c_str()) == 0;
}

bool IsNotEmptyError(uint32_t code) { return code == ENOTEMPTY || code == EEXIST; }

}  // namespace quill
