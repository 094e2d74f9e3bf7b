// POSIX backend of the file access layer: plain descriptors, 64-bit offsets,
// no buffering. Behaves as the Win32 backend does: a folder cannot be opened,
// and a file without any write permission bit counts as read-only and cannot
// be recreated, even for a caller (such as root) whom the system would let
// write it anyway.
#define _FILE_OFFSET_BITS 64  // 64-bit off_t on 32-bit hosts as well

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "services/binaryfile.h"
#include "services/posixpath.h"

static_assert(sizeof(off_t) >= sizeof(int64_t), "the file layer needs 64-bit file offsets");

namespace quill {
namespace {

// Rebinds the handle to `path`, closing whatever it still had open.
void Bind(BinaryFile& f, const Text& path) {
    CloseBinaryFile(f);
    f.path = path;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool IsOpen(const BinaryFile& f) { return f.state != FileState::Closed && f.fd >= 0; }

FilePlace PlaceOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return FilePlace::Link;
    if (!S_ISREG(st.st_mode)) return FilePlace::NotAFile;
    return st.st_nlink > 1 ? FilePlace::HardLinked : FilePlace::PlainFile;
}

}  // namespace

FilePlace ExamineFilePlace(const Text& path) {
    struct stat st;
    if (!IsUsablePath(path) || ::lstat(NativePath(path).c_str(), &st) != 0) return FilePlace::Free;
    return PlaceOf(st);
}

bool OpenForAppend(BinaryFile& f, const Text& path, FilePlace& found) {
    Bind(f, path);
    found = FilePlace::Free;
    if (!IsUsablePath(path)) return false;
    // A link at the path fails the open instead of being followed, and a
    // FIFO does not wait for a reader.
    const int fd = OpenRetrying(NativePath(path).c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0) {
        const int error = errno;
        found = ExamineFilePlace(path);
        errno = error;
        return false;
    }
    found = ::fstat(fd, &st) == 0 ? PlaceOf(st) : FilePlace::NotAFile;
    if (found != FilePlace::PlainFile) {
        ::close(fd);
        return false;
    }
    f.fd = fd;
    f.state = FileState::OpenReadWrite;
    return true;
}

BinaryFile::~BinaryFile() { CloseBinaryFile(*this); }

void StartFileLayer() {}

bool OpenForRead(BinaryFile& f, const Text& path) {
    Bind(f, path);
    if (!IsUsablePath(path)) return false;
    const int fd = OpenRetrying(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    f.fd = fd;
    f.state = FileState::OpenRead;
    return true;
}

bool CreateForWrite(BinaryFile& f, const Text& path) {
    Bind(f, path);
    if (!IsUsablePath(path)) return false;
    // A new file needs no checks. An existing one is opened without
    // truncation first, so that a read-only file is refused before it loses
    // its contents. Two rounds cover a file deleted between the attempts.
    for (int round = 0; round < 2; ++round) {
        int fd = OpenRetrying(NativePath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) return false;
            // A link at the name fails here instead of being followed.
            fd = OpenRetrying(NativePath(path).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                return false;
            }
            struct stat st;
            bool usable = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) &&
                          (st.st_mode & kAnyWriteBit) != 0;
            // Only regular files have a length to cut; devices are used as they are.
            if (usable && S_ISREG(st.st_mode)) {
                int rc;
                do rc = ::ftruncate(fd, 0);
                while (rc != 0 && errno == EINTR);
                usable = rc == 0;
            }
            if (!usable) {
                ::close(fd);
                return false;
            }
        }
        f.fd = fd;
        f.state = FileState::OpenReadWrite;
        return true;
    }
    return false;
}

int32_t ReadBlock(BinaryFile& f, void* buffer, int32_t& count) {
    const int32_t wanted = count;
    count = 0;
    if (!IsOpen(f) || buffer == nullptr || wanted <= 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    // A regular file delivers less than asked only at its end or when a
    // signal arrives; keep reading until the block is full or the end is met.
    while (done < wanted) {
        const ssize_t n = ::read(f.fd, out + done, static_cast<size_t>(wanted - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done == 0) return 0;
            break;  // the bytes already delivered stay delivered
        }
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    count = done;
    return done;
}

bool WriteBlock(BinaryFile& f, const void* buffer, int32_t count) {
    if (!IsOpen(f) || buffer == nullptr || count < 0) return false;
    const auto* in = static_cast<const unsigned char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(f.fd, in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;  // nothing moves: the device is full
        done += static_cast<int32_t>(n);
    }
    return true;
}

void CloseBinaryFile(BinaryFile& f) {
    // A close interrupted by a signal has still released the descriptor on
    // Linux, so it is never repeated.
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    f.state = FileState::Closed;
}

int64_t GetFileSize64(BinaryFile& f) {
    if (!IsOpen(f)) return 0;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

int64_t GetFilePosition64(BinaryFile& f) {
    if (!IsOpen(f)) return -1;
    const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

bool Seek64(BinaryFile& f, int64_t position) {
    if (!IsOpen(f) || position < 0) return false;
    return ::lseek(f.fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

}  // namespace quill
