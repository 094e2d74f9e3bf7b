// The uninstall-details record in the configuration block's reserved area.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "package/extrecords.h"
#include "package/records.h"
#include "package/uninstalldetails.h"

using namespace quill;

namespace {

using Area = std::array<uint8_t, kConfigExtArea.size>;

TEST(UninstallDetails, ZeroAreaGivesNothingAndNothingWritesZeros) {
    Area area{};
    const UninstallDetails none = ReadUninstallDetails(area.data(), area.size());
    EXPECT_EQ(none.publisher, "");
    EXPECT_EQ(none.aboutUrl, "");
    ASSERT_TRUE(WriteUninstallDetails({}, area.data(), area.size()));
    EXPECT_EQ(area, Area{});
}

TEST(UninstallDetails, RoundTripWithItsExactBytes) {
    Area area{};
    ASSERT_TRUE(WriteUninstallDetails({"Nordwick", "https://n.example"}, area.data(), area.size()));
    // tag 1, version 1, length 27, then the two counted texts.
    const uint8_t head[] = {1, 0, 1, 0, 27, 0, 8, 'N', 'o', 'r', 'd', 'w', 'i', 'c', 'k', 17, 'h'};
    EXPECT_EQ(std::memcmp(area.data(), head, sizeof head), 0);
    const UninstallDetails back = ReadUninstallDetails(area.data(), area.size());
    EXPECT_EQ(back.publisher, "Nordwick");
    EXPECT_EQ(back.aboutUrl, "https://n.example");
}

TEST(UninstallDetails, NewerVersionsAreReadAndShortBodiesIgnored) {
    struct Case {
        const char* what;
        uint16_t version;
        std::vector<uint8_t> body;
        const char* publisher;
        const char* url;
    };
    const Case cases[] = {
        {"version 2 appends bytes", 2, {1, 'P', 1, 'U', 9, 9}, "P", "U"},
        {"url missing", 1, {1, 'P'}, "", ""},
        {"publisher longer than the body", 1, {5, 'P', 0}, "", ""},
        {"version 0 is unknown", 0, {1, 'P', 0}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area area{};
        ASSERT_TRUE(ExtRecordWriter(area.data(), area.size())
                        .Add(ExtTag::kUninstallDetails, c.version, c.body.data(), c.body.size()));
        const UninstallDetails d = ReadUninstallDetails(area.data(), area.size());
        EXPECT_EQ(d.publisher, c.publisher);
        EXPECT_EQ(d.aboutUrl, c.url);
    }
}

TEST(UninstallDetails, TextsLongerThan255AreRefused) {
    Area area{};
    EXPECT_FALSE(WriteUninstallDetails({Text(256, 'p'), ""}, area.data(), area.size()));
    EXPECT_TRUE(WriteUninstallDetails({Text(255, 'p'), Text(255, 'u')}, area.data(), area.size()));
}

TEST(UninstallDetails, TheConfigurationBlockCarriesThem) {
    InstallerConfig c;
    c.installMarker = kInstallMarkerText;
    c.displayName = "Quill";
    c.details = {"Nordwick Ltd", "https://nordwick.example/quill"};
    std::vector<uint8_t> block(InstallerConfigLayout::kSize);
    ASSERT_TRUE(WriteInstallerConfig(c, block.data(), block.size()));
    const InstallerConfig back = ReadInstallerConfig(block.data(), block.size());
    EXPECT_EQ(back.details.publisher, "Nordwick Ltd");
    EXPECT_EQ(back.details.aboutUrl, "https://nordwick.example/quill");
    EXPECT_EQ(back.displayName, "Quill");
}

}  // namespace
