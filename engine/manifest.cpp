/*
 * Writes, reads and checks the manifest's byte form, and compares an installed file against what
 * the manifest recorded for it. EncodeManifest lays out the header, the folder path, the entries
 * and a trailing SHA-256. DecodeManifest checks the structure and the digest first, and only then
 * checks every path against the expected program folder. LoadManifest and StoreManifest wrap those
 * two in file access, and FileUnchanged rehashes a file in chunks against one entry.
 */
#include "engine/manifest.h"

#include <cstring>
#include <memory>
#include <utility>

#include "services/binaryfile.h"
#include "services/folders.h"
#include "services/lecursor.h"
#include "services/pathset.h"
#include "services/pathtext.h"
#include "services/removalguard.h"
#include "services/winpath.h"

namespace quill {

namespace {

namespace header {
// These are byte offsets inside the 16-byte header. Offset 14 is never written, so it stays zero
// from the zero-filled output buffer.
constexpr size_t kMagic = 0;
constexpr size_t kVersion = 4;
constexpr size_t kFlags = 6;
constexpr size_t kCount = 8;
constexpr size_t kFolderLength = 12;
constexpr size_t kSize = 16;
constexpr uint32_t kMagicValue = 0x464D5351;  // "QSMF"
constexpr uint16_t kCreatedFolder = 1;
}  // namespace header

namespace entry {
// These are byte offsets inside each entry's 48 fixed bytes. The path follows them, then the name.
// Offset 6 is left zero.
constexpr size_t kKind = 0;
constexpr size_t kFlags = 1;
constexpr size_t kPathLength = 2;
constexpr size_t kNameLength = 4;
constexpr size_t kFileSize = 8;
constexpr size_t kDigest = 16;
constexpr size_t kSize = 48;
}  // namespace entry

bool Digest(const uint8_t* data, size_t size, uint8_t (&digest)[kSha256Size]) {
    Sha256 hash;
    return hash.Update(data, size) && hash.Finish(digest);
}

// A path the reader accepts at all: no NUL, no "." or ".." component, no
// device name, and a canonical form.
bool PlainPath(const Text& path, Text& canonical) {
    if (path.find('\0') != Text::npos || HasReservedDeviceComponent(path)) return false;
    for (size_t start = 0; start <= path.size();) {
        size_t end = start;
        while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
        const size_t length = end - start;
        // A component of one or two characters that starts and ends with a dot is "." or "..". For
        // example, in C:\a\..\b the third component has length 2 with a dot at both ends, so the
        // path is refused.
        if (length > 0 && length <= 2 && path[start] == '.' && path[end - 1] == '.') return false;
        start = end + 1;
    }
    return CanonicalWindowsPath(path, canonical);
}

}  // namespace

std::vector<uint8_t> EncodeManifest(const Text& programFolder, bool createdFolder,
                                    const List<ManifestEntry>& entries) {
    // Only a registry value's name is stored (the journal keeps a replaced
    // file's copy there).
    auto name = [](const ManifestEntry& e) { return e.kind == ManifestKind::RegistryValue ? e.name.size() : 0; };
    // The size is fixed before anything is written: 16 header bytes, the folder path and the
    // 32-byte digest, plus 48 bytes, the path and the stored name for each kept entry. For
    // example, folder C:\P (4 bytes) with one file C:\P\a (6 bytes) gives 16+4+32+48+6 = 106
    // bytes.
    size_t size = header::kSize + programFolder.size() + kSha256Size;
    uint32_t count = 0;
    for (const ManifestEntry& e : entries)
        if ((e.flags & kManifestNotStored) == 0) {
            size += entry::kSize + e.path.size() + name(e);
            ++count;
        }
    std::vector<uint8_t> out(size);
    LeWriter w(out.data(), out.size());
    w.U32(header::kMagic, header::kMagicValue);
    w.U16(header::kVersion, kManifestVersion);
    w.U16(header::kFlags, createdFolder ? header::kCreatedFolder : 0);
    w.U32(header::kCount, count);
    w.U16(header::kFolderLength, static_cast<uint16_t>(programFolder.size()));
    size_t at = header::kSize;
    auto text = [&](const Text& t, size_t length) {
        w.Bytes(at, reinterpret_cast<const uint8_t*>(t.data()), length);
        at += length;
    };
    text(programFolder, programFolder.size());
    for (const ManifestEntry& e : entries) {
        if ((e.flags & kManifestNotStored) != 0) continue;
        w.U8(at + entry::kKind, static_cast<uint8_t>(e.kind));
        w.U8(at + entry::kFlags, e.flags);
        w.U16(at + entry::kPathLength, static_cast<uint16_t>(e.path.size()));
        w.U16(at + entry::kNameLength, static_cast<uint16_t>(name(e)));
        w.I64(at + entry::kFileSize, e.size);
        w.Bytes(at + entry::kDigest, e.digest, kSha256Size);
        at += entry::kSize;
        text(e.path, e.path.size());
        // A Replaced entry's name is written with length 0, so the name of its put-aside copy
        // never reaches the stored form.
        text(e.name, name(e));
    }
    uint8_t digest[kSha256Size];
    // The digest covers every byte before it. In the example above it hashes bytes 0 to 73 and is
    // stored at 74 to 105.
    if (!Digest(out.data(), at, digest)) return {};
    w.Bytes(at, digest, kSha256Size);
    return out;
}

const char* ManifestStatusText(ManifestStatus status) {
    switch (status) {
        case ManifestStatus::Ok: break;
        case ManifestStatus::Unreadable: return "it cannot be read";
        case ManifestStatus::Cut: return "it is cut short";
        case ManifestStatus::Damaged: return "it is damaged";
        case ManifestStatus::Newer: return "it was written by a newer Quillset";
        case ManifestStatus::TooLarge: return "it lists more than any installation can";
        case ManifestStatus::Outside: return "it names a place outside the program folder";
        case ManifestStatus::Duplicate: return "it names one place twice";
    }
    return "";
}

ManifestStatus DecodeManifest(const uint8_t* data, size_t size, const Text& programFolder, Manifest& m,
                              Text& culprit) {
    m.entries.clear();
    culprit.clear();
    const LeReader r(data, size);
    // The header and the digest must both be present. This also keeps size - kSha256Size below
    // from wrapping around.
    if (!r.Fits(0, header::kSize + kSha256Size)) return ManifestStatus::Cut;
    if (r.U32(header::kMagic) != header::kMagicValue) return ManifestStatus::Damaged;
    // Any version other than kManifestVersion, an older one included, is reported as Newer.
    if (r.U16(header::kVersion) != kManifestVersion) return ManifestStatus::Newer;
    const uint32_t count = r.U32(header::kCount);
    if (count > kMaxManifestEntries) return ManifestStatus::TooLarge;
    // The body ends where the digest begins; every announced byte must fit in it.
    const size_t body = size - kSha256Size;
    const LeReader b(data, body);
    // Each entry needs at least its 48 fixed bytes, so a count that cannot fit is refused before
    // any entry is built. For example, a 100-byte body holds at most 2 entries, so a count of 3 is
    // Cut.
    if (body / entry::kSize < count) return ManifestStatus::Cut;
    m.createdFolder = (r.U16(header::kFlags) & header::kCreatedFolder) != 0;
    size_t at = header::kSize;
    // Reads through the body reader, so a path or a name can never run into the trailing digest.
    auto text = [&](size_t length, Text& out) {
        if (!b.Fits(at, length)) return false;
        out.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return true;
    };
    const size_t folderLength = r.U16(header::kFolderLength);
    if (folderLength > kMaxManifestText) return ManifestStatus::TooLarge;
    if (!text(folderLength, m.programFolder)) return ManifestStatus::Cut;
    for (uint32_t i = 0; i < count; ++i) {
        if (!b.Fits(at, entry::kSize)) return ManifestStatus::Cut;
        ManifestEntry& e = m.entries.emplace_back();
        const uint8_t kind = b.U8(at + entry::kKind);
        e.kind = static_cast<ManifestKind>(kind);
        e.flags = b.U8(at + entry::kFlags);
        e.size = b.I64(at + entry::kFileSize);
        b.Bytes(at + entry::kDigest, e.digest, kSha256Size);
        const size_t pathLength = b.U16(at + entry::kPathLength);
        const size_t nameLength = b.U16(at + entry::kNameLength);
        // Kinds outside 1 to 5 and any flags value above 3 are refused. This includes
        // kManifestNotStored, which never appears in a stored entry.
        if (kind < 1 || kind > 5 || e.flags > 3 || e.size < 0) return ManifestStatus::Damaged;
        if (pathLength > kMaxManifestText || nameLength > kMaxManifestText) return ManifestStatus::TooLarge;
        at += entry::kSize;
        if (!text(pathLength, e.path) || !text(nameLength, e.name)) return ManifestStatus::Cut;
    }
    // Bytes left over between the last entry and the digest make the record Damaged.
    if (at != body) return ManifestStatus::Damaged;
    uint8_t digest[kSha256Size];
    if (!Digest(data, body, digest) || std::memcmp(digest, data + body, kSha256Size) != 0)
        return ManifestStatus::Damaged;

    // Every path is checked only once the whole record is known to be intact.
    Text base, canonical;
    // fault starts at the program folder, which is named when that folder is not a plain path or
    // is not the expected one.
    const Text* fault = &m.programFolder;
    ManifestStatus status = ManifestStatus::Outside;
    if (PlainPath(m.programFolder, base) && SamePath(m.programFolder, programFolder)) {
        CanonicalPathSet seen(count);
        status = ManifestStatus::Ok;
        for (const ManifestEntry& e : m.entries) {
            // A registry entry names a key, not a path; the uninstall takes
            // none of them.
            if (e.kind >= ManifestKind::RegistryKey) continue;
            fault = &e.path;
            // A shortcut entry must still be a plain path, but it may lie outside the folder and
            // is not checked for duplicates.
            const bool owned = IsOwnedPath(e);
            if (!PlainPath(e.path, canonical) || (owned && !CanonicalIsStrictlyBelow(canonical, base))) {
                status = ManifestStatus::Outside;
                break;
            }
            // The canonical form is added, so a false return marks a second owned entry for a
            // place already seen.
            if (owned && !seen.Add(std::move(canonical))) {
                status = ManifestStatus::Duplicate;
                break;
            }
        }
    }
    // Only the path checks clear the entries. The structural returns above leave whatever was
    // parsed so far, and the caller must not use that either.
    if (status != ManifestStatus::Ok) {
        culprit = *fault;
        m.entries.clear();
    }
    return status;
}

ManifestStatus LoadManifest(const Text& path, const Text& programFolder, Manifest& manifest, Text& culprit) {
    culprit.clear();
    BinaryFile file;
    if (!OpenForRead(file, path)) return ManifestStatus::Unreadable;
    const int64_t size = GetFileSize64(file);
    if (size > kMaxManifestBytes) return ManifestStatus::TooLarge;
    // One spare byte gives a non-null buffer even for an empty file, which DecodeManifest then
    // reports as Cut. The 64 MiB bound keeps the size within int32_t for the read.
    const std::unique_ptr<uint8_t[]> data(new uint8_t[static_cast<size_t>(size) + 1]);
    int32_t count = static_cast<int32_t>(size);
    if (ReadBlock(file, data.get(), count) != static_cast<int32_t>(size)) return ManifestStatus::Unreadable;
    return DecodeManifest(data.get(), static_cast<size_t>(size), programFolder, manifest, culprit);
}

bool StoreManifest(const Text& path, const Text& programFolder, bool createdFolder,
                   const List<ManifestEntry>& entries) {
    const std::vector<uint8_t> data = EncodeManifest(programFolder, createdFolder, entries);
    if (data.empty() || !IsWritablePlace(ExamineFilePlace(path))) return false;
    BinaryFile file;
    return CreateForWrite(file, path) && WriteBlock(file, data.data(), static_cast<int32_t>(data.size()));
}

bool FileUnchanged(const Text& path, const ManifestEntry& entry) {
    // Entries without kManifestDigest, shortcuts among them, are not checked at all.
    if ((entry.flags & kManifestDigest) == 0) return true;
    BinaryFile file;
    // A size mismatch fails before any content is read.
    if (!OpenForRead(file, path) || GetFileSize64(file) != entry.size) return false;
    constexpr int32_t kChunk = 65536;
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
    Sha256 hash;
    for (int64_t left = entry.size; left > 0;) {
        // For example, a 150000-byte file is hashed in reads of 65536, 65536 and 18928 bytes. A
        // read that returns nothing before the recorded size is reached fails the comparison.
        int32_t count = left < kChunk ? static_cast<int32_t>(left) : kChunk;
        const int32_t got = ReadBlock(file, buffer.get(), count);
        if (got <= 0 || !hash.Update(buffer.get(), static_cast<size_t>(got))) return false;
        left -= got;
    }
    uint8_t digest[kSha256Size];
    return hash.Finish(digest) && std::memcmp(digest, entry.digest, kSha256Size) == 0;
}

}  // namespace quill
