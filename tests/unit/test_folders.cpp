// Folder creation with parents, the file-existence test and the read-only
// bit, on Windows-style paths. Natively the paths read like "\tmp\quilltest-1\A"
// and the POSIX backend maps them back to slashes.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "services/folders.h"
#include "testutil.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// The path with backslashes as its separators.
Text WindowsStyle(const fs::path& path) {
    Text text = path.string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

class FoldersTest : public ::testing::Test {
protected:
    // `name` is relative to the temporary folder and written with backslashes.
    Text At(const Text& name) const { return WindowsStyle(dir_.path()) + "\\" + name; }
    // The same entry for the standard library, which takes slashes everywhere.
    fs::path Native(Text name) const {
        for (char& c : name)
            if (c == '\\') c = '/';
        return dir_.path() / name;
    }

    quilltest::TempDir dir_;
};

TEST_F(FoldersTest, CreateFolderPathMakesEveryMissingParent) {
    for (const Text name : {"A\\B\\C\\", "D\\E\\F"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(fs::exists(Native(name.substr(0, 1))));
        EXPECT_TRUE(CreateFolderPath(At(name)));
        EXPECT_TRUE(fs::is_directory(Native(name)));
        EXPECT_TRUE(FolderExists(At(name)));
        EXPECT_TRUE(CreateFolderPath(At(name)));  // already there
    }
}

TEST_F(FoldersTest, CreateFolderPathFailsWithoutAUsableParent) {
    quilltest::WriteWholeFile(Native("file").string(), {'x'});
    EXPECT_FALSE(CreateFolderPath(""));
    EXPECT_FALSE(CreateFolderPath(At("file\\sub")));
    EXPECT_FALSE(CreateFolderPath(At("file\\sub\\deeper\\")));
    EXPECT_FALSE(CreateFolderPath(At("file")));  // a file is no folder
    EXPECT_TRUE(fs::is_regular_file(Native("file")));
}

TEST_F(FoldersTest, FileExistsAndNotDevice) {
    quilltest::WriteWholeFile(Native("file.txt").string(), {'x'});
    fs::create_directory(Native("folder"));
#ifndef _WIN32
    // Natively a file may carry a device's name; only the name keeps it out.
    quilltest::WriteWholeFile(Native("COM1").string(), {'x'});
    quilltest::WriteWholeFile(Native("lpt9").string(), {'x'});
#endif
    const struct {
        Text name;
        bool expected;
    } cases[] = {
        {"file.txt", true}, {"folder", false}, {"missing.txt", false}, {"folder\\missing", false},
        {"COM1", false},    {"lpt9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileExistsAndNotDevice(At(c.name)), c.expected) << c.name;
    EXPECT_FALSE(FileExistsAndNotDevice(""));
}

TEST_F(FoldersTest, ReadOnlyBitTakesAwayWritePermission) {
    constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    quilltest::WriteWholeFile(Native("hidden.txt").string(), {'x'});
    quilltest::WriteWholeFile(Native("locked.txt").string(), {'x'});

    SetFileAttributeBits(At("hidden.txt"), 0x02);
    EXPECT_NE(fs::status(Native("hidden.txt")).permissions() & fs::perms::owner_write, fs::perms::none);

    SetFileAttributeBits(At("locked.txt"), 0x01 | 0x20);
    // Root may write anyway on POSIX, so the permission bits are what counts.
    EXPECT_EQ(fs::status(Native("locked.txt")).permissions() & kWrite, fs::perms::none);
#ifdef _WIN32
    // Wine reports archive on every file, whatever was set.
    constexpr DWORD kSetBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(GetFileAttributesA(At("hidden.txt").c_str()) & kSetBits, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesA(At("locked.txt").c_str()) & kSetBits, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
#endif
    fs::permissions(Native("locked.txt"), fs::perms::owner_write, fs::perm_options::add);  // lets it be removed

    SetFileAttributeBits(At("missing.txt"), 0x01);  // nothing to report
    EXPECT_FALSE(fs::exists(Native("missing.txt")));
}

#ifndef _WIN32
// The POSIX stand-in for an administrators-only folder: only its owner may
// write to the outermost folder made; the ones below take the usual mode.
// (The Windows access lists are read back in tests/win.)
TEST_F(FoldersTest, AdminsOnlyFolderIsWritableByItsOwnerAlone) {
    const mode_t mask = ::umask(0);
    std::vector<Text> created;
    const bool made = CreateFolderPath(At("P\\Q"), created, NewFolderAccess::AdminsOnly);
    ::umask(mask);
    ASSERT_TRUE(made);
    EXPECT_EQ(created, (std::vector<Text>{At("P"), At("P\\Q")}));
    EXPECT_EQ(fs::status(Native("P")).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(Native("P\\Q")).permissions(), fs::perms(0777));
}
#endif

}  // namespace
}  // namespace quill
