// What an uninstall plans to remove, from a record read back from the
// registry (outside input) and the machine's folders.
#include <gtest/gtest.h>

#include "engine/uninstall.h"
#include "services/pathtext.h"

using namespace quill;

namespace {

// Recorded folders are composed as recorded: base, backslash, value.
constexpr char kGroup[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\\\Nordwick\\Notes";

RemovalFolders Machine() {
    RemovalFolders m;
    m.keep = {"C:\\windows", "C:\\Program Files", "C:\\users\\ann", "C:\\users\\ann\\AppData\\Roaming",
              "C:\\users\\ann\\AppData\\Local\\Programs", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"};
    m.programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    m.appData = "C:\\users\\ann\\AppData\\Roaming";
    m.desktops = {"C:\\users\\ann\\Desktop"};
    return m;
}

UninstallRecord Record() {
    UninstallRecord r;
    r.baseFolder = "C:\\Program Files\\Nordwick\\Notes";
    r.displayName = "Sample Notes";
    r.mainExeName = "notes.exe";
    r.startMenuFolder = "\\Nordwick\\Notes";
    r.appDataFolder = "\\Nordwick\\Notes";
    r.desktopLink = "C:\\users\\ann\\Desktop\\Sample Notes.lnk";
    r.appKey = AppPathsKey("notes.exe");
    r.createdFolder = "C:\\Program Files\\Nordwick";
    return r;
}

}  // namespace

TEST(UninstallPlan, EveryPartOfAnInstallation) {
    UninstallPlan plan;
    Text refusal;
    ASSERT_TRUE(PlanUninstall(Record(), Machine(), plan, refusal)) << refusal;
    EXPECT_EQ(plan.removal.program, "C:\\Program Files\\Nordwick\\Notes");
    EXPECT_EQ(plan.createdFolder, "C:\\Program Files\\Nordwick");
    EXPECT_EQ(plan.vendorFolder, "");  // only a per-user installation removes it
    EXPECT_EQ(plan.removal.group, kGroup);
    EXPECT_EQ(plan.groupLimit, Machine().programs);
    EXPECT_EQ(plan.groupVendor, Machine().programs + "\\Nordwick");
    EXPECT_EQ(plan.removal.appData, "C:\\users\\ann\\AppData\\Roaming\\\\Nordwick\\Notes");
    EXPECT_EQ(plan.removal.desktopLink, "C:\\users\\ann\\Desktop\\Sample Notes.lnk");
    EXPECT_EQ(plan.appKey, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\notes.exe");
    EXPECT_EQ(plan.uninstallKey, "software\\microsoft\\windows\\currentversion\\uninstall\\Sample Notes");
    EXPECT_EQ(plan.runKey, "software\\microsoft\\windows\\currentversion\\run\\notes.exe");
}

// Recorded values that would reach what the installation does not own: the
// whole uninstall is refused, or the part is left out.
TEST(UninstallPlan, HostileRecords) {
    struct Case {
        const char* what;
        void (*change)(UninstallRecord&);
        bool refused;
        const char* createdFolder;  // expected, when not refused
        const char* vendorFolder;
        const char* group;
    };
    const Case cases[] = {
        {"program folder is a drive", [](UninstallRecord& r) { r.baseFolder = "C:\\"; }, true, "", "", ""},
        {"program folder is Program Files in disguise",
         [](UninstallRecord& r) { r.baseFolder = "c:/PROGRAM FILES/Nordwick/.."; }, true, "", "", ""},
        {"group climbs out of Programs", [](UninstallRecord& r) { r.startMenuFolder = "\\..\\..\\..\\..\\windows"; },
         true, "", "", ""},
        {"application data climbs out", [](UninstallRecord& r) { r.appDataFolder = "x\\..\\..\\Local"; }, true, "",
         "", ""},
        {"created folder is a kept one", [](UninstallRecord& r) { r.createdFolder = "C:\\Program Files"; }, false, "",
         "", kGroup},
        {"created folder is a drive", [](UninstallRecord& r) { r.createdFolder = "C:"; }, false, "", "",
         kGroup},
        {"no group recorded", [](UninstallRecord& r) { r.startMenuFolder = "\\"; }, false,
         "C:\\Program Files\\Nordwick", "", ""},
        {"per-user: the vendor folder above goes when empty",
         [](UninstallRecord& r) {
             r.scope = InstallScope::User;
             r.baseFolder = "C:\\users\\ann\\AppData\\Local\\Programs\\Nordwick\\Notes";
             r.createdFolder.clear();
         },
         false, "", "C:\\users\\ann\\AppData\\Local\\Programs\\Nordwick",
         kGroup},
        {"per-user: a program folder right below a kept folder keeps its parent",
         [](UninstallRecord& r) {
             r.scope = InstallScope::User;
             r.baseFolder = "C:\\users\\ann\\AppData\\Local\\Programs\\Notes";
             r.createdFolder.clear();
         },
         false, "", "", kGroup},
    };
    for (const Case& c : cases) {
        UninstallRecord r = Record();
        c.change(r);
        UninstallPlan plan;
        Text refusal;
        const bool planned = PlanUninstall(r, Machine(), plan, refusal);
        EXPECT_EQ(planned, !c.refused) << c.what;
        if (c.refused) {
            EXPECT_FALSE(refusal.empty()) << c.what;
            EXPECT_TRUE(plan.removal.program.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(plan.createdFolder, c.createdFolder) << c.what;
        EXPECT_EQ(plan.vendorFolder, c.vendorFolder) << c.what;
        EXPECT_EQ(plan.removal.group, c.group) << c.what;
        EXPECT_EQ(plan.groupVendor.empty(), plan.removal.group.empty()) << c.what;
    }
}

TEST(UninstallPlan, AppPathsKeyByFileName) {
    EXPECT_EQ(AppPathsKey("notes.exe"), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\notes.exe");
    EXPECT_EQ(AppPathsKey("bin\\notes.exe"), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\notes.exe");
}

// A group that other programs' groups lie in is refused whole: the vendor
// folder itself, however it is spelt, and any folder that holds, or is, a
// group of another program.
TEST(UninstallPlan, GroupThatHoldsOtherGroups) {
    const Text programs = Machine().programs;
    struct Case {
        const char* startMenuFolder;
        std::vector<Text> otherGroups;
        bool refused;
    };
    const Case cases[] = {
        {"\\Nordwick", {}, true},
        {"\\NORDWICK\\", {}, true},
        {"Nordwick\\.", {}, true},
        {"\\Nordwick\\Sub\\..", {}, true},
        {"\\Nordwick\\Notes", {}, false},
        {"\\Nordwick\\Notes", {programs + "\\Nordwick\\Other Tool"}, false},
        {"\\Nordwick Tools", {programs + "\\Nordwick Tools\\Other"}, true},
        {"\\Nordwick Tools", {programs + "\\nordwick tools"}, true},
        {"\\Lone Vendor\\Nest", {programs + "\\Lone Vendor\\Nest\\Sub\\Deeper"}, true},
        {"\\Notes", {programs + "\\Nordwick\\Notes"}, false},
        {"\\Notes", {programs + "\\Notes Extra"}, false},
    };
    for (const Case& c : cases) {
        UninstallRecord r = Record();
        r.startMenuFolder = c.startMenuFolder;
        RemovalFolders machine = Machine();
        machine.otherGroups = c.otherGroups;
        UninstallPlan plan;
        Text refusal;
        EXPECT_EQ(PlanUninstall(r, machine, plan, refusal), !c.refused) << c.startMenuFolder;
        if (!c.refused) continue;
        EXPECT_EQ(refusal, Concat({"The recorded Start menu folder \"", c.startMenuFolder,
                                   "\" holds the groups of other programs. Quillset will not delete it, and "
                                   "nothing was removed."}));
        EXPECT_TRUE(plan.removal.program.empty() && plan.removal.group.empty() && plan.uninstallKey.empty())
            << c.startMenuFolder;
    }
}
