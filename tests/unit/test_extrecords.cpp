#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "package/codecrecord.h"
#include "package/extrecords.h"

namespace quill {
namespace {

using Bytes = std::vector<uint8_t>;

struct ListCase {
    const char* name;
    Bytes area;
    bool valid;
    size_t count;
};

TEST(ExtRecords, ListsAreCheckedWhole) {
    const ListCase cases[] = {
        {"all zero is an empty list", Bytes(32, 0), true, 0},
        {"one record", {1, 0, 1, 0, 2, 0, 0xAA, 0xBB, 0, 0, 0, 0}, true, 1},
        {"record filling the area exactly", {1, 0, 1, 0, 2, 0, 0xAA, 0xBB}, true, 1},
        {"two records", {1, 0, 1, 0, 1, 0, 9, 2, 1, 1, 0, 0, 0, 0}, true, 2},
        {"unknown tag is kept", {0x34, 0x12, 7, 0, 0, 0, 0, 0}, true, 1},
        {"one byte left after the list", {1, 0, 1, 0, 0, 0, 0}, true, 1},
        {"body past the end", {1, 0, 1, 0, 9, 0, 1, 2, 3}, false, 0},
        {"header past the end", {1, 0, 1, 0, 0}, false, 0},
        {"duplicate tag", {1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}, false, 0},
        {"garbage after the end", {1, 0, 1, 0, 0, 0, 0, 0, 0, 5}, false, 0},
        {"garbage behind a zero tag", {0, 0, 1, 0}, false, 0},
    };
    for (const ListCase& c : cases) {
        ExtRecordList list(c.area.data(), c.area.size());
        EXPECT_EQ(list.Valid(), c.valid) << c.name;
        EXPECT_EQ(list.Count(), c.count) << c.name;
    }
}

TEST(ExtRecords, FindReturnsBodyAndVersion) {
    Bytes area = {2, 0, 3, 0, 2, 0, 0xAA, 0xBB, 1, 0, 1, 0, 1, 0, 0xCC, 0, 0, 0};
    ExtRecordList list(area.data(), area.size());
    ASSERT_TRUE(list.Valid());
    ExtRecordView view;
    ASSERT_TRUE(list.Find(ExtTag::kIntegrity, &view));
    EXPECT_EQ(view.version, 3);
    EXPECT_EQ(view.length, 2u);
    EXPECT_EQ(view.bodyOffset, 6u);
    EXPECT_EQ(view.body[1], 0xBB);
    ASSERT_TRUE(list.Find(ExtTag::kUninstallDetails, &view));
    EXPECT_EQ(view.body[0], 0xCC);
    EXPECT_FALSE(list.Find(ExtTag::kInstallScope, &view));
    EXPECT_FALSE(list.Find(ExtTag::kEnd, &view));

    Bytes bad = {1, 0, 1, 0, 9, 0};
    ExtRecordList damaged(bad.data(), bad.size());
    EXPECT_FALSE(damaged.Find(ExtTag::kUninstallDetails, &view));
}

TEST(ExtRecords, WriterAppendsAndRefuses) {
    Bytes area(20, 0);
    ExtRecordWriter writer(area.data(), area.size());
    const uint8_t a[] = {1, 2, 3};
    size_t offset = 0;
    ASSERT_TRUE(writer.Add(ExtTag::kInstallScope, 1, a, sizeof a, &offset));
    EXPECT_EQ(offset, 6u);
    EXPECT_FALSE(writer.Add(ExtTag::kInstallScope, 1, a, sizeof a)) << "duplicate tag";
    EXPECT_FALSE(writer.Add(ExtTag::kEnd, 1, a, sizeof a)) << "the end tag";
    const uint8_t big[12] = {};
    EXPECT_FALSE(writer.Add(ExtTag::kIntegrity, 1, big, sizeof big)) << "does not fit";
    ASSERT_TRUE(writer.Add(ExtTag::kIntegrity, 2, big, 5, &offset)) << "fits exactly";
    EXPECT_EQ(offset, 15u);

    ExtRecordList list(area.data(), area.size());
    ASSERT_TRUE(list.Valid());
    EXPECT_EQ(list.Count(), 2u);
    ExtRecordView view;
    ASSERT_TRUE(list.Find(ExtTag::kInstallScope, &view));
    EXPECT_EQ(view.body[2], 3);

    Bytes damaged = {1, 0, 1, 0, 9, 0, 0, 0};
    ExtRecordWriter refuses(damaged.data(), damaged.size());
    EXPECT_FALSE(refuses.Add(ExtTag::kIntegrity, 1, a, 1)) << "malformed area";
}

// The strong codec's records: the versions and filter values this reader
// takes (its decoder's marker says up to version 2), and the rest refused.
TEST(CodecRecords, VersionsAndFilterValues) {
    StrongParams params;
    params.properties = 3;
    params.dictionarySize = 1 << 20;
    const struct {
        uint16_t version;
        RecordStatus expected;
    } versions[] = {{0, RecordStatus::Unsupported},
                    {StrongCodecLayout::kVersion, RecordStatus::Ok},
                    {StrongCodecLayout::kVersionCallsFilter, RecordStatus::Ok},
                    {3, RecordStatus::Unsupported}};
    for (const auto& c : versions) {
        ArchiveHeader header{};
        ASSERT_TRUE(WriteStrongCodec(header, params, c.version));
        StrongParams back;
        EXPECT_EQ(ReadStrongCodec(header, back), c.expected) << "version " << c.version;
        if (c.expected == RecordStatus::Ok) {
            EXPECT_TRUE(back.properties == 3 && back.dictionarySize == 1u << 20) << "version " << c.version;
        }
    }
    const struct {
        uint8_t value;
        RecordStatus expected;
        EntryFilter filter;
    } filters[] = {{0, RecordStatus::Ok, EntryFilter::None},
                   {1, RecordStatus::Ok, EntryFilter::X86},
                   {2, RecordStatus::Ok, EntryFilter::X64Calls},
                   {3, RecordStatus::Unsupported, EntryFilter::None},
                   {255, RecordStatus::Unsupported, EntryFilter::None}};
    for (const auto& c : filters) {
        ArchiveEntry entry{};
        ASSERT_TRUE(WriteEntryFilter(entry, static_cast<EntryFilter>(c.value)));
        EntryFilter back = EntryFilter::X86;
        EXPECT_EQ(ReadEntryFilter(entry, back), c.expected) << "filter " << int{c.value};
        EXPECT_EQ(back, c.filter) << "filter " << int{c.value};
    }
}

}  // namespace
}  // namespace quill
