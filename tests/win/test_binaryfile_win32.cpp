// The Win32 file layer's 32-bit route, taken on systems without
// GetFileSizeEx and SetFilePointerEx: values are signed 32-bit numbers, so
// positions of 2 GiB and more are refused and larger sizes come out wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "services/binaryfile.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kGiB = int64_t{1} << 30;

class BinaryFileNarrowRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("quill-narrow-" + std::to_string(random()));
        fs::create_directories(dir_);
        path_ = (dir_ / "a.bin").string();
        std::ofstream(path_, std::ios::binary) << "0123456789";
    }

    void TearDown() override {
        SetWideFileCallsForTesting(true);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A sparse file of `size` bytes, made through the 64-bit calls.
    void Grow(int64_t size) {
        SetWideFileCallsForTesting(true);
        BinaryFile f;
        ASSERT_TRUE(CreateForWrite(f, path_));
        ASSERT_TRUE(Seek64(f, size - 1));
        ASSERT_TRUE(WriteBlock(f, "z", 1));
    }

    fs::path dir_;
    Text path_;
};

TEST_F(BinaryFileNarrowRouteTest, SmallFilesWork) {
    SetWideFileCallsForTesting(false);
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, path_));
    EXPECT_EQ(GetFileSize64(f), 10);
    ASSERT_TRUE(Seek64(f, 5));
    EXPECT_EQ(GetFilePosition64(f), 5);
    char buffer[8];
    int32_t count = 8;
    EXPECT_EQ(ReadBlock(f, buffer, count), 5);
    EXPECT_EQ(std::string(buffer, 5), "56789");
    count = 8;
    EXPECT_EQ(ReadAt(f, buffer, count, -1), 0);
    EXPECT_EQ(GetFilePosition64(f), 10);
}

TEST_F(BinaryFileNarrowRouteTest, PositionsFromTwoGiBOnAreRefused) {
    SetWideFileCallsForTesting(false);
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, path_));
    ASSERT_TRUE(Seek64(f, 3));
    // 4 GiB + 3 must not be taken for 3 by dropping the high bits.
    for (const int64_t position : {2 * kGiB, 4 * kGiB - 1, 4 * kGiB + 3, int64_t{-1}}) {
        EXPECT_FALSE(Seek64(f, position)) << position;
        EXPECT_EQ(GetFilePosition64(f), 3);
    }
    EXPECT_TRUE(Seek64(f, 2 * kGiB - 1));  // beyond the end, but representable
    EXPECT_EQ(GetFilePosition64(f), 2 * kGiB - 1);
}

TEST_F(BinaryFileNarrowRouteTest, SizesFromTwoGiBOnComeOutSignWidened) {
    Grow(3 * kGiB);
    SetWideFileCallsForTesting(false);
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, path_));
    EXPECT_EQ(GetFileSize64(f), 3 * kGiB - 4 * kGiB);

    SetWideFileCallsForTesting(true);
    EXPECT_EQ(GetFileSize64(f), 3 * kGiB);
}

}  // namespace
}  // namespace quill
