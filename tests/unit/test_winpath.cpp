// The canonical form of Windows paths: every spelling Windows resolves to
// the same place compares equal, and spellings that cannot be compared
// safely are refused.
#include <gtest/gtest.h>

#include "services/removalguard.h"
#include "services/winpath.h"

using namespace quill;

TEST(CanonicalPath, Spellings) {
    struct Case { const char* path; const char* canonical; };  // nullptr: refused
    const Case cases[] = {
        // separators, repeats, final backslash, letter case
        {"C:\\Program Files", "C:\\PROGRAM FILES"},
        {"c:/program files/", "C:\\PROGRAM FILES"},
        {"C:\\\\Program Files\\\\\\Nordwick//x", "C:\\PROGRAM FILES\\NORDWICK\\X"},
        {"C:\\", "C:\\"},
        {"c:/", "C:\\"},
        {"C:\\\\", "C:\\"},
        // prefixes
        {"\\\\?\\C:\\Program Files", "C:\\PROGRAM FILES"},
        {"\\\\.\\C:\\Program Files", "C:\\PROGRAM FILES"},
        {"\\??\\C:\\Program Files", "C:\\PROGRAM FILES"},
        {"//?/C:/Program Files", "C:\\PROGRAM FILES"},
        {"\\\\?\\UNC\\server\\share\\apps", "\\\\SERVER\\SHARE\\APPS"},
        {"\\\\?\\unc\\server\\share", "\\\\SERVER\\SHARE"},
        // trailing dots and blanks, in every component
        {"C:\\Program Files.", "C:\\PROGRAM FILES"},
        {"C:\\Program Files. . ", "C:\\PROGRAM FILES"},
        {"C:\\Program Files...\\Nordwick.\\", "C:\\PROGRAM FILES\\NORDWICK"},
        {"C:\\Program Files\\...", "C:\\PROGRAM FILES"},
        {"C:\\Program Files\\ ", "C:\\PROGRAM FILES"},
        {"C:\\Program Files\\. .", "C:\\PROGRAM FILES"},
        {"\\\\?\\C:\\Program Files.", "C:\\PROGRAM FILES"},
        {"\\\\server.\\share \\x", "\\\\SERVER\\SHARE\\X"},
        // . and ..
        {"C:\\Program Files\\.\\Nordwick", "C:\\PROGRAM FILES\\NORDWICK"},
        {"C:\\Program Files\\Nordwick\\..", "C:\\PROGRAM FILES"},
        {"C:\\Program Files\\Nordwick\\..\\..\\..\\windows", "C:\\WINDOWS"},
        {"C:\\..", "C:\\"},
        {"\\\\server\\share\\..\\..\\other", "\\\\SERVER\\SHARE\\OTHER"},
        {"C:\\Program Files\\Nordwick.\\..", "C:\\PROGRAM FILES"},
        // letters of code page 1252
        {"C:\\\xe5ngstr\xf6m \x9a\xff", "C:\\\xc5NGSTR\xd6M \x8a\x9f"},
        {"C:\\\xf7", "C:\\\xf7"},
        // refused
        {"", nullptr},
        {"Program Files", nullptr},
        {"\\Program Files", nullptr},
        {"C:", nullptr},
        {"C:Program Files", nullptr},
        {"\\\\?\\C:", nullptr},
        {"\\\\.\\C:", nullptr},
        {"\\\\.\\pipe\\x", nullptr},
        {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x", nullptr},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", nullptr},
        {"\\\\server", nullptr},
        {"\\\\server\\", nullptr},
        {"\\\\\\share", nullptr},
        {"\\\\.\\", nullptr},
        {"\\\\localhost\\C$\\Program Files", nullptr},
        {"\\\\127.0.0.1\\c$", nullptr},
        {"\\\\?\\UNC\\localhost\\c$\\Program Files", nullptr},
        {"C:\\Program Files::$INDEX_ALLOCATION", nullptr},
        {"C:\\Program Files:stream", nullptr},
        {"C:\\Program Files\\*", nullptr},
        {"C:\\Program Files\\Nord?ick", nullptr},
        {"C:\\Program Files\\<x>", nullptr},
        {"C:\\Program Files\\a|b", nullptr},
        {"C:\\Program Files\\\"x\"", nullptr},
        {"C:\\Program Files\\a\tb", nullptr},
        {"C:\\Program Files\\...\\x", nullptr},
        {"C:\\Program Files\\. .\\x", nullptr},
    };
    for (const auto& c : cases) {
        Text out = "junk";
        const bool ok = CanonicalWindowsPath(c.path, out);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(ok) << c.path << " -> " << out;
            EXPECT_EQ(out, "") << c.path;
        } else {
            EXPECT_TRUE(ok) << c.path;
            EXPECT_EQ(out, c.canonical) << c.path;
        }
    }
}

TEST(CanonicalPath, StrictlyBelow) {
    struct Case { const char* path; const char* base; bool below; };
    const Case cases[] = {
        {"C:\\Program Files\\Quill", "C:\\Program Files", true},
        {"c:/program files/quill/", "C:\\PROGRAM FILES\\", true},
        {"C:\\x", "C:\\", true},
        {"\\\\?\\C:\\Program Files\\Quill\\bin", "C:\\Program Files.", true},
        {"C:\\Program Files", "C:\\Program Files", false},
        {"C:\\Program Files.", "C:\\Program Files", false},
        {"C:\\Program Files\\...", "C:\\Program Files", false},
        {"C:\\Program Files\\Quill\\..", "C:\\Program Files", false},
        {"C:\\Program Filesevil", "C:\\Program Files", false},
        {"C:\\Program Files (x86)\\x", "C:\\Program Files", false},
        {"C:\\", "C:\\Program Files", false},
        {"D:\\Program Files\\Quill", "C:\\Program Files", false},
        {"C:\\Program Files\\*", "C:\\Program Files", false},
        {"relative", "C:\\", false},
        {"C:\\x", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsStrictlyBelow(c.path, c.base), c.below) << c.path << " in " << c.base;
}

TEST(CanonicalPath, RootsAndBelowBase) {
    EXPECT_TRUE(IsCanonicalRoot("C:\\"));
    EXPECT_TRUE(IsCanonicalRoot("\\\\SERVER\\SHARE"));
    EXPECT_FALSE(IsCanonicalRoot("C:\\X"));
    EXPECT_FALSE(IsCanonicalRoot("\\\\SERVER\\SHARE\\X"));

    struct Case { const char* composed; BelowBase result; };
    const char* base = "C:\\ProgramData\\Start Menu\\Programs";
    const Case cases[] = {
        {"C:\\ProgramData\\Start Menu\\Programs\\Nordwick\\Quill", BelowBase::Below},
        {"C:\\ProgramData\\Start Menu\\Programs\\\\Nordwick", BelowBase::Below},
        {"C:\\ProgramData\\Start Menu\\Programs\\", BelowBase::Nothing},
        {"C:\\ProgramData\\Start Menu\\Programs\\\\...", BelowBase::Nothing},
        {"C:\\ProgramData\\Start Menu\\Programs\\Nordwick\\..", BelowBase::Nothing},
        {"C:\\ProgramData\\Start Menu\\Programs\\..", BelowBase::Outside},
        {"C:\\ProgramData\\Start Menu\\Programs\\..\\..\\..\\..\\..\\..\\windows\\system32", BelowBase::Outside},
        {"C:\\ProgramData\\Start Menu\\Programs\\...\\x", BelowBase::Outside},
        {"C:\\ProgramData\\Start Menu\\ProgramsX", BelowBase::Outside},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyBelow(c.composed, base), c.result) << c.composed;
}

// The spellings that fooled the uninstaller's guard, each against the
// folders it must keep.
TEST(RemovalGuard, DisguisedProtectedFolders) {
    const std::vector<Text> keep = {
        "C:\\windows", "C:\\Program Files", "C:\\users\\ann\\AppData\\Roaming",
        "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    };
    const char* refused[] = {
        "C:\\Program Files.",
        "C:\\Program Files. ",
        "C:\\Program Files\\.",
        "C:\\Program Files\\...",
        "C:\\Program Files\\Nordwick\\..",
        "\\\\?\\C:\\Program Files",
        "\\\\.\\C:\\Program Files",
        "\\??\\C:\\Program Files",
        "//?/c:/program files/",
        "C:/Program Files",
        "c:\\PROGRAM FILES",
        "C:\\Program Files::$INDEX_ALLOCATION",
        "C:\\Program Files\\*",
        "C:\\Program Files\\Nord*",
        "\\\\localhost\\C$\\Program Files",
        "\\\\?\\UNC\\127.0.0.1\\c$\\Program Files",
        "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\...",
        "C:\\users\\ann\\AppData\\Roaming\\Nordwick\\..\\.",
        "C:\\users\\ann\\AppData\\Roaming\\...",
        "C:\\windows.\\",
        "C:\\Program Files\\...\\Nordwick",
    };
    for (const char* folder : refused) EXPECT_TRUE(IsProtectedFolder(folder, keep)) << folder;
    const char* allowed[] = {
        "C:\\Program Files\\Nordwick\\Quill Note",
        "\\\\?\\C:\\Program Files\\Nordwick\\Quill Note.",
        "C:\\users\\ann\\AppData\\Roaming\\Nordwick",
    };
    for (const char* folder : allowed) EXPECT_FALSE(IsProtectedFolder(folder, keep)) << folder;
}

TEST(RemovalGuard, DisguisedSubfolderNames) {
    const char* nothing[] = {"...", "\\...", ". .", " ", "\\ \\", "Nordwick\\..\\", "..\\x", "Nordwick\\...\\..",
                             "a:b", "*", "\\Nordwick\\*"};
    for (const char* name : nothing) EXPECT_FALSE(NamesSubfolder(name)) << name;
    const char* real[] = {"Nordwick\\...", "\\Nordwick.", "Nordwick / Quill"};
    for (const char* name : real) EXPECT_TRUE(NamesSubfolder(name)) << name;
}

// The uninstaller checks every recorded value before it removes anything.
TEST(RemovalGuard, Plan) {
    RemovalFolders machine;
    machine.programs = "C:\\ProgramData\\Start Menu\\Programs";
    machine.appData = "C:\\users\\ann\\AppData\\Roaming";
    machine.desktops = {"C:\\users\\ann\\Desktop", "C:\\users\\Public\\Desktop"};
    machine.keep = {"C:\\windows", "C:\\Program Files", machine.programs, machine.appData, "C:\\users\\ann\\Desktop",
                    "C:\\ProgramData\\Start Menu\\Programs\\Startup"};
    const char* prog = "C:\\Program Files\\Nordwick\\Quill";
    const char* link = "C:\\users\\ann\\Desktop\\Quill.lnk";
    struct Case {
        const char* base;
        const char* startMenu;
        const char* appData;
        const char* desktop;
        const char* refusedNames;  // nullptr: the plan goes ahead
        const char* group;
        const char* data;
        const char* desktopLink;
    };
    const Case cases[] = {
        // what an installation records
        {prog, "\\Nordwick\\Quill", "Nordwick\\Quill", link, nullptr,
         "C:\\ProgramData\\Start Menu\\Programs\\\\Nordwick\\Quill", "C:\\users\\ann\\AppData\\Roaming\\Nordwick\\Quill",
         link},
        // values that name nothing are skipped
        {prog, "", "", "", nullptr, "", "", ""},
        {prog, "\\", ".", "", nullptr, "", "", ""},
        {prog, "\\\\", "Nordwick\\..", "", nullptr, "", "", ""},
        {prog, "\\...", "...", "", nullptr, "", "", ""},
        {prog, "\\ ", "Nordwick\\..\\.", "", nullptr, "", "", ""},
        // values that lead elsewhere refuse the whole removal
        {"C:\\Program Files.", "\\Q", "Q", link, "\"C:\\Program Files.\"", "", "", ""},
        {"\\\\?\\C:\\Program Files", "\\Q", "Q", link, "\"\\\\?\\C:\\Program Files\"", "", "", ""},
        {"C:\\Program Files\\Nordwick\\Quill\\..\\..\\...", "\\Q", "Q", link, "is a drive or a system folder", "", "",
         ""},
        {prog, "\\..\\..\\..\\..\\..\\..\\windows\\system32", "Q", link, "Start menu folder", "", "", ""},
        {prog, "\\..", "Q", link, "Start menu folder \"\\..\"", "", "", ""},
        {prog, "\\Startup", "Q", link, "Start menu folder \"\\Startup\"", "", "", ""},
        {prog, "\\...\\x", "Q", link, "Start menu folder", "", "", ""},
        {prog, "\\Q", "..", link, "application-data folder \"..\"", "", "", ""},
        {prog, "\\Q", "Nordwick\\..\\..\\Local", link, "application-data folder", "", "", ""},
        {prog, "\\Q", "C:\\windows", link, "application-data folder", "", "", ""},
        {prog, "\\Q", "*", link, "application-data folder", "", "", ""},
        // a desktop value anywhere else is left alone
        {prog, "", "", "C:\\windows\\system32\\kernel32.dll", nullptr, "", "", ""},
        {prog, "", "", "C:\\users\\ann\\Desktop\\..\\Documents\\x.lnk", nullptr, "", "", ""},
        {prog, "", "", "C:\\users\\ann\\Desktop\\sub\\x.lnk", nullptr, "", "", ""},
        {prog, "", "", "Quill.lnk", nullptr, "", "", ""},
        {prog, "", "", "C:\\users\\ann\\Desktop\\Quill.txt", nullptr, "", "", ""},
        {prog, "", "", "C:\\users\\Public\\Desktop\\Quill.LNK", nullptr, "", "", "C:\\users\\Public\\Desktop\\Quill.LNK"},
    };
    for (const auto& c : cases) {
        RemovalPlan plan;
        Text refusal;
        const bool ok = PlanRemoval(c.base, c.startMenu, c.appData, c.desktop, machine, plan, refusal);
        const std::string what = std::string(c.base) + " | " + c.startMenu + " | " + c.appData + " | " + c.desktop;
        if (c.refusedNames != nullptr) {
            EXPECT_FALSE(ok) << what;
            EXPECT_NE(refusal.find(c.refusedNames), Text::npos) << what << ": " << refusal;
            EXPECT_NE(refusal.find("nothing was removed"), Text::npos) << what << ": " << refusal;
            continue;
        }
        EXPECT_TRUE(ok) << what << ": " << refusal;
        EXPECT_EQ(plan.program, c.base) << what;
        EXPECT_EQ(plan.group, c.group) << what;
        EXPECT_EQ(plan.appData, c.data) << what;
        EXPECT_EQ(plan.desktopLink, c.desktopLink) << what;
    }
}
