// The product identity record, its ids, version order and the judgement of
// what is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/upgrade.h"
#include "package/extrecords.h"
#include "package/productid.h"
#include "package/records.h"

using namespace quill;

TEST(ProductId, ValidIds) {
    struct Case {
        std::string id;
        bool valid;
    };
    const Case cases[] = {
        {"com.fabrikam.notepad", true},
        {"a", true},
        {"Notes_2-pro", true},
        {std::string(100, 'x'), true},
        {std::string(101, 'x'), false},
        {"", false},
        {".notes", false},
        {"notes.", false},
        {"-notes", false},
        {"notes_", false},
        {"com..fabrikam", false},
        {"com\\fabrikam", false},
        {"com/fabrikam", false},
        {"c:notes", false},
        {"two words", false},
        {"caf\xE9", false},
        {"con", false},
        {"NUL.notes", false},
        {"com1.x", false},
        {"com.nul", true},  // a device name only counts before the first dot
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidProductId(c.id), c.valid) << c.id;
    EXPECT_TRUE(SameProductId("com.Fabrikam.NOTEPAD", "com.fabrikam.notepad"));
    EXPECT_FALSE(SameProductId("com.fabrikam.notepad", "com.fabrikam.notepad2"));
}

TEST(ProductId, DerivedFromPublisherAndName) {
    struct Case {
        std::string publisher;
        std::string name;
        std::string id;
    };
    const Case cases[] = {
        {"Fabrikam", "Fabrikam Notepad", "fabrikam.fabrikam-notepad"},
        {"", "Sample Notes", "sample-notes"},
        {"  Contoso, Ltd. ", "Editor (x64) -- 2", "contoso-ltd.editor-x64-2"},
        {"", "Caf\xE9 Tools", "cafe9-tools"},
        {"", "\xDC" "ber", "dcber"},
        {"Nordwick", "!!!", "nordwick"},
        {"", "!!!", ""},         // nothing to make an id of
        {"", "Con", ""},         // a device name
        {"", "Aux.Tools", "aux-tools"},
        {"", std::string(150, 'n'), std::string(100, 'n')},
        {"", std::string(99, 'n') + " x", std::string(99, 'n')},  // no '-' left at the cut
    };
    for (const Case& c : cases) {
        const Text id = DeriveProductId(c.publisher, c.name);
        EXPECT_EQ(id, c.id) << c.name;
        if (!id.empty()) {
            EXPECT_TRUE(IsValidProductId(id)) << id;
        }
    }
}

TEST(ProductIdRecord, RoundTripsBesideOtherRecordsAndZeroMeansNone) {
    InstallerConfig config;
    config.installMarker = kInstallMarkerText;
    std::vector<uint8_t> block(InstallerConfigLayout::kSize);
    ASSERT_TRUE(WriteInstallerConfig(config, block.data(), block.size()));
    EXPECT_TRUE(std::all_of(block.begin() + InstallerConfigLayout::reserved4456, block.end(),
                            [](uint8_t b) { return b == 0; }));
    InstallerConfig back = ReadInstallerConfig(block.data(), block.size());
    EXPECT_EQ(back.identityStatus, IdentityStatus::Absent);
    EXPECT_TRUE(back.identity.id.empty());

    config.identity.id = "com.fabrikam.notepad";
    config.identity.allowDowngrade = true;
    config.scope = InstallScope::User;
    config.details.publisher = "Fabrikam";
    ASSERT_TRUE(WriteInstallerConfig(config, block.data(), block.size()));
    back = ReadInstallerConfig(block.data(), block.size());
    EXPECT_EQ(back.identityStatus, IdentityStatus::Ok);
    EXPECT_EQ(back.identity.id, "com.fabrikam.notepad");
    EXPECT_TRUE(back.identity.allowDowngrade);
    EXPECT_EQ(back.scope, InstallScope::User);
    EXPECT_EQ(back.details.publisher, "Fabrikam");

    config.identity.id = "not an id";
    EXPECT_FALSE(WriteInstallerConfig(config, block.data(), block.size()));
}

// Hostile bytes: every record that is not exactly a version-1 body of a
// valid id is damaged, never taken for "no identity".
TEST(ProductIdRecord, HostileRecordsAreDamaged) {
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        IdentityStatus status;
        const char* id;
        bool allow;
    };
    const Case cases[] = {
        {"good", {4, 0, 1, 0, 3, 0, 0, 1, 'a'}, IdentityStatus::Ok, "a", false},
        {"downgrade allowed", {4, 0, 1, 0, 4, 0, 1, 2, 'a', 'b'}, IdentityStatus::Ok, "ab", true},
        {"other records only", {1, 0, 1, 0, 2, 0, 0, 0}, IdentityStatus::Absent, "", false},
        {"version 2", {4, 0, 2, 0, 3, 0, 0, 1, 'a'}, IdentityStatus::Damaged, "", false},
        {"version 0", {4, 0, 0, 0, 3, 0, 0, 1, 'a'}, IdentityStatus::Damaged, "", false},
        {"unknown flag", {4, 0, 1, 0, 3, 0, 2, 1, 'a'}, IdentityStatus::Damaged, "", false},
        {"empty body", {4, 0, 1, 0, 0, 0}, IdentityStatus::Damaged, "", false},
        {"flags only", {4, 0, 1, 0, 1, 0, 0}, IdentityStatus::Damaged, "", false},
        {"empty id", {4, 0, 1, 0, 2, 0, 0, 0}, IdentityStatus::Damaged, "", false},
        {"id cut short", {4, 0, 1, 0, 3, 0, 0, 2, 'a'}, IdentityStatus::Damaged, "", false},
        {"bytes behind the id", {4, 0, 1, 0, 4, 0, 0, 1, 'a', 'b'}, IdentityStatus::Damaged, "", false},
        {"a path", {4, 0, 1, 0, 5, 0, 0, 3, 'a', '\\', 'b'}, IdentityStatus::Damaged, "", false},
        {"a parent", {4, 0, 1, 0, 4, 0, 0, 2, '.', '.'}, IdentityStatus::Damaged, "", false},
        {"a device", {4, 0, 1, 0, 5, 0, 0, 3, 'N', 'U', 'L'}, IdentityStatus::Damaged, "", false},
        {"a zero byte", {4, 0, 1, 0, 5, 0, 0, 3, 'a', 0, 'b'}, IdentityStatus::Damaged, "", false},
        {"a record past the area", {4, 0, 1, 0, 0xFF, 0xFF}, IdentityStatus::Damaged, "", false},
        {"twice", {4, 0, 1, 0, 3, 0, 0, 1, 'a', 4, 0, 1, 0, 3, 0, 0, 1, 'b'}, IdentityStatus::Damaged, "", false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(InstallerConfigLayout::kSize);
        std::copy(c.tail.begin(), c.tail.end(), block.begin() + InstallerConfigLayout::reserved4456);
        const InstallerConfig config = ReadInstallerConfig(block.data(), block.size());
        EXPECT_EQ(config.identityStatus, c.status) << c.name;
        EXPECT_EQ(config.identity.id, c.id) << c.name;
        EXPECT_EQ(config.identity.allowDowngrade, c.allow) << c.name;
    }
    // The longest id fills the body exactly; one byte more is refused.
    std::vector<uint8_t> area(kConfigExtArea.size);
    ProductIdentity identity;
    identity.id = std::string(kMaxProductIdLength, 'q');
    ASSERT_TRUE(WriteProductIdentity(identity, area.data(), area.size()));
    ProductIdentity back;
    EXPECT_EQ(ReadProductIdentity(area.data(), area.size(), back), IdentityStatus::Ok);
    EXPECT_EQ(back.id, identity.id);
    std::fill(area.begin(), area.end(), 0);
    identity.id += 'q';
    EXPECT_FALSE(WriteProductIdentity(identity, area.data(), area.size()));
}

TEST(Versions, CompareAsDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        VersionOrder order;
    };
    const Case cases[] = {
        {"1.10", "1.9", VersionOrder::Higher},
        {"1.9", "1.10", VersionOrder::Lower},
        {"1.0", "1", VersionOrder::Same},
        {"1.0.0.0", "1", VersionOrder::Same},
        {"1.0.1", "1", VersionOrder::Higher},
        {"2", "10", VersionOrder::Lower},
        {"1.01", "1.1", VersionOrder::Same},  // leading zeros count for nothing
        {"99999999999999999999999.1", "99999999999999999999998.9", VersionOrder::Higher},
        {"Version 1.2", "1.2.0", VersionOrder::Same},  // text before the first digit is skipped
        {"v1.2", "1.1", VersionOrder::Higher},
        {"1.1 beta", "1.1", VersionOrder::Same},  // and everything from the first other character on
        {"1.1-rc2", "1.1", VersionOrder::Same},
        {"1.1", "1.1b", VersionOrder::Same},
        {"1.2 (build 7)", "1.2", VersionOrder::Same},
        {"1..2", "1.0.2", VersionOrder::Same},  // an empty part is 0
        {"1.", "1", VersionOrder::Same},
        {"", "1.0", VersionOrder::Unknown},
        {"beta", "1.0", VersionOrder::Unknown},
        {"1.0", "", VersionOrder::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << '"' << c.a << "\" vs \"" << c.b << '"';
}

namespace {

InstallerConfig Package(const char* id, const char* version, bool allowDowngrade = false) {
    InstallerConfig c;
    c.displayName = "Fabrikam Notepad";
    c.mainExeName = "notepad.exe";
    c.versionText = version;
    c.identity.id = id;
    c.identity.allowDowngrade = allowDowngrade;
    return c;
}

InstalledProduct Installed(const char* id, const char* name, const char* version) {
    InstalledProduct p;
    p.found = true;
    p.record.productId = id;
    p.record.displayName = name;
    p.record.version = version;
    return p;
}

}  // namespace

TEST(Judgement, SameOtherOlderNewer) {
    const InstalledProduct nothing;
    InstalledProduct otherEntry;
    otherEntry.entryProductId = "com.contoso.editor";
    const InstalledProduct oldEntry;  // an entry of the package's name made before ids reads like none
    InstalledProduct sameEntry = Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.0");
    sameEntry.entryProductId = "COM.FABRIKAM.NOTEPAD";
    struct Case {
        const char* name;
        InstallerConfig package;
        InstalledProduct installed;
        InstallVerdict verdict;
    };
    const Case cases[] = {
        {"nothing installed", Package("com.fabrikam.notepad", "1.1"), nothing, InstallVerdict::Fresh},
        {"a package without id judges nothing", Package("", "1.0"),
         Installed("com.contoso.editor", "Contoso Editor", "9"), InstallVerdict::Fresh},
        {"same id, older", Package("com.fabrikam.notepad", "1.1"),
         Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.0"), InstallVerdict::Update},
        {"same id, same version", Package("com.fabrikam.notepad", "1.1"),
         Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.1"), InstallVerdict::Update},
        {"same id, renamed", Package("com.fabrikam.notepad", "2.0"),
         Installed("com.fabrikam.notepad", "Fabrikam Notes", "1.0"), InstallVerdict::Update},
        {"same id, newer", Package("com.fabrikam.notepad", "1.0"),
         Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.1"), InstallVerdict::RefuseDowngrade},
        {"same id, newer, allowed", Package("com.fabrikam.notepad", "1.0", true),
         Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.1"), InstallVerdict::Downgrade},
        {"same id, versions not comparable", Package("com.fabrikam.notepad", "beta"),
         Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.1"), InstallVerdict::Update},
        {"same id in other letter case", Package("com.fabrikam.notepad", "1.1"),
         Installed("Com.Fabrikam.Notepad", "Fabrikam Notepad", "1.0"), InstallVerdict::Update},
        {"another id", Package("com.fabrikam.notepad", "1.1"),
         Installed("com.contoso.editor", "Contoso Editor", "1.0"), InstallVerdict::RefuseOther},
        {"another id of the same name", Package("com.fabrikam.notepad", "1.1"),
         Installed("com.contoso.notepad", "Fabrikam Notepad", "1.0"), InstallVerdict::RefuseOther},
        {"before ids, same name", Package("com.fabrikam.notepad", "1.1"),
         Installed("", "FABRIKAM NOTEPAD", "1.0"), InstallVerdict::Update},
        {"before ids, same name, newer", Package("com.fabrikam.notepad", "1.1"),
         Installed("", "Fabrikam Notepad", "2.0"), InstallVerdict::RefuseDowngrade},
        {"before ids, another name", Package("com.fabrikam.notepad", "1.1"),
         Installed("", "Contoso Editor", "1.0"), InstallVerdict::RefuseOther},
        {"the entry of another id", Package("com.fabrikam.notepad", "1.1"), otherEntry,
         InstallVerdict::RefuseOther},
        {"an entry before ids", Package("com.fabrikam.notepad", "1.1"), oldEntry, InstallVerdict::Fresh},
        {"the entry of the same id", Package("com.fabrikam.notepad", "1.1"), sameEntry, InstallVerdict::Update},
    };
    for (const Case& c : cases) EXPECT_EQ(JudgeInstalled(c.package, c.installed), c.verdict) << c.name;
}

TEST(Judgement, TextsNameTheInstalledProduct) {
    struct Case {
        const char* name;
        InstalledProduct installed;
        InstallVerdict verdict;
        const char* text;
    };
    InstalledProduct entry;
    entry.entryProductId = "com.contoso.notepad";
    const Case cases[] = {
        {"update", Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.0"), InstallVerdict::Update,
         "Fabrikam Notepad 1.0 is installed on this computer. Quillset will update it to 1.1."},
        {"update of a version without number", Installed("", "Fabrikam Notepad", ""), InstallVerdict::Update,
         "Fabrikam Notepad is installed on this computer. Quillset will update it to 1.1."},
        {"downgrade", Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.2"), InstallVerdict::Downgrade,
         "Fabrikam Notepad 1.2 is installed on this computer. Quillset will replace it with 1.1."},
        {"refused downgrade", Installed("com.fabrikam.notepad", "Fabrikam Notepad", "1.2"),
         InstallVerdict::RefuseDowngrade,
         "Fabrikam Notepad 1.2 is installed on this computer, a newer version than 1.1. "
         "Quillset will not replace it with the older one. Nothing was installed or changed."},
        {"another product's program", Installed("com.contoso.editor", "Contoso Editor", "3.0"),
         InstallVerdict::RefuseOther,
         "Contoso Editor 3.0 is installed on this computer with the same program name. "
         "Fabrikam Notepad cannot be installed beside it. Nothing was installed or changed."},
        {"another product's entry", entry, InstallVerdict::RefuseOther,
         "Another program named Fabrikam Notepad is installed on this computer. "
         "Fabrikam Notepad cannot be installed beside it. Nothing was installed or changed."},
    };
    for (const Case& c : cases) {
        const InstallerConfig p = Package("com.fabrikam.notepad", "1.1", c.verdict == InstallVerdict::Downgrade);
        EXPECT_EQ(JudgeInstalled(p, c.installed), c.verdict) << c.name;
        EXPECT_EQ(InstalledProductText(p, c.installed, c.verdict), c.text) << c.name;
    }
}
