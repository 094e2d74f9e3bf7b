// The install engine: extraction of single entries with every exit, and the
// course of a whole run on the worker thread (order, progress points, stop
// request, failures reported to the owner).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "engine/installengine.h"
#include "engine/journal.h"
#include "services/syserror.h"
#include "services/installlog.h"
#include "engineaccess.h"
#include "packagefixture.h"
#include "testutil.h"

using namespace quill;
using namespace quilltest;

namespace {

// Windows-style form of a path: the engine composes paths with backslashes
// (the native file layer maps them back).
std::string WinPath(const std::filesystem::path& p) {
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

class TestOwner : public EngineOwner {
public:
    TestOwner(std::string package, InstallerConfig config) : package_(std::move(package)), config_(std::move(config)) {}
    const InstallerConfig& Config() const override { return config_; }
    Text PackagePath() const override { return package_; }
    void ShowProgress(int32_t value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        progress.push_back(value);
    }
    void InstallDone() override { ++doneCalls; }

    std::vector<int32_t> progress;
    int doneCalls = 0;

private:
    std::mutex mutex_;
    std::string package_;
    InstallerConfig config_;
};

// A package on disk with an owner and a loaded engine.
struct Rig {
    // The destination is `under`/target in a scratch folder.
    explicit Rig(const Fixture& fx, const std::string& under = "") {
        const Bytes bytes = fx.Build();
        packagePath = dir / "setup.exe";
        WriteWholeFile(packagePath, bytes);
        owner = std::make_unique<TestOwner>(packagePath, ConfigOf(bytes));
        engine = std::make_unique<tinstallengine>(*owner);
        target = WinPath(dir.path() / under / "target");
        InstallRequest request;
        request.destination = target;
        request.overwrite = true;
        loaded = engine->Open(request);
    }
    std::string Out(const std::string& relative) const {
        std::string p = (dir.path() / "target" / relative).string();
        return p;
    }

    TempDir dir;
    std::string packagePath;
    std::string target;
    std::unique_ptr<TestOwner> owner;
    std::unique_ptr<tinstallengine> engine;
    bool loaded = false;
};

const Bytes kEight = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

}  // namespace

TEST(EngineExtract, EveryExit) {
    struct Case {
        const char* what;
        FixtureEntry entry;
        std::function<void(Rig&)> prepare;
        bool ok;
        const char* status;
        bool fileLeft;
    };
    const Bytes text(70000, 'x');
    const std::vector<Case> cases = {
        {"complete by last block", {"a.txt", "\\sub", RawBlock(kEight, true)}, nullptr, true, status::kExtracted, true},
        {"complete by zero bit length", {"a.txt", "", Block('?', 0, 0, 0, {})}, nullptr, true, status::kExtracted, true},
        {"folder not created", {"a.txt", "\\sub", RawBlock(kEight, true)},
         [](Rig& r) { WriteWholeFile((r.dir.path() / "target").string(), {1}); },  // "target" is a file
         false, status::kNoFolder, false},
        {"file exists, no overwrite", {"a.txt", "", RawBlock(kEight, true)},
         [](Rig& r) {
             std::filesystem::create_directories(r.Out(""));
             WriteWholeFile(r.Out("a.txt"), {9});
             EngineTestAccess::SetOverwrite(*r.engine, false);
         },
         false, status::kExists, true},
        {"output not creatable", {"a.txt", "", RawBlock(kEight, true)},
         [](Rig& r) { std::filesystem::create_directories(r.Out("a.txt")); }, false, status::kNoFile, false},
        {"bad marker", {"a.txt", "", Block('D', 0, 64, 1, kEight)}, nullptr, false, status::kCorrupt, true},
        {"bit length beyond the buffers", {"a.txt", "", Block(kBlockMarker, 0, 524289, 1, kEight)}, nullptr, false,
         status::kCorrupt, true},
        {"name with a separator", {"..\\evil.txt", "", RawBlock(kEight, true)}, nullptr, false, status::kCorrupt, false},
        {"name with a slash", {"x/evil.txt", "", RawBlock(kEight, true)}, nullptr, false, status::kCorrupt, false},
        {"name with a drive colon", {"C:evil.txt", "", RawBlock(kEight, true)}, nullptr, false, status::kCorrupt, false},
        {"name ..", {"..", "", RawBlock(kEight, true)}, nullptr, false, status::kCorrupt, false},
        {"sub-folder climbing out", {"a.txt", "\\..\\..\\up", RawBlock(kEight, true)}, nullptr, false,
         status::kCorrupt, false},
        {"device name", {"NUL", "", RawBlock(kEight, true)}, nullptr, false, status::kCorrupt, false},
        {"device name with an extension", {"com1.log", "", RawBlock(kEight, true)}, nullptr, false,
         status::kCorrupt, false},
        {"device folder", {"a.txt", "\\sub\\con", RawBlock(kEight, true)}, nullptr, false, status::kCorrupt, false},
        // The data must decode to exactly the recorded size: less is found
        // at the end, more is stopped at the recorded size.
        {"decodes to less than recorded", {"a.txt", "", RawBlock(kEight, true), {}, "", 0x20, 9}, nullptr, false,
         status::kCorrupt, true},
        {"decodes to more than recorded", {"a.txt", "", RawBlock(kEight, true), {}, "", 0x20, 7}, nullptr, false,
         status::kCorrupt, true},
        {"records a negative size", {"a.txt", "", RawBlock(kEight, true), {}, "", 0x20, -8}, nullptr, false,
         status::kCorrupt, true},
    };
    for (const auto& c : cases) {
        Fixture fx;
        fx.entries.push_back(c.entry);
        Rig rig(fx);
        ASSERT_TRUE(rig.loaded) << c.what;
        if (c.prepare) c.prepare(rig);
        EXPECT_EQ(rig.engine->ExtractEntry(0), c.ok) << c.what;
        EXPECT_EQ(rig.engine->Status(), c.status) << c.what;
        const std::string sub = c.entry.subPath.empty() ? "" : "sub/";
        if (c.fileLeft) {
            EXPECT_TRUE(std::filesystem::is_regular_file(rig.Out(sub + c.entry.name))) << c.what;
        } else if (c.entry.name.find_first_of("\\/:") == std::string::npos && c.entry.name != "..") {
            EXPECT_FALSE(std::filesystem::is_regular_file(rig.Out(sub + c.entry.name))) << c.what;
        }
        // Nothing may appear beside the destination folder.
        EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "evil.txt")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "up")) << c.what;
    }
}

TEST(EngineExtract, ReadFailuresLeaveWhatWasWritten) {
    // A seek that fails leaves an empty file; a payload cut short leaves the
    // blocks before it. Neither may stop the engine without telling the owner.
    Fixture fx;
    Bytes chain = RawBlock(kEight, false);
    Bytes shortBlock = Block(kBlockMarker, 0, 128, 1, kEight);  // needs 16 payload bytes
    chain.insert(chain.end(), shortBlock.begin(), shortBlock.end());
    fx.entries.push_back({"short.bin", "", chain});
    Bytes bytes = fx.Build();
    // Cut the package right after the chain: the second payload is short.
    const size_t chainStart = 300 + 856;
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(chainStart + chain.size() - 8));

    TempDir dir;
    WriteWholeFile(dir / "setup.exe", cut);
    TestOwner owner(dir / "setup.exe", ConfigOf(bytes));
    tinstallengine engine(owner);
    // The directory lies beyond the cut: load it from the whole file, then
    // extract from the cut one.
    WriteWholeFile(dir / "setup.exe", bytes);
    InstallRequest request;
    request.destination = WinPath(dir.path() / "out");
    request.overwrite = true;
    ASSERT_TRUE(engine.Open(request));
    CloseBinaryFile(EngineTestAccess::ArchiveFile(engine));
    WriteWholeFile(dir / "setup.exe", cut);
    ASSERT_TRUE(OpenForRead(EngineTestAccess::ArchiveFile(engine), dir / "setup.exe"));
    EXPECT_FALSE(engine.ExtractEntry(0));
    EXPECT_EQ(engine.Status(), status::kShortRead);
    EXPECT_EQ(ReadWholeFile((dir.path() / "out" / "short.bin").string()), kEight);
    EXPECT_FALSE(engine.Terminated());

    EngineTestAccess::Entries(engine)[0].dataOffset = -100000;  // before the start of the file
    EXPECT_FALSE(engine.ExtractEntry(0));
    EXPECT_EQ(engine.Status(), status::kNoSeek);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "out" / "short.bin"), 0u);
}

// Links planted where the files go: at the file's name, at a folder on the
// way, at the destination itself. None is followed: the entry fails with the
// place named, and nothing outside changes. A link above the destination
// is the machine's own business and is used as it is.
TEST(EngineExtract, LinksOnTheWayAreRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "the links are made with POSIX calls; the Wine end-to-end test plants them on Windows";
#endif
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        const char* under;     // the destination is under/target
        const char* subPath;   // the entry's folder below the destination
        std::function<void(const fs::path& dir, const fs::path& outside)> plant;
        bool ok;
        const char* refused;   // the path the failure names, below the scratch folder
    };
    const std::vector<Case> cases = {
        {"link at the file's name", "", "",
         [](const fs::path& dir, const fs::path& outside) {
             fs::create_directories(dir / "target");
             fs::create_symlink(outside / "victim.ini", dir / "target" / "a.txt");
         },
         false, "target/a.txt"},
        {"link at the file's name leading nowhere", "", "",
         [](const fs::path& dir, const fs::path& outside) {
             fs::create_directories(dir / "target");
             fs::create_symlink(outside / "created.ini", dir / "target" / "a.txt");
         },
         false, "target/a.txt"},
        {"second name of a file outside", "", "",
         [](const fs::path& dir, const fs::path& outside) {
             fs::create_directories(dir / "target");
             fs::create_hard_link(outside / "victim.ini", dir / "target" / "a.txt");
         },
         false, "target/a.txt"},
        {"link at the file's folder", "", "\\docs",
         [](const fs::path& dir, const fs::path& outside) {
             fs::create_directories(dir / "target");
             fs::create_directory_symlink(outside, dir / "target" / "docs");
         },
         false, "target/docs"},
        {"link at a folder above the file's", "", "\\docs\\deep\\er",
         [](const fs::path& dir, const fs::path& outside) {
             fs::create_directories(dir / "target");
             fs::create_directory_symlink(outside, dir / "target" / "docs");
         },
         false, "target/docs"},
        {"the destination is a link", "", "\\docs",
         [](const fs::path& dir, const fs::path& outside) { fs::create_directory_symlink(outside, dir / "target"); },
         false, "target"},
        {"link above the destination", "above", "\\docs",
         [](const fs::path& dir, const fs::path&) {
             fs::create_directories(dir / "real");
             fs::create_directory_symlink(dir / "real", dir / "above");
         },
         true, ""},
    };
    for (const auto& c : cases) {
        Fixture fx;
        fx.entries.push_back({"a.txt", c.subPath, RawBlock(kEight, true)});
        Rig rig(fx, c.under);
        ASSERT_TRUE(rig.loaded) << c.what;
        TempDir outsideDir;
        const fs::path outside = outsideDir.path();
        WriteWholeFile((outside / "victim.ini").string(), {'k', 'e', 'e', 'p'});
        c.plant(rig.dir.path(), outside);
        EXPECT_EQ(rig.engine->ExtractEntry(0), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(ReadWholeFile((rig.dir.path() / "real" / "target" / "docs" / "a.txt").string()), kEight) << c.what;
        } else {
            EXPECT_EQ(rig.engine->Status(), status::kPlaceRefused) << c.what;
            EXPECT_EQ(rig.engine->Result().failed, FailedStep::PlaceRefused) << c.what;
            EXPECT_EQ(rig.engine->Result().subject, WinPath(rig.dir.path() / c.refused)) << c.what;
        }
        // Outside: the victim keeps its bytes and nothing new appears.
        EXPECT_EQ(ReadWholeFile((outside / "victim.ini").string()), (Bytes{'k', 'e', 'e', 'p'})) << c.what;
        size_t count = 0;
        for (auto it = fs::recursive_directory_iterator(outside); it != fs::recursive_directory_iterator(); ++it) ++count;
        EXPECT_EQ(count, 1u) << c.what;
    }
}

TEST(EngineExtract, StoredPathWhenNoDestination) {
    Fixture fx;
    TempDir stored;
    fx.entries.push_back({"a.txt", "\\ignored", RawBlock(kEight, true), {}, WinPath(stored.path() / "app")});
    fx.entries.push_back({"b.txt", "", RawBlock(kEight, true), {}, ""});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    EngineTestAccess::Destination(*rig.engine).clear();
    EXPECT_TRUE(rig.engine->ExtractEntry(0));
    EXPECT_EQ(ReadWholeFile((stored.path() / "app" / "a.txt").string()), kEight);
    EXPECT_FALSE(rig.engine->ExtractEntry(1));  // no stored folder either
    EXPECT_EQ(rig.engine->Status(), status::kNoFolder);
}

TEST(EngineExtract, EncipheredArchiveNeedsItsKey) {
    CipherContext key;
    const Bytes stored = PseudoRandomBytes(CipherContext::kStoredSize, 11);
    ASSERT_TRUE(key.Load(stored.data(), stored.size()));
    const std::array<uint8_t, 8> iv = {1, 1, 2, 3, 5, 8, 13, 21};
    Bytes enc = kEight;
    EncryptBufferCbc(key, enc.data(), enc.size(), iv.data());
    Bytes chain = RawBlock(enc, false), second = RawBlock(enc, true);
    chain.insert(chain.end(), second.begin(), second.end());

    Fixture fx;
    fx.encrypted = 1;
    fx.entries.push_back({"secret.txt", "", chain, iv});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    EXPECT_FALSE(rig.engine->ExtractEntry(0));
    EXPECT_EQ(rig.engine->Status(), status::kNoKey);
    EXPECT_FALSE(std::filesystem::exists(rig.Out("secret.txt")));  // nothing written as garbage

    EngineTestAccess::SetKey(*rig.engine, key);
    EXPECT_TRUE(rig.engine->ExtractEntry(0));
    Bytes twice = kEight;
    twice.insert(twice.end(), kEight.begin(), kEight.end());
    EXPECT_EQ(ReadWholeFile(rig.Out("secret.txt")), twice);
}

TEST(EngineExtract, ProgressAfterEveryBlockButTheLast) {
    Fixture fx;
    Bytes three = RawBlock(kEight, false), one = RawBlock(kEight, true);
    three.insert(three.end(), three.begin(), three.end());  // two non-last blocks
    three.insert(three.end(), one.begin(), one.end());
    fx.entries.push_back({"three.bin", "", three});
    fx.entries.push_back({"one.bin", "", one});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    ASSERT_TRUE(rig.engine->ExtractEntry(0));
    ASSERT_EQ(rig.owner->progress.size(), 2u);
    EXPECT_LT(rig.owner->progress[0], rig.owner->progress[1]);
    EXPECT_LT(rig.owner->progress[1], 90);
    ASSERT_TRUE(rig.engine->ExtractEntry(1));
    EXPECT_EQ(rig.owner->progress.size(), 2u);  // a one-block file moves nothing
    EXPECT_EQ(rig.engine->Written(), 8);
}

TEST(EngineExtract, ProgressOnlyWhenTheBarMoves) {
    // 400 blocks of 8 bytes move the bar through fewer than 90 steps: each
    // step is shown once, in order, and the last is where the file's last
    // block but one ends.
    Fixture fx;
    Bytes chain;
    const Bytes mid = RawBlock(kEight, false), last = RawBlock(kEight, true);
    for (int i = 0; i < 399; ++i) chain.insert(chain.end(), mid.begin(), mid.end());
    chain.insert(chain.end(), last.begin(), last.end());
    fx.entries.push_back({"many.bin", "", chain});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    ASSERT_TRUE(rig.engine->ExtractEntry(0));
    const std::vector<int32_t>& p = rig.owner->progress;
    ASSERT_GT(p.size(), 10u);
    EXPECT_LT(p.size(), 399u);
    EXPECT_TRUE(std::adjacent_find(p.begin(), p.end(), std::greater_equal<int32_t>()) == p.end());
    const int64_t base = ConfigOf(fx.Build()).archiveOffset;
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(rig.packagePath));
    const int64_t lastButOneEnd = base + static_cast<int64_t>(ArchiveHeaderLayout::kSize) +
                                  399 * static_cast<int64_t>(mid.size());
    EXPECT_EQ(p.back(), 90 * (lastButOneEnd - base) / (size - base));
    EXPECT_EQ(ReadWholeFile(rig.Out("many.bin")).size(), 400u * 8);
}

TEST(EngineExtract, WithoutDigestsTheBytesAreTheSame) {
    // quillpack extract keeps no manifest: the files are written alike, and
    // the journal records no digest.
    Fixture fx;
    const Bytes big(60000, 'q');
    fx.entries.push_back({"big.bin", "", RawBlock(big, true)});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    rig.engine->SkipDigests();
    ASSERT_EQ(rig.engine->ExtractAll([](size_t) { return true; }), 1u);
    EXPECT_EQ(ReadWholeFile(rig.Out("big.bin")), big);
    const std::vector<ManifestEntry>& steps = EngineTestAccess::Journal(*rig.engine).Entries();
    ASSERT_FALSE(steps.empty());
    EXPECT_NE(steps.back().flags, kManifestDigest);
}

TEST(EngineRun, ExtractsInFileOrderThenRegisters) {
    Fixture fx;
    for (const char* name : {"A", "B", "C"}) fx.entries.push_back({name, "", RawBlock(Bytes(8, name[0]), true)});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    ASSERT_EQ(rig.engine->Entries().size(), 3u);
    EXPECT_EQ(rig.engine->Entries()[0].fileName, "A");
    ASSERT_TRUE(rig.engine->Resume());
    ASSERT_TRUE(rig.engine->WaitFor(10000));
    EXPECT_FALSE(rig.engine->Failed());
    EXPECT_TRUE(rig.engine->Completed());
    EXPECT_EQ(rig.owner->doneCalls, 1);
    EXPECT_EQ(rig.owner->progress, (std::vector<int32_t>{90, 95, 100}));
    for (const char* name : {"A", "B", "C"}) EXPECT_EQ(ReadWholeFile(rig.Out(name)), Bytes(8, name[0]));
}

TEST(EngineRun, FailuresAreReportedToTheOwner) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> build;
        std::function<void(Rig&)> prepare;
    };
    const Case cases[] = {
        {"a corrupt entry", [](Fixture& fx) { fx.entries.push_back({"a", "", Block('X', 0, 64, 1, kEight)}); },
         nullptr},
        {"a directory that did not load", [](Fixture& fx) { fx.entries.push_back({"a", "", RawBlock(kEight, true)}); },
         [](Rig& r) {
             // Load again from a folder instead of a file: the open fails.
             r.engine = std::make_unique<tinstallengine>(*r.owner);
             CloseBinaryFile(EngineTestAccess::ArchiveFile(*r.engine));
             std::filesystem::remove(r.packagePath);
             std::filesystem::create_directory(r.packagePath);
             EXPECT_FALSE(EngineTestAccess::LoadDirectory(*r.engine));
             EngineTestAccess::Destination(*r.engine) = r.target;
         }},
        {"a package read failure", [](Fixture& fx) { fx.entries.push_back({"a", "", RawBlock(kEight, true)}); },
         [](Rig& r) { EngineTestAccess::Entries(*r.engine)[0].dataOffset = -1000000; }},
    };
    for (const auto& c : cases) {
        Fixture fx;
        c.build(fx);
        Rig rig(fx);
        if (c.prepare) c.prepare(rig);
        ASSERT_TRUE(rig.engine->Resume()) << c.what;
        ASSERT_TRUE(rig.engine->WaitFor(10000)) << c.what;
        EXPECT_TRUE(rig.engine->Failed()) << c.what;
        EXPECT_EQ(rig.owner->doneCalls, 1) << c.what;
        EXPECT_TRUE(rig.owner->progress.empty()) << c.what;  // no registration progress
    }
}

TEST(EngineRun, StopRequestAfterTheCurrentEntry) {
    Fixture fx;
    for (const char* name : {"A", "B"}) fx.entries.push_back({name, "", RawBlock(Bytes(8, name[0]), true)});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    rig.engine->RequestPause();  // holds the worker before its first entry
    ASSERT_TRUE(rig.engine->Resume());
    rig.engine->Terminate();
    rig.engine->ReleasePause();
    ASSERT_TRUE(rig.engine->WaitFor(10000));
    // The entry under way completes; nothing further, no registration, no
    // call; then the run is undone: the file and the folder it made are gone.
    EXPECT_FALSE(std::filesystem::exists(rig.Out("A")));
    EXPECT_FALSE(std::filesystem::exists(rig.Out("B")));
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "target"));
    EXPECT_EQ(rig.owner->doneCalls, 0);
    EXPECT_FALSE(rig.engine->Completed());
}

TEST(EngineRun, FailureHalfWayIsNamedLoggedAndUndone) {
    // A, sub\B, C, D over a destination holding an older A, a file of its
    // own, and a folder where C should go: C cannot be created.
    Fixture fx;
    fx.entries.push_back({"A", "", RawBlock(Bytes(8, 'a'), true)});
    fx.entries.push_back({"B", "\\sub", RawBlock(Bytes(8, 'b'), true)});
    fx.entries.push_back({"C", "", RawBlock(Bytes(8, 'c'), true)});
    fx.entries.push_back({"D", "", RawBlock(Bytes(8, 'd'), true)});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    std::filesystem::create_directories(rig.Out("C"));
    const Bytes older = {'o', 'l', 'd', 0, 1, 2};
    WriteWholeFile(rig.Out("A"), older);
    WriteWholeFile(rig.Out("keep.txt"), Bytes{'k'});
    const auto keptTime = std::filesystem::last_write_time(rig.Out("keep.txt"));
    TempDir logDir;
    InstallLog log;
    ASSERT_TRUE(log.Open(logDir / "run.log"));
    EngineTestAccess::SetLog(*rig.engine, &log);
    ASSERT_TRUE(rig.engine->Resume());
    ASSERT_TRUE(rig.engine->WaitFor(10000));
    EXPECT_TRUE(rig.engine->Failed());
    EXPECT_FALSE(rig.engine->Result().Damaged());
    const Text failure = FailureSentence(rig.engine->Result(), rig.packagePath);
    EXPECT_EQ(failure.rfind("Could not create " + rig.target + "\\C: ", 0), 0u) << failure;
    EXPECT_EQ(failure.back(), '.');
    EXPECT_EQ(rig.owner->doneCalls, 1);

    // The replaced A is back byte for byte, the untouched file untouched,
    // and nothing the run made is left, not even the old copy.
    EXPECT_EQ(ReadWholeFile(rig.Out("A")), older);
    EXPECT_EQ(ReadWholeFile(rig.Out("keep.txt")), Bytes{'k'});
    EXPECT_EQ(std::filesystem::last_write_time(rig.Out("keep.txt")), keptTime);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(rig.dir.path() / "target"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"A", "C", "keep.txt"}));

    const Bytes logged = ReadWholeFile(logDir / "run.log");
    const std::string text(logged.begin(), logged.end());
    for (const std::string& line : {"folder created: " + rig.target + "\\sub",
                                    "file written: " + rig.target + "\\sub\\B (8 bytes)",
                                    "failure: " + FailureSentence(rig.engine->Result(), rig.packagePath),
                                    "restored: " + rig.target + "\\A",
                                    "removed: " + rig.target + "\\sub\\B",
                                    "removed: " + rig.target + "\\sub"})
        EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line << "\n" << text;
}

TEST(EngineRun, SuccessKeepsNoOldCopies) {
    Fixture fx;
    fx.entries.push_back({"A", "", RawBlock(Bytes(8, 'a'), true)});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    std::filesystem::create_directories(rig.dir.path() / "target");
    WriteWholeFile(rig.Out("A"), Bytes{'o'});
    ASSERT_TRUE(rig.engine->Resume());
    ASSERT_TRUE(rig.engine->WaitFor(10000));
    EXPECT_FALSE(rig.engine->Failed());
    EXPECT_EQ(ReadWholeFile(rig.Out("A")), Bytes(8, 'a'));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(rig.dir.path() / "target")) files += e.exists();
    EXPECT_EQ(files, 1u);
}

TEST(EngineExtract, TheJournalHoldsWhatTheManifestNeeds) {
    // A new file in a new folder and a file written over: each with the size
    // and digest of what was written, in the order of the run.
    Fixture fx;
    const Bytes first(60000, 'f');
    fx.entries.push_back({"new.bin", "\\sub", RawBlock(first, true)});
    fx.entries.push_back({"old.txt", "", RawBlock(kEight, true)});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    std::filesystem::create_directories(rig.dir.path() / "target");
    WriteWholeFile(rig.Out("old.txt"), Bytes{'o'});
    ASSERT_EQ(rig.engine->ExtractAll([](size_t) { return true; }), 2u);
    const std::vector<ManifestEntry>& steps = EngineTestAccess::Journal(*rig.engine).Entries();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, ManifestKind::Folder);
    EXPECT_EQ(steps[0].path, rig.target + "\\sub");
    const Bytes* contents[] = {&first, &kEight};
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ManifestEntry& e = steps[i];
        EXPECT_EQ(e.kind, i == 1 ? ManifestKind::File : ManifestKind::Replaced);
        EXPECT_EQ(e.flags, kManifestDigest);
        EXPECT_EQ(e.size, static_cast<int64_t>(contents[i - 1]->size()));
        uint8_t digest[kSha256Size];
        Sha256 hash;
        ASSERT_TRUE(hash.Update(contents[i - 1]->data(), contents[i - 1]->size()) && hash.Finish(digest));
        EXPECT_EQ(0, std::memcmp(digest, e.digest, kSha256Size));
    }
}

TEST(EngineRun, DamagedDataIsTheFailureOfThePackage) {
    Fixture fx;
    fx.entries.push_back({"A", "", RawBlock(Bytes(8, 'a'), true)});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    // The first block's marker, right behind the archive header.
    std::fstream file(rig.packagePath, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(rig.owner->Config().archiveOffset) + 856);
    file.put('X');
    file.close();
    ASSERT_TRUE(rig.engine->Resume());
    ASSERT_TRUE(rig.engine->WaitFor(10000));
    EXPECT_TRUE(rig.engine->Failed());
    EXPECT_TRUE(rig.engine->Result().Damaged());
    EXPECT_EQ(FailureSentence(rig.engine->Result(), rig.packagePath),
              "Could not extract " + rig.target + "\\A: the package " + rig.packagePath + " is damaged.");
}

TEST(EngineRun, DataOfAnotherSizeThanRecordedIsUndone) {
    // B decodes to 16 bytes but records 8: its file is stopped at 8 bytes,
    // the run fails as a damaged package and takes A away again.
    Bytes chain = RawBlock(Bytes(8, 'b'), false), second = RawBlock(Bytes(8, 'b'), true);
    chain.insert(chain.end(), second.begin(), second.end());
    Fixture fx;
    fx.entries.push_back({"A", "", RawBlock(Bytes(8, 'a'), true)});
    fx.entries.push_back({"B", "\\sub", chain, {}, "", 0x20, 8});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    ASSERT_TRUE(rig.engine->Resume());
    ASSERT_TRUE(rig.engine->WaitFor(10000));
    EXPECT_TRUE(rig.engine->Failed());
    EXPECT_EQ(rig.engine->Status(), status::kCorrupt);
    EXPECT_EQ(rig.engine->Written(), 8);
    EXPECT_TRUE(rig.engine->Result().Damaged());
    const Text failure = FailureSentence(rig.engine->Result(), rig.packagePath);
    EXPECT_EQ(failure.rfind("Could not extract " + rig.target + "\\sub\\B: the package " + rig.packagePath +
                                " is damaged",
                            0),
              0u)
        << failure;
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "target")) << "the run left files behind";
}

TEST(EngineRegister, EstimatedSizeSaturates) {
    struct Case {
        std::vector<int64_t> sizes;
        uint32_t kib;
    };
    constexpr int64_t kMost = INT64_MAX;
    const Case cases[] = {
        {{}, 0},
        {{1}, 1},
        {{1024}, 1},
        {{1024, 1}, 2},
        {{-5, 2048, 0}, 2},  // a negative size counts nothing
        {{(int64_t{0xFFFFFFFF} << 10) - 1}, 0xFFFFFFFFu},
        {{int64_t{0xFFFFFFFF} << 10}, 0xFFFFFFFFu},
        {{int64_t{1} << 42}, 0xFFFFFFFFu},                 // 4 PiB: more than a DWORD of KiB
        {{kMost, kMost, kMost}, 0xFFFFFFFFu},              // would wrap 64 bits
        {{int64_t{1} << 41, int64_t{1} << 41}, 0xFFFFFFFFu},  // each fits, the sum does not
        {{kMost, -kMost}, 0xFFFFFFFFu},                    // no subtracting back below the bound
    };
    for (const auto& c : cases) {
        std::vector<ArchiveEntry> entries(c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); ++i) entries[i].unpackedSize = c.sizes[i];
        EXPECT_EQ(EstimatedSizeKiB(entries), c.kib) << c.sizes.size() << " entries";
    }
    // Many files each below the bound, together far above it.
    std::vector<ArchiveEntry> many(5000);
    for (ArchiveEntry& e : many) e.unpackedSize = int64_t{1} << 40;
    EXPECT_EQ(EstimatedSizeKiB(many), 0xFFFFFFFFu);
}

#ifdef _WIN32
constexpr uint32_t kFileExists = 80;  // ERROR_FILE_EXISTS
#else
constexpr uint32_t kFileExists = EEXIST;
#endif

TEST(EngineJournal, TheSearchForAFreeOldCopyNameIsBounded) {
    TempDir dir;
    const std::string file = (dir.path() / "A").string();
    WriteWholeFile(file, Bytes{'o'});
    EXPECT_EQ(OldCopyName(file, 1), file + ".quillset-old");
    EXPECT_EQ(OldCopyName(file, 2), file + ".quillset-old2");
    EXPECT_EQ(OldCopyName(file, kOldCopyNames), file + ".quillset-old" + std::to_string(kOldCopyNames));
    // Every name taken, by files and by a folder: the file is not to be
    // written, and nothing new appears.
    for (int n = 1; n <= kOldCopyNames; ++n) {
        if (n == 50) std::filesystem::create_directory(OldCopyName(file, n));
        else WriteWholeFile(OldCopyName(file, n), Bytes{'t'});
    }
    WriteWholeFile(OldCopyName(file, kOldCopyNames + 1) + "x", Bytes{'t'});
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    InstallJournal journal;
    EXPECT_FALSE(journal.BeforeWrite(file));
    EXPECT_EQ(LastErrorCode(), kFileExists);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);
    // One name free again, the last one tried: the copy goes there.
    std::filesystem::remove(OldCopyName(file, kOldCopyNames));
    EXPECT_TRUE(journal.BeforeWrite(file));
    EXPECT_EQ(ReadWholeFile(OldCopyName(file, kOldCopyNames)), Bytes{'o'});
}

TEST(EngineExtract, StoredTextNamesKeepTheirCharacters) {
    // Stored names are Windows-1252: 0xE9 is "é" in the file system's own
    // encoding on every host.
    Fixture fx;
    fx.entries.push_back({"caf\xE9.txt", "\\d\xE9j\xE0", RawBlock(kEight, true)});
    Rig rig(fx);
    ASSERT_TRUE(rig.loaded);
    ASSERT_TRUE(rig.engine->ExtractEntry(0)) << rig.engine->Status();
    const std::filesystem::path expected =
        rig.dir.path() / "target" / std::filesystem::path(u8"déjà") / std::filesystem::path(u8"café.txt");
    EXPECT_TRUE(std::filesystem::is_regular_file(expected));
}
