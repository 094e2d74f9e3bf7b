// The manifest: the record of what one installation made, kept beside its
// registry record so that an uninstall or a later upgrade removes exactly
// that. It lists the folders and files the run created (a file with its size
// and SHA-256 digest, taken while it was written), the files it wrote over,
// its shortcuts and the registry keys and values it wrote, and whether the
// run created the program folder itself.
//
// Stored layout, little-endian (version 1):
//
//   header, 16 bytes
//     0   4  magic "QSMF"
//     4   2  version
//     6   2  flags: bit 0, the run created the program folder
//     8   4  entry count
//     12  2  length of the program folder's path
//     14  2  zero
//   the program folder's path
//   each entry: 48 bytes, then its path, then its name
//     0   1  kind (ManifestKind)
//     1   1  flags (kManifestDigest, kManifestShortcut)
//     2   2  length of the path
//     4   2  length of the name
//     6   2  zero
//     8   8  size in bytes (with kManifestDigest)
//     16  32 SHA-256 of the contents (with kManifestDigest)
//   SHA-256 of every byte before it, 32 bytes; the file ends there.
//
// A stored manifest is outside input like every recorded value: the one
// reader below checks all of it before anything is removed, and refuses a
// manifest that is cut, damaged or names a place it may not as a whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/list.h"
#include "services/syscrypto.h"
#include "services/text.h"

namespace quill {

enum class ManifestKind : uint8_t {
    Folder = 1,         // a folder the run created
    File = 2,           // a file the run created
    Replaced = 3,       // a file that was there and the run wrote over
    RegistryKey = 4,    // a registry key the run created, below the scope's root
    RegistryValue = 5,  // a value the run wrote: `path` is its key, `name` the value
};

inline constexpr uint8_t kManifestDigest = 1;    // `size` and `digest` hold what was written
inline constexpr uint8_t kManifestShortcut = 2;  // a shortcut file (in the Start menu or on a desktop)
// Never stored: the writer leaves the entry out (a change the run made
// outside the program folder, which the registry record names instead).
inline constexpr uint8_t kManifestNotStored = 0x80;

struct ManifestEntry {
    ManifestKind kind = ManifestKind::File;
    uint8_t flags = 0;
    Text path;
    Text name;
    int64_t size = 0;
    uint8_t digest[kSha256Size] = {};
};

struct Manifest {
    Text programFolder;
    bool createdFolder = false;  // the run created the program folder itself
    List<ManifestEntry> entries;
};

inline constexpr uint16_t kManifestVersion = 1;
// Bounds of the reader: more entries than any package can hold files and
// folders, paths longer than Windows takes, and files above this size are
// not an installation's record.
inline constexpr uint32_t kMaxManifestEntries = 1024 * 1024;
inline constexpr uint16_t kMaxManifestText = 4096;
inline constexpr int64_t kMaxManifestBytes = 64 * 1024 * 1024;

// The stored form of the manifest of `programFolder` with `entries` (those
// flagged kManifestNotStored left out); empty when the system offers no
// SHA-256.
std::vector<uint8_t> EncodeManifest(const Text& programFolder, bool createdFolder,
                                    const List<ManifestEntry>& entries);
inline std::vector<uint8_t> EncodeManifest(const Manifest& m) {
    return EncodeManifest(m.programFolder, m.createdFolder, m.entries);
}

enum class ManifestStatus : uint8_t {
    Ok,
    Unreadable,  // the file cannot be opened or read
    Cut,         // it ends before what its header and entries announce
    Damaged,     // wrong magic, a digest that does not match, an unknown kind, bytes after the end
    Newer,       // a version this reader does not know
    TooLarge,    // counts or lengths beyond the bounds above
    Outside,     // a path that is not a plain path inside the program folder (see DecodeManifest)
    Duplicate,   // two entries name one place
};

// The fixed text for a status that is not Ok, such as "it is cut short".
const char* ManifestStatusText(ManifestStatus status);

// The one reader. Ok only when all of this holds:
//   - the header, every entry and the digest are there and the digest matches;
//   - the recorded program folder is `programFolder` (compared canonically);
//   - every path is a plain absolute path: no "." or ".." component, no device
//     name in any component, no NUL, a canonical form (services/winpath.h);
//   - every folder and file, shortcuts aside, lies strictly inside the program
//     folder, and no two of them land on one place;
//   - counts and lengths are within the bounds above.
// Otherwise `manifest` must not be used (a path at fault leaves its entries
// empty) and `culprit` names the path at fault (Outside, Duplicate).
ManifestStatus DecodeManifest(const uint8_t* data, size_t size, const Text& programFolder, Manifest& manifest,
                              Text& culprit);

// Reads the file at `path` and decodes it as above.
ManifestStatus LoadManifest(const Text& path, const Text& programFolder, Manifest& manifest, Text& culprit);

// Writes the stored form to `path`, never through a link or over anything
// but a plain file. False (the reason left for LastErrorText) when it could
// not be written whole.
bool StoreManifest(const Text& path, const Text& programFolder, bool createdFolder,
                   const List<ManifestEntry>& entries);
inline bool StoreManifest(const Text& path, const Manifest& m) {
    return StoreManifest(path, m.programFolder, m.createdFolder, m.entries);
}

// True when the file at `path` still has the size and digest the entry
// recorded; entries without a digest count as unchanged.
bool FileUnchanged(const Text& path, const ManifestEntry& entry);

// True for a folder or file entry (not a shortcut, not a registry entry):
// what removal by the manifest takes.
inline bool IsOwnedPath(const ManifestEntry& e) {
    return e.kind <= ManifestKind::Replaced && (e.flags & kManifestShortcut) == 0;
}

}  // namespace quill
