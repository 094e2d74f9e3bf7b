// The one package reader: what it refuses, what it hands out, and that the
// engine extracts from the file it opened rather than from the path again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

#include "engine/installengine.h"
#include "engineaccess.h"
#include "package/extrecords.h"
#include "package/reader.h"
#include "packagefixture.h"
#include "testutil.h"

using namespace quill;
using namespace quilltest;

namespace {

// One entry of one 8-byte block: header at 300, chain at 1156 (20 bytes),
// the directory record at 1176, the trailer at 2032, licenseOffset 2040.
constexpr size_t kRecord = 1176;
// The damage cases below patch kRecord + 808 as the entry's data offset and kTrailer + 4 as the
// entry count, as their descriptions name them.
constexpr size_t kTrailer = 2032;

// Both fills give packages of the same size and layout, so the offsets above hold for either, and
// only the extracted bytes tell them apart.
Bytes OneEntryPackage(char fill) {
    Fixture fx;
    fx.entries.push_back({"a.txt", "\\docs", RawBlock(Bytes(8, static_cast<uint8_t>(fill)), true)});
    return fx.Build();
}

// Writes little-endian through the unsigned type, so negative values such as -300 or INT64_MIN
// come out as their two's-complement bytes.
void PutI64(Bytes& b, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
void PutI32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Gives the engine an already checked PackageView instead of a path to open. It keeps a reference,
// so the view must outlive the owner. Progress and completion calls are dropped.
class ViewOwner : public EngineOwner {
public:
    ViewOwner(std::string path, PackageView& view) : path_(std::move(path)), view_(view) {}
    const InstallerConfig& Config() const override { return view_.info.config; }
    Text PackagePath() const override { return path_; }
    PackageView* OpenedPackage() override { return &view_; }
    void ShowProgress(int32_t) override {}
    void InstallDone() override {}

private:
    std::string path_;
    PackageView& view_;
};

// The install destination is given with backslashes, e.g. /tmp/x/target becomes \tmp\x\target.
std::string WinPath(const std::filesystem::path& p) {
    std::string s = p.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// A checked view of `path` and an engine that loaded its directory from it.
struct ViewRig {
    // view is declared before owner, so view is built first and owner binds to a live object. The
    // engine is created even when opening failed, and loaded needs both steps to succeed.
    ViewRig(const TempDir& dir, const std::string& path) : owner(path, view) {
        PackageCheck check;
        opened = OpenPackageView(path, view, check);
        EXPECT_TRUE(opened) << DescribePackageCheck(view.info, check);
        engine = std::make_unique<tinstallengine>(owner);
        InstallRequest request;
        request.destination = WinPath(dir.path() / "target");
        request.overwrite = true;
        loaded = opened && engine->Open(request);
    }
    PackageView view;
    ViewOwner owner;
    std::unique_ptr<tinstallengine> engine;
    bool opened = false;
    bool loaded = false;
};

}  // namespace

// The data area starts after the 856-byte header at 300, so 300 + 856 = 1156, where the single
// 20-byte chain lies. It ends at kRecord = 1176, where the directory begins. With no certificate,
// packageEnd is the file size, and the view keeps its file open for reading.
TEST(PackageView, HandsOutTheCheckedPieces) {
    TempDir dir;
    const Bytes bytes = OneEntryPackage('a');
    WriteWholeFile(dir / "p.exe", bytes);
    PackageView view;
    PackageCheck check;
    ASSERT_TRUE(OpenPackageView(dir / "p.exe", view, check)) << DescribePackageCheck(view.info, check);
    EXPECT_TRUE(check.Ok());
    EXPECT_EQ(view.packageEnd, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(view.dataStart, 300 + 856);
    EXPECT_EQ(view.dataEnd, static_cast<int64_t>(kRecord));
    ASSERT_EQ(view.info.entries.size(), 1u);
    EXPECT_EQ(view.ChainStart(view.info.entries[0]), 1156);
    // The fixture writes no extension records, so both areas read as empty.
    EXPECT_TRUE(view.ConfigRecords().Empty());
    EXPECT_TRUE(view.HeaderRecords().Empty());
    EXPECT_EQ(view.file.state, FileState::OpenRead);
}

TEST(PackageView, RefusesImpossibleOffsetsAndCounts) {
    TempDir dir;
    const Bytes good = OneEntryPackage('a');
    // The configuration block fills the last kSize bytes. The cases patch it at +28 (archive
    // offset), +4452 (licence offset) and +4456 (extension area), and patch the header extension
    // list at header + 288.
    const size_t config = good.size() - InstallerConfigLayout::kSize;
    const size_t header = 300;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        PackageFault fault;
    };
    // Data offsets count from the header at 300. 855 lands at 1155, one byte before the data area
    // at 1156, and 876 lands at 1176, the directory record. INT64_MAX and INT64_MIN check that the
    // sum is refused rather than wrapped. An entry count of 2 claims a second record the file does
    // not hold.
    const Case cases[] = {
        {"data offset whose sum overflows", [](Bytes& b) { PutI64(b, kRecord + 808, INT64_MAX); },
         PackageFault::Structure},
        {"data offset near the lowest value", [](Bytes& b) { PutI64(b, kRecord + 808, INT64_MIN); },
         PackageFault::Structure},
        {"data offset before the file", [](Bytes& b) { PutI64(b, kRecord + 808, -300); }, PackageFault::Structure},
        {"data offset inside the header", [](Bytes& b) { PutI64(b, kRecord + 808, 855); }, PackageFault::Structure},
        {"data offset in the directory", [](Bytes& b) { PutI64(b, kRecord + 808, 856 + 20); },
         PackageFault::Structure},
        {"negative entry count", [](Bytes& b) { PutI32(b, kTrailer + 4, -1); }, PackageFault::Structure},
        {"entry count that does not fit", [](Bytes& b) { PutI32(b, kTrailer + 4, 2); }, PackageFault::Structure},
        {"largest entry count", [](Bytes& b) { PutI32(b, kTrailer + 4, INT32_MAX); }, PackageFault::Structure},
        {"archive offset at the top", [&](Bytes& b) { PutI32(b, config + 28, INT32_MAX); }, PackageFault::Structure},
        {"negative archive offset", [&](Bytes& b) { PutI32(b, config + 28, -1); }, PackageFault::Structure},
        {"licence offset past the configuration",
         [&](Bytes& b) { PutI32(b, config + 4452, static_cast<int32_t>(config) + 1); }, PackageFault::Structure},
        {"lowest licence offset", [&](Bytes& b) { PutI32(b, config + 4452, INT32_MIN); }, PackageFault::Structure},
        {"configuration extension running past its area",
         [&](Bytes& b) {
             b[config + 4456] = 0x01;      // tag 1
             b[config + 4456 + 4] = 0xFF;  // length 0x0FFF
             b[config + 4456 + 5] = 0x0F;
         },
         PackageFault::Structure},
        {"header extension area with bytes behind its list", [&](Bytes& b) { b[header + 288 + 100] = 7; },
         PackageFault::Structure},
        {"product identity naming a path",
         [&](Bytes& b) {
             const uint8_t record[] = {4, 0, 1, 0, 5, 0, 0, 3, 'a', '\\', 'b'};
             std::copy(std::begin(record), std::end(record), b.begin() + static_cast<std::ptrdiff_t>(config + 4456));
         },
         PackageFault::Structure},
        {"no marker", [&](Bytes& b) { b[config + 1] = 'i'; }, PackageFault::NoMarker},
        {"too short", [](Bytes& b) { b.resize(100); }, PackageFault::NoConfig},
    };
    // Each case starts from a fresh copy of the good bytes, so damage never accumulates from one
    // case to the next.
    for (const auto& c : cases) {
        Bytes b = good;
        c.damage(b);
        WriteWholeFile(dir / "p.exe", b);
        PackageView view;
        PackageCheck check;
        EXPECT_FALSE(OpenPackageView(dir / "p.exe", view, check)) << c.what;
        EXPECT_EQ(check.fault, c.fault) << c.what;
        // A structure fault must also show in the lower-level package status or in the layout
        // fault, and every refusal must still produce a description.
        if (c.fault == PackageFault::Structure)
            EXPECT_TRUE(check.status != PackageStatus::Ok || check.layout.fault != LayoutFault::None) << c.what;
        EXPECT_FALSE(DescribePackageCheck(view.info, check).empty()) << c.what;
    }
    PackageView view;
    PackageCheck check;
    // A file that does not exist is told apart from every content fault.
    EXPECT_FALSE(OpenPackageView(dir / "missing.exe", view, check));
    EXPECT_EQ(check.fault, PackageFault::CannotOpen);
}

TEST(PackageView, ReadsExtensionRecords) {
    TempDir dir;
    Bytes b = OneEntryPackage('a');
    const size_t config = b.size() - InstallerConfigLayout::kSize;
    const uint8_t body[] = {1, 2, 3};
    // The record is written in place into the configuration's extension area before the file is
    // saved, so the reader meets it as it would in a built package.
    ASSERT_TRUE(ExtRecordWriter(&b[config + kConfigExtArea.offset], kConfigExtArea.size)
                    .Add(ExtTag::kUninstallDetails, 1, body, sizeof body));
    WriteWholeFile(dir / "p.exe", b);
    PackageView view;
    PackageCheck check;
    ASSERT_TRUE(OpenPackageView(dir / "p.exe", view, check)) << DescribePackageCheck(view.info, check);
    ExtRecordView record;
    ASSERT_TRUE(view.ConfigRecords().Find(ExtTag::kUninstallDetails, &record));
    EXPECT_EQ(record.length, 3u);
    // Length 3 and body[2] == 3 show that the view points at the body bytes, behind the record
    // header.
    EXPECT_EQ(record.body[2], 3);
}

// quillpack extract used to check the package, close it, and let the engine
// open the path again: a package swapped in between was extracted unchecked.
TEST(PackageView, EngineExtractsFromTheOpenedFile) {
    TempDir dir;
    const std::string path = dir / "setup.exe";
    WriteWholeFile(path, OneEntryPackage('a'));
    PackageView view;
    PackageCheck check;
    ASSERT_TRUE(OpenPackageView(path, view, check)) << DescribePackageCheck(view.info, check);
    // Another package takes the name; the view still holds the first file.
    WriteWholeFile(dir / "other.exe", OneEntryPackage('b'));
    std::error_code ec;
    // The rename replaces the name while the view still holds the first file open; systems that
    // refuse this skip the test.
    std::filesystem::rename(dir / "other.exe", path, ec);
    if (ec) GTEST_SKIP() << "this system does not let an open file be replaced";

    ViewOwner owner(path, view);
    tinstallengine engine(owner);
    InstallRequest request;
    request.destination = WinPath(dir.path() / "target");
    request.overwrite = true;
    // Open takes the handle over from the view, which the next line checks.
    ASSERT_TRUE(engine.Open(request));
    EXPECT_EQ(view.file.state, FileState::Closed);  // the engine took the handle over
    ASSERT_TRUE(engine.ExtractEntry(0)) << engine.Status();
    EXPECT_EQ(engine.Result().outcome, EntryOutcome::Extracted);
    // The 'a' bytes prove extraction read the first package, since the renamed-in one holds 'b' at
    // the same offsets. The entry's \docs sub-path becomes target/docs.
    EXPECT_EQ(ReadWholeFile((dir.path() / "target" / "docs" / "a.txt").string()), Bytes(8, 'a'));
}

// The engine's own sum of archive offset and data offset: an entry changed
// after the reader checked it cannot make it overflow.
TEST(PackageView, EngineRefusesAnOverflowingChainStart) {
    TempDir dir;
    const std::string path = dir / "setup.exe";
    WriteWholeFile(path, OneEntryPackage('a'));
    ViewRig rig(dir, path);
    ASSERT_TRUE(rig.loaded);
    // The directory is loaded first, then its entry is changed behind the reader's back through
    // EngineTestAccess.
    tinstallengine& engine = *rig.engine;
    // With data offsets counted from 300, as above, INT64_MAX - 299 + 300 is INT64_MAX + 1, the
    // smallest sum that overflows; INT64_MAX and INT64_MIN bound the range. The same engine is
    // reused for all three values.
    for (int64_t offset : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() - 299,
                           std::numeric_limits<int64_t>::min()}) {
        EngineTestAccess::Entries(engine)[0].dataOffset = offset;
        EXPECT_FALSE(engine.ExtractEntry(0)) << offset;
        EXPECT_EQ(engine.Result().outcome, EntryOutcome::NoSeek) << offset;
        EXPECT_EQ(engine.Status(), std::string_view(status::kNoSeek)) << offset;
    }
}

TEST(EngineOutcome, FixedTextsBesideTheOutcomes) {
    // EXPECT_STREQ compares the text, so each outcome's text must match its status string; None
    // has empty text.
    EXPECT_STREQ(EntryOutcomeText(EntryOutcome::Extracted), status::kExtracted);
    EXPECT_STREQ(EntryOutcomeText(EntryOutcome::ShortRead), status::kShortRead);
    EXPECT_STREQ(EntryOutcomeText(EntryOutcome::NoSeek), status::kNoSeek);
    EXPECT_STREQ(EntryOutcomeText(EntryOutcome::Corrupt), status::kCorrupt);
    EXPECT_STREQ(EntryOutcomeText(EntryOutcome::None), "");
}
