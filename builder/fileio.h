// Whole-file and streamed file access for the builder, on std::filesystem
// paths so that names outside the ANSI code page work on Windows too.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace quill::pack {

struct FileCloser {
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// fopen on a filesystem path; `mode` is "rb" or "wb". Null on failure, with
// the system's reason in `problem`.
FileHandle OpenFile(const std::filesystem::path& path, const char* mode, std::string& problem);

// Creates a new file that did not exist (exclusive create where the system
// offers it). Null on failure.
FileHandle CreateNewFile(const std::filesystem::path& path, std::string& problem);

// Reads a whole file of at most `maxBytes`. On failure `code` is kExitInput
// for a missing file or folder, kExitIo for read errors, and `problem` reads
// "'name' ...".
bool ReadWholeFile(const std::filesystem::path& path, std::string& data, uint64_t maxBytes,
                   int& code, std::string& problem);

// The last modification time in whole seconds since 1970-01-01 UTC.
bool ModificationTime(const std::filesystem::path& path, int64_t& unixSeconds);

// The folder of the running executable, or empty when unknown.
std::filesystem::path OwnFolder(const char* argv0);

// A path as UTF-8 text for messages.
std::string ShowPath(const std::filesystem::path& path);

// True when standard error is a terminal.
bool StderrIsTerminal();

}  // namespace quill::pack
