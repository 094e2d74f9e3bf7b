// Unbuffered binary file access with 64-bit sizes and positions.
//
// Every operation reports failure through its result and never throws:
// booleans for opens, creates, writes and seeks; byte counts that may fall
// short; 0 for a size and -1 for a position that cannot be had. Two backends
// share this interface: Win32 (CreateFileA and friends) and POSIX; both give
// the same observable behaviour.
#pragma once
#include <cstdint>

#include "services/text.h"

namespace quill {

enum class FileState : uint8_t { Closed, OpenRead, OpenReadWrite };

class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile();  // closes the file if it is open
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    FileState state = FileState::Closed;
    Text path;
#ifdef _WIN32
    void* handle = nullptr;  // HANDLE
#else
    int fd = -1;
#endif
};

// Looks up the 64-bit Win32 entry points (GetFileSizeEx, SetFilePointerEx)
// once; call at program start before any thread exists. Does nothing on POSIX.
// Without it the layer resolves them on first use.
void StartFileLayer();

// Opens an existing file for reading; others may read and write it meanwhile.
// False for a missing file, a folder or denied access.
bool OpenForRead(BinaryFile& f, const Text& path);
// Creates the file or truncates an existing one, with read and write access.
// False in a missing folder, over a read-only file or without access.
bool CreateForWrite(BinaryFile& f, const Text& path);
// Reads up to `count` bytes at the current position. Returns the number read
// (0 at end of file, on error or on a closed handle); `count` is set to it.
int32_t ReadBlock(BinaryFile& f, void* buffer, int32_t& count);
// Seek64 to `position`, then ReadBlock. A refused position gives 0, count 0,
// and leaves the current position unchanged.
int32_t ReadAt(BinaryFile& f, void* buffer, int32_t& count, int64_t position);
// True only when all `count` bytes were written.
bool WriteBlock(BinaryFile& f, const void* buffer, int32_t count);
// Closes the file; closing a handle that is not open does nothing.
void CloseBinaryFile(BinaryFile& f);
// Hands the open handle of `from` (with its state and path) to `to`, which is
// closed first; `from` is left closed. The handle keeps its position.
void TransferBinaryFile(BinaryFile& to, BinaryFile& from);
int64_t GetFileSize64(BinaryFile& f);      // 0 when unknown
int64_t GetFilePosition64(BinaryFile& f);  // -1 when unknown
// Positions from the start of the file. A position beyond the end is
// accepted (a later read returns 0 bytes); a negative one fails.
bool Seek64(BinaryFile& f, int64_t position);

#ifdef _WIN32
// For tests: false makes the layer act as on a system without GetFileSizeEx
// and SetFilePointerEx (the 32-bit route); true looks them up again.
void SetWideFileCallsForTesting(bool available);
#endif

}  // namespace quill
