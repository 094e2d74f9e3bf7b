// The file access layer against real files in a scratch folder. The same
// cases run natively (POSIX backend) and under Wine (Win32 backend), so only
// standard C++ is used around the layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "services/binaryfile.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kGiB = int64_t{1} << 30;

std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

class BinaryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("quill-binaryfile-" + name + "-" + std::to_string(random()));
        fs::create_directories(dir_);
    }

    void TearDown() override {
        // Read-only files would stop the removal on Windows.
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(dir_, ec))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    Text PathOf(const std::string& name) const { return (dir_ / name).string(); }

    Text MakeFile(const std::string& name, const std::string& bytes) const {
        const Text path = PathOf(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string Contents(const Text& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
};

TEST_F(BinaryFileTest, ReadBlockFallsShortAtEndThenGivesZero) {
    const std::string bytes = Pattern(100);
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, MakeFile("a.bin", bytes)));
    EXPECT_EQ(f.state, FileState::OpenRead);

    std::vector<char> buffer(856);
    int32_t count = 856;
    EXPECT_EQ(ReadBlock(f, buffer.data(), count), 100);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(std::string(buffer.data(), 100), bytes);

    count = 856;
    EXPECT_EQ(ReadBlock(f, buffer.data(), count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(BinaryFileTest, ReadAtRefusedPositionLeavesPositionAlone) {
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, MakeFile("a.bin", Pattern(20))));
    ASSERT_TRUE(Seek64(f, 7));
    char buffer[10];
    for (const int64_t position : {int64_t{-1}, int64_t{-5 * kGiB}, INT64_MIN}) {
        int32_t count = 10;
        EXPECT_EQ(ReadAt(f, buffer, count, position), 0) << position;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(GetFilePosition64(f), 7);
    }
}

TEST_F(BinaryFileTest, ReadAtAroundTheEnd) {
    const std::string bytes = Pattern(50);
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, MakeFile("a.bin", bytes)));
    char buffer[10];

    int32_t count = 10;
    EXPECT_EQ(ReadAt(f, buffer, count, 49), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buffer[0], bytes[49]);

    for (const int64_t position : {int64_t{50}, int64_t{1000}}) {
        count = 10;
        EXPECT_EQ(ReadAt(f, buffer, count, position), 0) << position;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(GetFilePosition64(f), position);  // beyond the end is a valid position
    }
}

TEST_F(BinaryFileTest, SeekAndPosition) {
    const std::string bytes = Pattern(30);
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, MakeFile("a.bin", bytes)));
    EXPECT_EQ(GetFilePosition64(f), 0);
    EXPECT_EQ(GetFileSize64(f), 30);

    ASSERT_TRUE(Seek64(f, 5));
    EXPECT_EQ(GetFilePosition64(f), 5);
    EXPECT_FALSE(Seek64(f, -1));
    EXPECT_EQ(GetFilePosition64(f), 5);

    char buffer[4];
    int32_t count = 4;
    EXPECT_EQ(ReadBlock(f, buffer, count), 4);
    EXPECT_EQ(std::string(buffer, 4), bytes.substr(5, 4));
    EXPECT_EQ(GetFilePosition64(f), 9);
}

TEST_F(BinaryFileTest, CreateTruncatesAnExistingFile) {
    const Text path = MakeFile("ten.bin", Pattern(10));
    BinaryFile f;
    ASSERT_TRUE(CreateForWrite(f, path));
    EXPECT_EQ(f.state, FileState::OpenReadWrite);
    EXPECT_EQ(GetFileSize64(f), 0);
    CloseBinaryFile(f);
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(BinaryFileTest, WrittenBytesReadBackThroughTheSameHandle) {
    const std::string bytes = Pattern(300);
    const Text path = PathOf("new.bin");
    BinaryFile f;
    ASSERT_TRUE(CreateForWrite(f, path));
    ASSERT_TRUE(WriteBlock(f, bytes.data(), 200));
    ASSERT_TRUE(WriteBlock(f, bytes.data() + 200, 100));
    ASSERT_TRUE(WriteBlock(f, bytes.data(), 0));
    EXPECT_EQ(GetFilePosition64(f), 300);
    EXPECT_EQ(GetFileSize64(f), 300);

    std::vector<char> buffer(300);
    int32_t count = 300;
    EXPECT_EQ(ReadAt(f, buffer.data(), count, 0), 300);
    EXPECT_EQ(std::string(buffer.data(), 300), bytes);
    CloseBinaryFile(f);
    EXPECT_EQ(Contents(path), bytes);
}

TEST_F(BinaryFileTest, WriteThroughAReadHandleFails) {
    const Text path = MakeFile("a.bin", "abc");
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, path));
    EXPECT_FALSE(WriteBlock(f, "xyz", 3));
    CloseBinaryFile(f);
    EXPECT_EQ(Contents(path), "abc");
}

TEST_F(BinaryFileTest, NegativeCountsAndMissingBuffersFail) {
    BinaryFile f;
    ASSERT_TRUE(CreateForWrite(f, PathOf("a.bin")));
    ASSERT_TRUE(WriteBlock(f, "abcdef", 6));
    ASSERT_TRUE(Seek64(f, 2));
    char buffer[4];

    int32_t count = -1;
    EXPECT_EQ(ReadBlock(f, buffer, count), 0);
    EXPECT_EQ(count, 0);
    count = 4;
    EXPECT_EQ(ReadBlock(f, nullptr, count), 0);
    EXPECT_EQ(count, 0);
    count = 4;
    EXPECT_EQ(ReadAt(f, nullptr, count, 0), 0);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(WriteBlock(f, "x", -1));
    EXPECT_FALSE(WriteBlock(f, nullptr, 1));
    EXPECT_EQ(GetFileSize64(f), 6);
}

TEST_F(BinaryFileTest, ClosedHandleFailsQuietly) {
    BinaryFile never;
    CloseBinaryFile(never);
    CloseBinaryFile(never);
    EXPECT_EQ(never.state, FileState::Closed);

    BinaryFile closed;
    ASSERT_TRUE(OpenForRead(closed, MakeFile("a.bin", "abc")));
    CloseBinaryFile(closed);
    CloseBinaryFile(closed);

    for (BinaryFile* f : {&never, &closed}) {
        char buffer[4];
        int32_t count = 4;
        EXPECT_EQ(ReadBlock(*f, buffer, count), 0);
        EXPECT_EQ(count, 0);
        count = 4;
        EXPECT_EQ(ReadAt(*f, buffer, count, 0), 0);
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(WriteBlock(*f, "x", 1));
        EXPECT_FALSE(Seek64(*f, 0));
        EXPECT_EQ(GetFileSize64(*f), 0);
        EXPECT_EQ(GetFilePosition64(*f), -1);
        EXPECT_EQ(f->state, FileState::Closed);
    }
}

TEST_F(BinaryFileTest, TwoHandlesShareAFile) {
    const std::string bytes = Pattern(40);
    const Text path = MakeFile("a.bin", bytes);
    BinaryFile first, second;
    ASSERT_TRUE(OpenForRead(first, path));
    ASSERT_TRUE(OpenForRead(second, path));
    ASSERT_TRUE(Seek64(first, 30));

    char buffer[5];
    int32_t count = 5;
    EXPECT_EQ(ReadBlock(second, buffer, count), 5);  // positions are per handle
    EXPECT_EQ(std::string(buffer, 5), bytes.substr(0, 5));
    count = 5;
    EXPECT_EQ(ReadBlock(first, buffer, count), 5);
    EXPECT_EQ(std::string(buffer, 5), bytes.substr(30, 5));

    // Readers let a writer in, and see what it writes.
    BinaryFile writer;
    ASSERT_TRUE(CreateForWrite(writer, path));
    ASSERT_TRUE(WriteBlock(writer, "new", 3));
    EXPECT_EQ(GetFileSize64(first), 3);
    count = 5;
    EXPECT_EQ(ReadAt(second, buffer, count, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "new");
}

// Reopening a handle closes what it had open. Windows refuses to delete a
// file while a handle on it is open, so a leaked handle shows there.
TEST_F(BinaryFileTest, ReopeningAHandleClosesItsFileFirst) {
    const Text a = MakeFile("a.bin", "aaaa");
    const Text b = MakeFile("b.bin", "bb");
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, a));
    ASSERT_TRUE(Seek64(f, 3));
    ASSERT_TRUE(OpenForRead(f, a));  // the same file again
    EXPECT_EQ(GetFilePosition64(f), 0);

    ASSERT_TRUE(OpenForRead(f, b));
    EXPECT_EQ(f.path, b);
    EXPECT_EQ(GetFileSize64(f), 2);
    std::error_code ec;
    EXPECT_TRUE(fs::remove(a, ec)) << ec.message();

    ASSERT_TRUE(CreateForWrite(f, PathOf("c.bin")));
    EXPECT_TRUE(fs::remove(b, ec)) << ec.message();

    EXPECT_FALSE(OpenForRead(f, PathOf("missing.bin")));  // a failed open closes too
    EXPECT_EQ(f.state, FileState::Closed);
    EXPECT_TRUE(fs::remove(PathOf("c.bin"), ec)) << ec.message();
}

TEST_F(BinaryFileTest, DestructorCloses) {
    const Text path = MakeFile("a.bin", "abc");
    {
        BinaryFile f;
        ASSERT_TRUE(OpenForRead(f, path));
    }
    std::error_code ec;
    EXPECT_TRUE(fs::remove(path, ec)) << ec.message();
}

TEST_F(BinaryFileTest, OpenRefusesMissingFilesAndFolders) {
    fs::create_directory(dir_ / "folder");
    const std::vector<Text> paths = {PathOf("missing.bin"), PathOf("folder"),
                                     PathOf("missing") + "/x.bin", ""};
    for (const Text& path : paths) {
        BinaryFile f;
        EXPECT_FALSE(OpenForRead(f, path)) << path;
        EXPECT_EQ(f.state, FileState::Closed);
    }
}

TEST_F(BinaryFileTest, CreateRefusesMissingFoldersAndFolders) {
    fs::create_directory(dir_ / "folder");
    const std::vector<Text> paths = {(dir_ / "missing" / "x.bin").string(), PathOf("folder"), ""};
    for (const Text& path : paths) {
        BinaryFile f;
        EXPECT_FALSE(CreateForWrite(f, path)) << path;
        EXPECT_EQ(f.state, FileState::Closed);
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

TEST_F(BinaryFileTest, CreateRefusesAReadOnlyFile) {
    const Text path = MakeFile("ro.bin", Pattern(10));
    // Without write bits on POSIX; the read-only attribute on Windows.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    BinaryFile f;
    EXPECT_FALSE(CreateForWrite(f, path));
    EXPECT_EQ(f.state, FileState::Closed);
    EXPECT_EQ(Contents(path), Pattern(10));
    EXPECT_TRUE(OpenForRead(f, path));  // reading is still allowed
}

// What a write meets at each kind of place, and an append there: a plain
// file is added to and a missing one created; a file with a second name, a
// folder and a link (symbolic links where the system lets the test make
// them) are refused, and neither they nor what they lead to change.
TEST_F(BinaryFileTest, AppendGoesOnlyToPlainFiles) {
    const Text victim = MakeFile("victim.txt", "victim");
    const Text secondName = PathOf("second-name.txt");
    fs::create_hard_link(victim, secondName);
    fs::create_directory(dir_ / "folder");
    struct Case {
        Text path;
        FilePlace place;
    };
    std::vector<Case> cases = {
        {PathOf("new.log"), FilePlace::Free},
        {MakeFile("old.log", "earlier\n"), FilePlace::PlainFile},
        {secondName, FilePlace::HardLinked},
        {victim, FilePlace::HardLinked},
        {PathOf("folder"), FilePlace::NotAFile},
    };
    for (const auto& [name, target] : {std::pair<const char*, Text>{"link.txt", victim},
                                       std::pair<const char*, Text>{"dangling.txt", PathOf("nowhere.txt")}}) {
        std::error_code ec;
        fs::create_symlink(target, dir_ / name, ec);
        if (!ec && fs::is_symlink(dir_ / name)) cases.push_back({PathOf(name), FilePlace::Link});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExamineFilePlace(c.path), c.place);
        // Looking changed nothing: a free place is still free.
        EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.place != FilePlace::Free);
        const std::string before = c.place == FilePlace::PlainFile ? Contents(c.path) : "";
        BinaryFile f;
        FilePlace found = FilePlace::Free;
        const bool opened = OpenForAppend(f, c.path, found);
        EXPECT_EQ(opened, IsWritablePlace(c.place));
        if (opened) {
            EXPECT_EQ(found, FilePlace::PlainFile);
            EXPECT_TRUE(WriteBlock(f, "more\n", 5));
            CloseBinaryFile(f);
            EXPECT_EQ(Contents(c.path), before + "more\n");
        } else {
            EXPECT_EQ(found, c.place);
            EXPECT_EQ(f.state, FileState::Closed);
            EXPECT_NE(FilePlaceRefusal(found)[0], '\0');
        }
    }
    EXPECT_EQ(Contents(victim), "victim");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt"));
}

// The whole path reaches the system: cutting it short would name another file.
TEST_F(BinaryFileTest, PathsAreNeverCut) {
    const size_t base = PathOf("x").size() - 1;
    if (base + 1 > 259 || 259 - base > 255) GTEST_SKIP() << "scratch folder path too long";
    const Text exact = MakeFile(std::string(259 - base, 'n'), "abc");
    ASSERT_EQ(exact.size(), 259u);
    ASSERT_EQ(Contents(exact), "abc");

    const Text longer = exact + "tail";
    BinaryFile f;
    const bool created = CreateForWrite(f, longer);  // may fail where paths are limited
    CloseBinaryFile(f);
    EXPECT_EQ(Contents(exact), "abc");
    EXPECT_EQ(OpenForRead(f, longer), created);
    if (created) {
        EXPECT_EQ(GetFileSize64(f), 0);
    }

    // A NUL inside the text would cut it as well.
    const Text withNul = exact + std::string(1, '\0') + "x";
    EXPECT_FALSE(OpenForRead(f, withNul));
    EXPECT_FALSE(CreateForWrite(f, withNul));
    EXPECT_EQ(Contents(exact), "abc");
}

// Positions beyond 4 GiB on a sparse file: two marker bytes whose positions
// differ by exactly 4 GiB tell a 64-bit position from one cut to 32 bits.
TEST_F(BinaryFileTest, PositionsBeyondFourGiB) {
    const Text path = PathOf("big.bin");
    BinaryFile f;
    ASSERT_TRUE(CreateForWrite(f, path));
    ASSERT_TRUE(Seek64(f, 1 * kGiB));
    ASSERT_TRUE(WriteBlock(f, "A", 1));
    ASSERT_TRUE(Seek64(f, 5 * kGiB));
    EXPECT_EQ(GetFilePosition64(f), 5 * kGiB);
    ASSERT_TRUE(WriteBlock(f, "B", 1));
    EXPECT_EQ(GetFilePosition64(f), 5 * kGiB + 1);
    EXPECT_EQ(GetFileSize64(f), 5 * kGiB + 1);
    CloseBinaryFile(f);

    ASSERT_TRUE(OpenForRead(f, path));
    EXPECT_EQ(GetFileSize64(f), 5 * kGiB + 1);
    char c = 0;
    int32_t count = 1;
    EXPECT_EQ(ReadAt(f, &c, count, 5 * kGiB), 1);
    EXPECT_EQ(c, 'B');
    count = 1;
    EXPECT_EQ(ReadAt(f, &c, count, 1 * kGiB), 1);
    EXPECT_EQ(c, 'A');
    count = 1;
    EXPECT_EQ(ReadAt(f, &c, count, 3 * kGiB), 1);
    EXPECT_EQ(c, '\0');
}

}  // namespace
}  // namespace quill
