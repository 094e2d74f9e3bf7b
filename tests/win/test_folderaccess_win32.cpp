// The access list of folders an installation creates, read back from the
// system: an administrators-only folder carries its own protected list that
// everything below it inherits, a folder that was there before keeps its
// list, and the machine-scope destination outside Program Files is the one
// that asks for it.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/installplaces.h"
#include "services/folders.h"
#include "services/system.h"
#include "unit/testutil.h"

namespace quill {
namespace {

// One allowing entry of a folder's list, with its trustee as an SDDL SID text.
struct Grant {
    std::string sid;
    uint32_t mask = 0;
    uint8_t flags = 0;
    bool operator==(const Grant&) const = default;
};

struct FolderAccessList {
    bool read = false;
    bool isProtected = false;
    bool otherEntries = false;  // a denying or other entry type
    std::vector<Grant> grants;
};

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string out = text;
    LocalFree(text);
    return out;
}

FolderAccessList ReadAccessList(const std::string& path) {
    FolderAccessList list;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return list;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    list.read = dacl != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision);
    list.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            list.otherEntries = true;
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        list.grants.push_back({SidText(&allowed->SidStart), allowed->Mask, header->AceFlags});
    }
    LocalFree(descriptor);
    return list;
}

// The whole descriptor's list as text, to compare before and after.
std::string AccessListText(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return "unreadable";
    char* text = nullptr;
    std::string out = "?";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        out = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return out;
}

constexpr uint32_t kFullControl = FILE_ALL_ACCESS;
constexpr uint32_t kReadAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr uint8_t kPassedOn = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
// Rights that let someone plant or change anything in a folder.
constexpr uint32_t kAnyChange = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

const std::string kSystem = "S-1-5-18";
const std::string kAdministrators = "S-1-5-32-544";
const std::string kUsers = "S-1-5-32-545";

// Wine keeps no access lists: it turns the list a file is created with into
// Unix mode bits and makes one up from them when asked.
bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Any grant of a right to change the folder to everyone, users or
// authenticated users.
bool OrdinaryUsersMayChange(const FolderAccessList& list) {
    for (const Grant& grant : list.grants)
        if ((grant.sid == "S-1-1-0" || grant.sid == kUsers || grant.sid == "S-1-5-11") &&
            (grant.mask & kAnyChange) != 0)
            return true;
    return false;
}

// The installer that creates such folders runs with administrator rights;
// without them nothing could be made inside one.
bool RunsAsAdministrator() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

class FolderAccessTest : public ::testing::Test {
protected:
    std::string At(const std::string& name) const { return (dir_.path() / name).string(); }
    quilltest::TempDir dir_;
};

TEST_F(FolderAccessTest, AdminsOnlyFolderHasItsOwnProtectedListThatEverythingBelowInherits) {
    if (!UnderWine() && !RunsAsAdministrator()) GTEST_SKIP() << "needs administrator rights, as the installer has";
    std::vector<Text> created;
    ASSERT_TRUE(CreateFolderPath(At("Plain"), created));
    created.clear();
    ASSERT_TRUE(CreateFolderPath(At("Tools\\QS\\docs"), created, NewFolderAccess::AdminsOnly));
    ASSERT_EQ(created.size(), 3u);
    std::ofstream(At("Tools\\QS\\docs\\a.txt")) << "a";

    const FolderAccessList top = ReadAccessList(At("Tools"));
    ASSERT_TRUE(top.read);
    EXPECT_FALSE(OrdinaryUsersMayChange(top)) << AccessListText(At("Tools"));
    if (UnderWine()) {
        // What Wine shows: the list given at creation reached it (the
        // folder's made-up list is not an ordinary folder's).
        EXPECT_NE(AccessListText(At("Tools")), AccessListText(At("Plain")));
        GTEST_SKIP() << "Wine keeps no access lists; the entries are checked on Windows";
    }
    EXPECT_TRUE(top.isProtected) << "nothing comes from the temporary folder above";
    EXPECT_FALSE(top.otherEntries);
    const std::vector<Grant> expected = {{kSystem, kFullControl, kPassedOn},
                                         {kAdministrators, kFullControl, kPassedOn},
                                         {kUsers, kReadAndRun, kPassedOn}};
    EXPECT_EQ(top.grants, expected) << AccessListText(At("Tools"));

    // The folders below, and a file made in one, take the same grants from it.
    for (const char* below : {"Tools\\QS", "Tools\\QS\\docs", "Tools\\QS\\docs\\a.txt"}) {
        SCOPED_TRACE(below);
        const FolderAccessList list = ReadAccessList(At(below));
        ASSERT_TRUE(list.read);
        EXPECT_FALSE(list.isProtected);
        EXPECT_FALSE(list.otherEntries);
        EXPECT_FALSE(OrdinaryUsersMayChange(list));
        ASSERT_FALSE(list.grants.empty()) << AccessListText(At(below));
        for (const Grant& grant : list.grants) EXPECT_NE(grant.flags & INHERITED_ACE, 0) << grant.sid;
    }
}

TEST_F(FolderAccessTest, FolderThatWasThereKeepsItsListAndOnlyTheNewOneIsProtected) {
    std::vector<Text> created;
    ASSERT_TRUE(CreateFolderPath(At("Data"), created));
    const std::string before = AccessListText(At("Data"));
    EXPECT_FALSE(ReadAccessList(At("Data")).isProtected);

    created.clear();
    ASSERT_TRUE(CreateFolderPath(At("Data\\QS"), created, NewFolderAccess::AdminsOnly));
    EXPECT_EQ(created, std::vector<Text>{At("Data\\QS")});
    EXPECT_EQ(AccessListText(At("Data")), before);
    EXPECT_NE(AccessListText(At("Data\\QS")), before);
    if (!UnderWine()) EXPECT_TRUE(ReadAccessList(At("Data\\QS")).isProtected);

    // Asked again for a folder that exists: nothing changes, nothing is made.
    const std::string made = AccessListText(At("Data\\QS"));
    created.clear();
    ASSERT_TRUE(CreateFolderPath(At("Data"), created, NewFolderAccess::AdminsOnly));
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(AccessListText(At("Data")), before);
    EXPECT_EQ(AccessListText(At("Data\\QS")), made);
}

TEST(NewDestinationAccessTest, MachineScopeOutsideProgramFilesOnly) {
    const Text programFiles = GetProgramFilesPath();
    const Text native = ReadLocalMachineValue("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramW6432Dir", "");
    struct Row {
        InstallScope scope;
        Text destination;
        NewFolderAccess access;
    };
    std::vector<Row> rows = {
        {InstallScope::Machine, "C:\\Tools\\QS", NewFolderAccess::AdminsOnly},
        {InstallScope::Machine, "c:\\tools\\qs\\", NewFolderAccess::AdminsOnly},
        {InstallScope::Machine, "C:\\ProgramData\\Nordwick\\QS", NewFolderAccess::AdminsOnly},
        {InstallScope::Machine, programFiles + "\\Nordwick\\QS", NewFolderAccess::Inherited},
        {InstallScope::Machine, programFiles + "\\.\\QS\\..\\QS", NewFolderAccess::Inherited},
        // A name that only begins like Program Files lies outside it.
        {InstallScope::Machine, programFiles + " Extra\\QS", NewFolderAccess::AdminsOnly},
        // A folder that is there already is never given a list of its own.
        {InstallScope::Machine, GetWindowsPath(), NewFolderAccess::Inherited},
        {InstallScope::User, "C:\\Tools\\QS", NewFolderAccess::Inherited},
        {InstallScope::User, programFiles + "\\Nordwick\\QS", NewFolderAccess::Inherited},
    };
    if (!native.empty()) rows.push_back({InstallScope::Machine, native + "\\QS", NewFolderAccess::Inherited});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination.c_str());
        EXPECT_EQ(NewDestinationAccess(row.scope, row.destination), row.access);
    }
}

}  // namespace
}  // namespace quill
