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

// What a write at a path would meet, seen without following a link there.
enum class FilePlace : uint8_t {
    Free,        // nothing there yet
    PlainFile,   // a regular file with one name
    Link,        // a symbolic link, a junction or another reparse point, or a name that leads to another file
    HardLinked,  // a regular file with more than one name
    NotAFile,    // a folder, a device or anything else that is not a regular file
};
// Why a write refuses the place, such as "it is a link"; empty for Free and
// PlainFile, the two places a write may go.
const char* FilePlaceRefusal(FilePlace place);
inline bool IsWritablePlace(FilePlace place) { return place == FilePlace::Free || place == FilePlace::PlainFile; }
// What is at `path` now. Nothing there is changed; where nothing seems to be,
// the Win32 backend creates a file under that name and removes it at once,
// because on some systems that is the only way to meet a link that leads
// nowhere (a new file would be created at its target). A path the system
// cannot examine (missing folder, no access) counts as Free: the write itself
// then fails with the system's reason.
FilePlace ExamineFilePlace(const Text& path);
// Opens a file to add to its end: an existing plain file keeps its contents,
// a missing one is created. A link, a file with more than one name and
// anything that is not a regular file are refused before anything is written
// or created: false, and `found` tells what is there. False with `found`
// Free or PlainFile when the system refuses the open (the reason is left for
// LastErrorText).
bool OpenForAppend(BinaryFile& f, const Text& path, FilePlace& found);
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
