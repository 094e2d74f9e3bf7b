// Block encoding and the package writer's failure path.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "builder/readback.h"
#include "builder/packwriter.h"
#include "builder/project.h"
#include "codecs/lz.h"
#include "package/records.h"
#include "tests/unit/pefixture.h"

namespace quill::pack {
namespace fs = std::filesystem;
namespace {

// Fixed-seed pseudo-random bytes: the same for the same seed, and hard to compress.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Decodes blocks as a reader does: raw payloads whole, LZ payloads expanded.
std::vector<uint8_t> Decode(const std::vector<EncodedBlock>& blocks) {
    // Each block's payload size must equal StoredBlockSize for its bit length, with 64 as the
    // unit, and no block may exceed kMaxBlockBits.
    std::vector<uint8_t> out, in(kBlockBufferSize), buffer(kBlockBufferSize);
    for (const EncodedBlock& b : blocks) {
        EXPECT_EQ(b.payload.size(), static_cast<size_t>(StoredBlockSize(b.bitLength, 64)));
        EXPECT_LE(b.bitLength, kMaxBlockBits);
        if (!b.compressed) {
            out.insert(out.end(), b.payload.begin(), b.payload.end());
            continue;
        }
        std::copy(b.payload.begin(), b.payload.end(), in.begin());
        // The decoder is given one byte past the payload, and that byte is set to zero.
        in[b.payload.size()] = 0;
        // count goes in as the block's bit length; after the decode, it is used as the number of
        // bytes written to buffer.
        uint32_t count = b.bitLength;
        LzDecodeReport report;
        DecodeLzBlock(nullptr, in.data(), b.payload.size() + 1, buffer.data(), buffer.size(), count, &report);
        // A block that decodes with no skipped matches and no cut token is a clean block.
        EXPECT_EQ(report.skippedMatches, 0u);
        EXPECT_FALSE(report.cutToken);
        out.insert(out.end(), buffer.begin(), buffer.begin() + count);
    }
    return out;
}

// With no encoder, the whole 8-byte units go into one raw block, and a remainder under 8 bytes
// goes into a final compressed block. So 13 bytes gives a raw block of 8 and then 5, and 65535
// bytes gives a raw block of 65528 and then 7. An input under 8 bytes gives a single compressed
// block.
TEST(EncodePiece, StoredPiecesKeepRawBlocksWholeUnits) {
    struct Case {
        size_t size;
        std::vector<bool> compressed;  // the blocks expected
    };
    const Case cases[] = {
        {1, {true}},
        {7, {true}},
        {8, {false}},
        {13, {false, true}},
        {65536, {false}},
        {65535, {false, true}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = Noise(c.size, static_cast<uint32_t>(c.size));
        std::vector<EncodedBlock> blocks;
        EncodePiece(data.data(), data.size(), nullptr, blocks);
        ASSERT_EQ(blocks.size(), c.compressed.size()) << c.size;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].compressed, c.compressed[i]) << c.size;
            if (!blocks[i].compressed) {
                EXPECT_EQ(blocks[i].bitLength % 64, 0u) << c.size;
            }
        }
        EXPECT_EQ(Decode(blocks), data) << c.size;
    }
}

// With an encoder, repetitive text becomes one compressed block. Noise stays raw where it can:
// 1003 noise bytes give a raw block of 1000 bytes and then 3 literals, while 5 bytes are too few
// for a raw block.
TEST(EncodePiece, CompressesOnlyWhenItPays) {
    LzEncoder encoder;
    std::vector<uint8_t> text;
    // The phrase is repeated past 65536 bytes and then trimmed to exactly 65536.
    while (text.size() < 65536) {
        const char line[] = "the same words again and again, ";
        text.insert(text.end(), line, line + sizeof line - 1);
    }
    text.resize(65536);
    struct Case {
        std::vector<uint8_t> data;
        size_t blocks;
        bool firstCompressed;
    };
    const Case cases[] = {
        {text, 1, true},
        {std::vector<uint8_t>(text.begin(), text.begin() + 1001), 1, true},
        {Noise(65536, 1), 1, false},      // would need more than 524288 bits
        {Noise(1003, 2), 2, false},       // raw 1000 bytes, then 3 literals
        {Noise(5, 3), 1, true},           // too short for a raw block
    };
    for (const Case& c : cases) {
        std::vector<EncodedBlock> blocks;
        EncodePiece(c.data.data(), c.data.size(), &encoder, blocks);
        ASSERT_EQ(blocks.size(), c.blocks) << c.data.size();
        EXPECT_EQ(blocks[0].compressed, c.firstCompressed) << c.data.size();
        EXPECT_EQ(Decode(blocks), c.data) << c.data.size();
    }
}

// A folder per test, named from the gtest seed and the test's name. It is emptied on creation and
// removed on destruction; the error code keeps the destructor from throwing.
class TempFolder {
public:
    TempFolder() {
        path_ = fs::temp_directory_path() / ("quillpack-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    void Put(const char* name, const std::vector<uint8_t>& data) const {
        std::ofstream(path_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    }

private:
    fs::path path_;
};

// A minimal project whose single item is app.exe, filled with `size` noise bytes from seed 9.
Project OneFileProject(const TempFolder& folder, size_t size) {
    folder.Put("app.exe", Noise(size, 9));
    Project project;
    project.displayName = "Limit";
    project.mainExeName = "app.exe";
    project.defaultSubfolder = "\\Limit";
    project.startMenuFolder = "\\Limit";
    project.storedRoot = "C:\\Program Files\\Limit";
    PackItem item;
    item.source = folder.path() / "app.exe";
    item.fileName = "app.exe";
    project.items.push_back(item);
    return project;
}

// The needed size adds up the stub (352), the header (856), the chain, the record (856) and the
// trailer (8). With store set, the chain is counted as 12 bytes plus the 20000 file bytes. One
// byte under the limit must fail with kExitInput and leave neither the output nor its .part file.
// At the limit, the build succeeds and the file is 5236 bytes larger than the counted total.
TEST(BuildPackage, RefusesToGrowPastTheLimitAndLeavesNothing) {
    TempFolder folder;
    quilltest::PeFixture stub;
    stub.size = 352;  // a multiple of 8: no zero bytes in front of the configuration block
    folder.Put("stub.exe", stub.Build());
    const Project project = OneFileProject(folder, 20000);
    BuildOptions options;
    options.stub = folder.path() / "stub.exe";
    options.output = folder.path() / "out.exe";
    options.store = true;
    // stub + header + chain (12 + 20000) + record + trailer
    const int64_t needed = 352 + 856 + 12 + 20000 + 856 + 8;
    BuildSummary summary;
    Failure failure;
    options.bodyLimit = needed - 1;
    EXPECT_FALSE(BuildPackage(project, options, summary, failure));
    EXPECT_EQ(failure.code, kExitInput);
    EXPECT_FALSE(fs::exists(options.output));
    EXPECT_FALSE(fs::exists(folder.path() / "out.exe.part"));

    options.bodyLimit = needed;
    ASSERT_TRUE(BuildPackage(project, options, summary, failure)) << failure.message;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(options.output)), needed + 5236);
    std::ostringstream out;
    // The written package is read back and verified with an empty KeySource.
    EXPECT_TRUE(VerifyPackage(options.output.string(), KeySource{}, out, failure)) << failure.message;
}

// Stored dates count days from 1899-12-30, so 25569 is the Unix epoch. Unix second 951782400 plus
// 3661 seconds shows a leap day and 01:01:01. A value beyond the calendar, like 1e300, is shown as
// the raw number.
TEST(StoredDate, ShowsCalendarTimeOrTheRawNumber) {
    EXPECT_EQ(StoredDateText(25569.0), "1970-01-01 00:00:00");
    EXPECT_EQ(StoredDateText(0.0), "1899-12-30 00:00:00");
    EXPECT_EQ(StoredDateText(UnixTimeToStoredDate(951782400 + 3661)), "2000-02-29 01:01:01");
    EXPECT_EQ(StoredDateText(1e300), "1e+300");
}

}  // namespace
}  // namespace quill::pack
