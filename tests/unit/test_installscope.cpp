// The install scope recorded in the configuration block's extension records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "package/installscope.h"
#include "package/records.h"

using namespace quill;

TEST(InstallScopeRecord, ZeroReservedBytesMeanMachineScope) {
    InstallerConfig config;
    config.installMarker = kInstallMarkerText;
    std::vector<uint8_t> block(InstallerConfigLayout::kSize);
    // The reserved tail runs from the reserved4456 offset to the end of the block, and the checks
    // below look only inside it.
    const uint8_t* tail = block.data() + InstallerConfigLayout::reserved4456;
    const uint8_t* end = block.data() + block.size();

    // Machine scope records nothing: the reserved tail stays zero.
    ASSERT_TRUE(WriteInstallerConfig(config, block.data(), block.size()));
    // With Machine scope the writer adds no record, so every tail byte keeps the zero the vector
    // started with.
    EXPECT_TRUE(std::all_of(tail, end, [](uint8_t b) { return b == 0; }));
    InstallerConfig back = ReadInstallerConfig(block.data(), block.size());
    EXPECT_EQ(back.scopeStatus, ScopeStatus::Ok);
    EXPECT_EQ(back.scope, InstallScope::Machine);

    // User scope: the record sits in the reserved tail, beside the uninstall
    // details, and the block keeps both through writing and reading.
    config.scope = InstallScope::User;
    config.details.publisher = "Nordwick";
    ASSERT_TRUE(WriteInstallerConfig(config, block.data(), block.size()));
    // The scope record as raw bytes: tag 3, version 1 and body length 1 as two-byte fields with
    // the low byte first, then the body byte, 1 for User.
    const uint8_t record[] = {3, 0, 1, 0, 1, 0, 1};
    // std::search returns end when the sequence is absent, so this finds the record wherever the
    // writer placed it beside the uninstall details.
    EXPECT_NE(std::search(tail, end, record, record + sizeof record), end);
    back = ReadInstallerConfig(block.data(), block.size());
    EXPECT_EQ(back.scopeStatus, ScopeStatus::Ok);
    EXPECT_EQ(back.scope, InstallScope::User);
    EXPECT_EQ(back.details.publisher, "Nordwick");

    std::vector<uint8_t> area(64);
    ASSERT_TRUE(WriteInstallScope(InstallScope::User, area.data(), area.size()));
    // The second call finds the scope record the first call left in the area and refuses to add
    // another; a reader treats two of them as damage, as the next test shows.
    EXPECT_FALSE(WriteInstallScope(InstallScope::User, area.data(), area.size())) << "a second scope record";
}

TEST(InstallScopeRecord, NewerOrDamagedRecordsAreNotTakenForMachineScope) {
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        ScopeStatus status;
    };
    const Case cases[] = {
        {"explicit machine", {3, 0, 1, 0, 1, 0, 0}, ScopeStatus::Ok},
        {"version 2", {3, 0, 2, 0, 1, 0, 1}, ScopeStatus::Unknown},
        {"scope value 2", {3, 0, 1, 0, 1, 0, 2}, ScopeStatus::Unknown},
        {"empty body", {3, 0, 1, 0, 0, 0}, ScopeStatus::Unknown},
        {"a record running past the area", {3, 0, 1, 0, 0xFF, 0xFF}, ScopeStatus::Damaged},
        {"the scope twice", {3, 0, 1, 0, 1, 0, 1, 3, 0, 1, 0, 1, 0, 1}, ScopeStatus::Damaged},
        {"other records only", {1, 0, 1, 0, 1, 0, 1}, ScopeStatus::Ok},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(InstallerConfigLayout::kSize);
        // Only the case's bytes go in, at the start of the tail, and the rest of the block stays
        // zero.
        std::copy(c.tail.begin(), c.tail.end(), block.begin() + InstallerConfigLayout::reserved4456);
        const InstallerConfig config = ReadInstallerConfig(block.data(), block.size());
        EXPECT_EQ(config.scopeStatus, c.status) << c.name;
        // The scope comes back as Machine whatever the status, so only scopeStatus tells an
        // explicit machine record apart from a newer or broken one.
        EXPECT_EQ(config.scope, InstallScope::Machine) << c.name;
    }
}
