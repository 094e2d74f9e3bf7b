// The manifest of an installation: what the writer stores comes back whole,
// and the one reader refuses, as a whole, a record that is cut, damaged or
// names a place an uninstall must not touch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/manifest.h"
#include "services/lecursor.h"
#include "testutil.h"

namespace quill {
namespace {

// The program folder every decode here is checked against. The offset arithmetic at kFirstEntry
// uses its length, which is sizeof minus the terminating NUL.
constexpr char kFolder[] = "C:\\Data";

// Only an entry with the digest flag gets a size and a digest. The digest is a patterned one (byte
// i is i * 7 + 1, so 1, 8, 15, ...), so a round trip that drops, shifts or zeroes a digest byte
// shows up in SameEntry. Entries without the flag keep ManifestEntry's own defaults for both.
ManifestEntry Entry(ManifestKind kind, const Text& path, uint8_t flags = 0, const Text& name = Text()) {
    ManifestEntry e;
    e.kind = kind;
    e.flags = flags;
    e.path = path;
    e.name = name;
    if ((flags & kManifestDigest) != 0) {
        e.size = 1234567;
        for (size_t i = 0; i < kSha256Size; ++i) e.digest[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return e;
}

// Covers each kind with and without its optional parts. That includes a shortcut outside kFolder
// and registry paths that are no file paths, one in lower case, and a registry value with and
// without a name; all of them must still decode as Ok.
Manifest Sample() {
    Manifest m;
    m.programFolder = kFolder;
    m.createdFolder = true;
    m.entries = {
        Entry(ManifestKind::Folder, "C:\\Data\\sub"),
        Entry(ManifestKind::File, "C:\\Data\\sub\\app.exe", kManifestDigest),
        Entry(ManifestKind::Replaced, "C:\\Data\\readme.txt", kManifestDigest),
        Entry(ManifestKind::File, "C:\\Data\\quillui.exe"),
        Entry(ManifestKind::File, "C:\\Users\\Public\\Desktop\\App.lnk", kManifestShortcut),
        Entry(ManifestKind::RegistryKey, "software\\microsoft\\windows\\currentversion\\uninstall\\App"),
        Entry(ManifestKind::RegistryValue, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\app.exe", 0,
              "Path"),
        Entry(ManifestKind::RegistryValue, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\app.exe"),
    };
    return m;
}

// The stored form's digest made right again after a test changed its bytes.
void Reseal(std::vector<uint8_t>& bytes) {
    // The stored form ends in kSha256Size bytes holding the SHA-256 of everything before them. The
    // fields are patched after encoding, so without resealing the decoder would stop at the digest
    // and never reach the field check a case means to test. ASSERT_TRUE returns from this function
    // on failure and leaves the bytes unsealed.
    Sha256 hash;
    uint8_t digest[kSha256Size];
    ASSERT_TRUE(hash.Update(bytes.data(), bytes.size() - kSha256Size) && hash.Finish(digest));
    std::memcpy(bytes.data() + bytes.size() - kSha256Size, digest, kSha256Size);
}

// The result is copied out even when decoding fails, so callers can check what a refusal leaves
// behind, such as no entries and the offending text in culprit.
ManifestStatus Decode(const std::vector<uint8_t>& bytes, Manifest* out = nullptr, Text* culprit = nullptr) {
    Manifest m;
    Text c;
    const ManifestStatus status = DecodeManifest(bytes.data(), bytes.size(), kFolder, m, c);
    if (out != nullptr) *out = m;
    if (culprit != nullptr) *culprit = c;
    return status;
}

// The digest is an array, so it is compared by memcmp over all kSha256Size bytes rather than by
// ==.
bool SameEntry(const ManifestEntry& a, const ManifestEntry& b) {
    return a.kind == b.kind && a.flags == b.flags && a.path == b.path && a.name == b.name && a.size == b.size &&
           std::memcmp(a.digest, b.digest, kSha256Size) == 0;
}

TEST(Manifest, RoundTripKeepsEveryField) {
    // Runs with both values so a createdFolder that is dropped and read back as a default cannot
    // pass.
    for (const bool created : {true, false}) {
        Manifest m = Sample();
        m.createdFolder = created;
        const std::vector<uint8_t> bytes = EncodeManifest(m);
        Manifest back;
        ASSERT_EQ(Decode(bytes, &back), ManifestStatus::Ok);
        EXPECT_EQ(back.programFolder, m.programFolder);
        EXPECT_EQ(back.createdFolder, created);
        ASSERT_EQ(back.entries.size(), m.entries.size());
        for (size_t i = 0; i < m.entries.size(); ++i) EXPECT_TRUE(SameEntry(back.entries[i], m.entries[i])) << i;
    }
    // An installation that made nothing in the folder still has a record.
    Manifest empty;
    // Differs from kFolder in letter case and in a trailing separator, yet decodes as Ok. The
    // check of the program folder therefore ignores both.
    empty.programFolder = "c:\\data\\";
    Manifest back;
    EXPECT_EQ(Decode(EncodeManifest(empty), &back), ManifestStatus::Ok);
    EXPECT_TRUE(back.entries.empty());
}

// Each record holds a valid entry first and the case's entry second. An empty back.entries thus
// proves a refusal discards entries already read, not just the bad one.
TEST(Manifest, HostileEntriesRefuseTheWholeRecord) {
    struct Case {
        const char* path;
        ManifestKind kind;
        uint8_t flags;
        ManifestStatus expected;
    };
    const Case cases[] = {
        {"C:\\Other\\x.txt", ManifestKind::File, kManifestDigest, ManifestStatus::Outside},
        {"C:\\Data", ManifestKind::Folder, 0, ManifestStatus::Outside},
        {"C:\\Data\\", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\", ManifestKind::Folder, 0, ManifestStatus::Outside},
        {"C:\\DataX\\x", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\Data\\..\\Windows\\win.ini", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\Data\\sub\\..\\x", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\Data\\.\\x", ManifestKind::Replaced, 0, ManifestStatus::Outside},
        {"C:\\Data/../x", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\Data\\NUL", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\Data\\con.txt", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\Data\\COM1\\x", ManifestKind::Folder, 0, ManifestStatus::Outside},
        {"C:\\Data\\lpt1 .log", ManifestKind::File, 0, ManifestStatus::Outside},
        {"Data\\x", ManifestKind::File, 0, ManifestStatus::Outside},
        {"\\Data\\x", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:Data\\x", ManifestKind::File, 0, ManifestStatus::Outside},
        {"\\\\.\\C:\\Windows\\x", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\Data\\x:stream", ManifestKind::File, 0, ManifestStatus::Outside},
        {"C:\\Data\\*", ManifestKind::File, 0, ManifestStatus::Outside},
        {"", ManifestKind::File, 0, ManifestStatus::Outside},
        // Shortcuts lie in the Start menu or on a desktop; they still must be plain paths.
        {"C:\\Users\\Public\\Desktop\\..\\x.lnk", ManifestKind::File, kManifestShortcut, ManifestStatus::Outside},
        {"C:\\Users\\Public\\Desktop\\aux.lnk", ManifestKind::File, kManifestShortcut, ManifestStatus::Outside},
        // Accepted: plain paths inside the folder in other spellings.
        {"c:\\data\\SUB\\x.txt", ManifestKind::File, 0, ManifestStatus::Ok},
        {"C:/Data/y.txt", ManifestKind::File, 0, ManifestStatus::Ok},
        {"C:\\Users\\Public\\Desktop\\App.lnk", ManifestKind::File, kManifestShortcut, ManifestStatus::Ok},
    };
    // The outside cases cover the folder itself and its root, a sibling sharing its prefix, dot
    // segments in either slash style, and reserved device names (bare, with an extension, as a
    // folder, with a trailing space). They also cover paths that are relative, drive-relative,
    // rooted without a drive or in the device namespace, a stream colon, a wildcard and the empty
    // path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Manifest m;
        m.programFolder = kFolder;
        m.entries = {Entry(ManifestKind::File, "C:\\Data\\ok.txt"), Entry(c.kind, c.path, c.flags)};
        Manifest back;
        Text culprit;
        EXPECT_EQ(Decode(EncodeManifest(m), &back, &culprit), c.expected);
        if (c.expected != ManifestStatus::Ok) {
            EXPECT_TRUE(back.entries.empty());
            if (c.expected == ManifestStatus::Outside) {
                // The culprit is the path exactly as stored, not a normalised spelling, so the log
                // can name what the record held.
                EXPECT_EQ(culprit, c.path);
            }
        }
    }
    // A NUL inside a path would reach the system as a shorter one.
    Manifest m;
    m.programFolder = kFolder;
    // The explicit length keeps the embedded NUL and the bytes after it, which a C-string
    // constructor would cut off.
    m.entries = {Entry(ManifestKind::File, Text("C:\\Data\\x\0\\..\\y", 14))};
    EXPECT_EQ(Decode(EncodeManifest(m)), ManifestStatus::Outside);
}

// Each pair spells one place two ways: by letter case, a trailing dot, a trailing space, a doubled
// and trailing separator, or slash direction. Duplicates are found after normalising, across
// different kinds (File, then Replaced), and the later entry is the one reported.
TEST(Manifest, TwoEntriesForOnePlaceAreRefused) {
    const std::vector<std::pair<const char*, const char*>> pairs = {
        {"C:\\Data\\a\\x.txt", "c:\\data\\A\\X.TXT"},
        {"C:\\Data\\x.txt", "C:\\Data\\x.txt."},
        {"C:\\Data\\x.txt", "C:\\Data\\x.txt "},
        {"C:\\Data\\sub", "C:\\Data\\\\sub\\"},
        {"C:\\Data\\x.txt", "C:/Data/x.txt"},
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(second);
        Manifest m;
        m.programFolder = kFolder;
        m.entries = {Entry(ManifestKind::File, first), Entry(ManifestKind::Replaced, second)};
        Text culprit;
        EXPECT_EQ(Decode(EncodeManifest(m), nullptr, &culprit), ManifestStatus::Duplicate);
        EXPECT_EQ(culprit, second);
    }
    // A shortcut written twice (two captions that clean to one name) is no
    // place the removal takes, so it may repeat.
    Manifest m;
    m.programFolder = kFolder;
    m.entries = {Entry(ManifestKind::File, "C:\\Menu\\a.lnk", kManifestShortcut),
                 Entry(ManifestKind::Replaced, "C:\\Menu\\a.lnk", kManifestShortcut)};
    // The shortcut path lies outside kFolder and repeats, yet decodes as Ok. Shortcut entries are
    // exempt both from the duplicate check and from the folder bound.
    EXPECT_EQ(Decode(EncodeManifest(m)), ManifestStatus::Ok);
}

TEST(Manifest, AnotherProgramFolderIsRefused) {
    Manifest m = Sample();
    // The stored folder must match the one the caller expects. A subfolder, a root, another
    // folder, a relative path or an empty one all give Outside, with the stored folder as culprit.
    for (const char* folder : {"C:\\Data\\sub", "C:\\", "C:\\Other", "relative", ""}) {
        m.programFolder = folder;
        Text culprit;
        EXPECT_EQ(Decode(EncodeManifest(m), nullptr, &culprit), ManifestStatus::Outside) << folder;
        EXPECT_EQ(culprit, folder);
    }
}

TEST(Manifest, CutOrChangedBytesAreNeverAccepted) {
    const std::vector<uint8_t> bytes = EncodeManifest(Sample());
    // Every proper prefix, from zero bytes up to one short of the whole, must give Cut or Damaged.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const ManifestStatus status = Decode(cut);
        EXPECT_TRUE(status == ManifestStatus::Cut || status == ManifestStatus::Damaged) << length;
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::vector<uint8_t> changed = bytes;
        // Flipping bit 0x20 at each offset, the trailing digest included, must never give Ok.
        changed[at] ^= 0x20;
        EXPECT_NE(Decode(changed), ManifestStatus::Ok) << at;
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    // A single extra byte after the digest is Damaged, not ignored.
    EXPECT_EQ(Decode(longer), ManifestStatus::Damaged);
}

TEST(Manifest, FieldsOutsideTheirBoundsAreRefused) {
    const std::vector<uint8_t> good = EncodeManifest(Sample());
    // These offsets place magic (4 bytes) at 0, version (2) at 4, entry count (4) at 8 and folder
    // length (2) at 12, with the folder text after a 16-byte header. kFirstEntry is therefore 16 +
    // 7 = 23. Within an entry they place kind at +0, flags at +1, path length at +2, name length
    // at +4 and a signed 8-byte size at +8.
    constexpr size_t kFirstEntry = 16 + sizeof(kFolder) - 1;
    struct Case {
        const char* what;
        size_t offset;
        int width;
        uint64_t value;
        ManifestStatus expected;
    };
    // Version 0 is reported as Newer too. A count or text length over its bound gives TooLarge
    // before any check against the remaining data: 60000 exceeds kMaxManifestText, so it is not
    // Cut. One entry too many runs out of bytes (Cut). One too few leaves bytes over (Damaged).
    const Case cases[] = {
        {"magic", 0, 4, 0x464D5352, ManifestStatus::Damaged},
        {"newer version", 4, 2, 2, ManifestStatus::Newer},
        {"version 0", 4, 2, 0, ManifestStatus::Newer},
        {"absurd count", 8, 4, 0xFFFFFFFF, ManifestStatus::TooLarge},
        {"count above the bound", 8, 4, kMaxManifestEntries + 1, ManifestStatus::TooLarge},
        {"count beyond the data", 8, 4, 100000, ManifestStatus::Cut},
        {"one entry more", 8, 4, Sample().entries.size() + 1, ManifestStatus::Cut},
        {"one entry less", 8, 4, Sample().entries.size() - 1, ManifestStatus::Damaged},
        {"folder length above the bound", 12, 2, kMaxManifestText + 1, ManifestStatus::TooLarge},
        {"folder length beyond the data", 12, 2, 60000, ManifestStatus::TooLarge},
        {"unknown kind", kFirstEntry, 1, 9, ManifestStatus::Damaged},
        {"kind 0", kFirstEntry, 1, 0, ManifestStatus::Damaged},
        {"unknown flag", kFirstEntry + 1, 1, 4, ManifestStatus::Damaged},
        {"path length above the bound", kFirstEntry + 2, 2, kMaxManifestText + 1, ManifestStatus::TooLarge},
        {"name length above the bound", kFirstEntry + 4, 2, 0xFFFF, ManifestStatus::TooLarge},
        {"negative size", kFirstEntry + 8, 8, 0x8000000000000000u, ManifestStatus::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        // Writes little-endian values at absolute offsets into the copy. Only the width named by
        // the case is written.
        LeWriter w(bytes.data(), bytes.size());
        if (c.width == 1) w.U8(c.offset, static_cast<uint8_t>(c.value));
        if (c.width == 2) w.U16(c.offset, static_cast<uint16_t>(c.value));
        if (c.width == 4) w.U32(c.offset, static_cast<uint32_t>(c.value));
        if (c.width == 8) w.U64(c.offset, c.value);
        Reseal(bytes);
        EXPECT_EQ(Decode(bytes), c.expected);
    }
}

TEST(Manifest, FileUnchangedComparesSizeAndDigest) {
    quilltest::TempDir dir;
    const std::string path = dir / "app.bin";
    std::vector<uint8_t> content(200000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31);
    quilltest::WriteWholeFile(path, content);
    ManifestEntry e = Entry(ManifestKind::File, path, kManifestDigest);
    e.size = static_cast<int64_t>(content.size());
    Sha256 hash;
    ASSERT_TRUE(hash.Update(content.data(), content.size()) && hash.Finish(e.digest));
    // Matches when the file has the recorded size and its SHA-256 equals the recorded digest.
    EXPECT_TRUE(FileUnchanged(path, e));

    std::vector<uint8_t> changed = content;
    // A single bit at the same size must fail, so the digest is compared, not just the size.
    changed[150000] ^= 1;
    quilltest::WriteWholeFile(path, changed);
    EXPECT_FALSE(FileUnchanged(path, e));
    // One byte shorter must fail as well. A missing file counts as changed, not as unchanged.
    changed.pop_back();
    quilltest::WriteWholeFile(path, changed);
    EXPECT_FALSE(FileUnchanged(path, e));
    EXPECT_FALSE(FileUnchanged(dir / "missing.bin", e));
    // Without a recorded digest (the uninstaller, a shortcut) a file is ours by its name.
    e.flags = kManifestShortcut;
    EXPECT_TRUE(FileUnchanged(path, e));
}

TEST(Manifest, StoredFileIsReadBack) {
    quilltest::TempDir dir;
    const std::string path = dir / "app.manifest";
    // Stores to a real file and loads it back, so the file path is tested, not just the in-memory
    // encoding.
    ASSERT_TRUE(StoreManifest(path, Sample()));
    Manifest back;
    Text culprit;
    EXPECT_EQ(LoadManifest(path, kFolder, back, culprit), ManifestStatus::Ok);
    EXPECT_EQ(back.entries.size(), Sample().entries.size());
    // A file that cannot be read gives Unreadable, kept apart from Cut or Damaged content.
    EXPECT_EQ(LoadManifest(dir / "missing.manifest", kFolder, back, culprit), ManifestStatus::Unreadable);
}

}  // namespace
}  // namespace quill
