/*
 * Opens, creates and reads files on std::filesystem paths, and turns each failure into a message
 * that quotes the name, with an exit code from ReadWholeFile. Every opened file comes back as a
 * FileHandle, which closes it when the handle goes out of scope.
 */
#include "builder/fileio.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "builder/outcome.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quill::pack {
namespace fs = std::filesystem;

std::string ShowPath(const fs::path& path) {
    const std::u8string u = path.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

FileHandle OpenFile(const fs::path& path, const char* mode, std::string& problem) {
    errno = 0;
#ifdef _WIN32
    // Only the first letter of mode is read: 'r' opens for binary reading, anything else creates
    // or truncates for binary writing.
    const wchar_t* wmode = (mode[0] == 'r') ? L"rb" : L"wb";
    std::FILE* f = _wfopen(path.c_str(), wmode);
#else
    std::FILE* f = std::fopen(path.c_str(), mode);
#endif
    if (!f) problem = "'" + ShowPath(path) + "': " + std::strerror(errno ? errno : EIO);
    return FileHandle(f);
}

FileHandle CreateNewFile(const fs::path& path, std::string& problem) {
#ifdef _WIN32
    std::error_code ec;
    if (fs::exists(path, ec)) {
        problem = "'" + ShowPath(path) + "' exists already";
        return FileHandle();
    }
    return OpenFile(path, "wb", problem);
#else
    errno = 0;
    // O_EXCL makes the open fail with EEXIST when the name exists, so an existing file is never
    // truncated; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        problem = "'" + ShowPath(path) + "': " + std::strerror(errno);
        return FileHandle();
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        problem = "'" + ShowPath(path) + "': " + std::strerror(errno);
        ::close(fd);
    }
    return FileHandle(f);
#endif
}

bool ReadWholeFile(const fs::path& path, std::string& data, uint64_t maxBytes, int& code,
                   std::string& problem) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) {
        code = kExitInput;
        problem = "'" + ShowPath(path) + "' does not exist";
        return false;
    }
    if (!fs::is_regular_file(st)) {
        code = kExitInput;
        problem = "'" + ShowPath(path) + "' is not a file";
        return false;
    }
    const uintmax_t size = fs::file_size(path, ec);
    // A size that cannot be read does not fail here; the read loop below still enforces maxBytes,
    // holding at most one buffer more before it gives up.
    if (!ec && size > maxBytes) {
        code = kExitInput;
        problem = "'" + ShowPath(path) + "' is too large (" + std::to_string(size) + " bytes)";
        return false;
    }
    FileHandle f = OpenFile(path, "rb", problem);
    if (!f) {
        code = kExitIo;
        return false;
    }
    data.clear();
    char buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, f.get());
        data.append(buffer, n);
        if (data.size() > maxBytes) {
            code = kExitInput;
            problem = "'" + ShowPath(path) + "' is too large";
            return false;
        }
        // A short read ends the loop at end of file and on error alike; ferror below tells the two
        // apart.
        if (n < sizeof buffer) break;
    }
    if (std::ferror(f.get())) {
        code = kExitIo;
        problem = "'" + ShowPath(path) + "': read error";
        return false;
    }
    return true;
}

bool ModificationTime(const fs::path& path, int64_t& unixSeconds) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec) return false;
    // file_clock has its own epoch, and to_sys converts to system_clock; floor rounds times before
    // the Unix epoch down, so half a second before it gives -1.
    const auto sys = std::chrono::file_clock::to_sys(t);
    unixSeconds = std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
    return true;
}

fs::path OwnFolder(const char* argv0) {
    std::error_code ec;
#ifdef _WIN32
    (void)argv0;
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // A count equal to the buffer size means the name was cut short, so the folder counts as
    // unknown.
    if (n == 0 || n >= 32768) return fs::path();
    return fs::path(std::wstring(buffer, n)).parent_path();
#else
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) {
        // A bare argv0 without '/' was looked up through PATH, so resolving it against the current
        // folder would name the wrong place.
        if (!argv0 || !std::strchr(argv0, '/')) return fs::path();
        self = fs::absolute(fs::path(argv0), ec);
        if (ec) return fs::path();
    }
    return self.parent_path();
#endif
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace quill::pack
