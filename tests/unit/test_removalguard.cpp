// Which recorded folders the uninstaller refuses to delete.
#include <gtest/gtest.h>

#include "services/removalguard.h"

using namespace quill;

TEST(RemovalGuard, ProtectedFolders) {
    const std::vector<Text> keep = {
        "C:\\windows", "C:\\Program Files", "C:\\Program Files (x86)", "C:\\windows\\system32",
        "C:\\users", "C:\\users\\ann", "C:\\users\\ann\\Desktop",
        "C:\\ProgramData\\Microsoft\\Windows\\Start Menu", "C:\\users\\ann\\AppData\\Roaming",
    };
    struct Case { const char* folder; bool refused; };
    const Case cases[] = {
        {"", true},
        {"C:", true},
        {"C:\\", true},
        {"c:/", true},
        {"D:\\\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\server", true},
        {"relative\\folder", true},
        {"\\rooted\\without\\drive", true},
        {"C:\\Windows", true},                         // letter case does not matter
        {"C:\\WINDOWS\\", true},
        {"C:\\Program Files", true},
        {"C:\\Program Files\\", true},
        {"C:\\Program Files (x86)", true},
        {"C:\\Program Files\\Nordwick\\..", true},     // climbs back to a kept folder
        {"C:\\Program Files\\..\\..\\..", true},       // climbs above the drive
        {"C:\\windows\\system32", true},
        {"C:\\users", true},
        {"C:\\users\\ann", true},
        {"C:\\users\\ann\\desktop", true},
        {"C:\\ProgramData", true},                     // above the Start menu
        {"C:\\users\\ann\\AppData", true},             // above the application-data root
        {"C:\\users\\ann\\AppData\\Roaming", true},
        {"C:\\Program Files\\Sample Notes", false},
        {"C:\\Program Files\\Sample Notes\\", false},
        {"C:\\Program Files\\.\\Sample Notes", false},
        {"D:\\Apps\\Notes", false},
        {"C:\\windows\\Notes", false},                 // below the Windows folder is not above it
        {"C:\\users\\ann\\AppData\\Roaming\\Nordwick", false},
        {"\\\\server\\share\\apps\\notes", false},
        {"C:\\Program Files Extra", false},            // a prefix of a name is not a parent
    };
    for (const auto& c : cases) EXPECT_EQ(IsProtectedFolder(c.folder, keep), c.refused) << c.folder;
}

TEST(RemovalGuard, SubfolderNames) {
    struct Case { const char* relative; bool ok; };
    const Case cases[] = {
        {"", false}, {"\\", false}, {"\\\\\\", false}, {".", false}, {"..", false}, {"\\.\\", false},
        {"..\\..\\Windows", false}, {"Nordwick\\..\\..", false}, {"C:\\x", false},
        {"Nordwick", true}, {"\\Nordwick\\Sample Notes", true}, {"Nordwick\\.\\Notes\\", true},
    };
    for (const auto& c : cases) EXPECT_EQ(NamesSubfolder(c.relative), c.ok) << c.relative;
}

TEST(RemovalGuard, SameAndInside) {
    struct Case {
        const char* path;
        const char* folder;
        bool same;
        bool inside;
    };
    const Case cases[] = {
        {"C:\\My Apps\\Notes", "c:/my apps/notes/", true, false},
        {"C:\\My Apps\\Notes", "C:\\My Apps", false, true},
        {"C:\\My Apps\\x\\..\\Notes", "C:\\My Apps", false, true},
        {"C:\\My AppsX\\Notes", "C:\\My Apps", false, false},  // a name that only begins alike
        {"C:\\My Apps", "C:\\My Apps\\Notes", false, false},
        {"D:\\My Apps\\Notes", "C:\\My Apps", false, false},
        {"C:\\..\\..\\x", "C:\\", false, true},  // ".." stops at the drive, as Windows resolves it
        {"C:\\My Apps.\\Notes", "C:\\MY APPS", false, true},  // trailing dots and case
        {"", "", false, false},
        {"C:\\a", "", false, false},
        // The uninstaller's own place against its program folder.
        {"C:\\Users\\Ann\\AppData\\Local\\Programs\\Notes\\quillui.exe", "c:\\users\\ann\\appdata\\local\\programs\\notes",
         false, true},
        {"C:\\Apps\\Notes\\quillui.exe", "C:\\Apps\\Notes\\", false, true},
        {"C:\\Apps\\Notes\\..\\Other\\quillui.exe", "C:\\Apps\\Notes", false, false},
        {"C:\\Temp\\quillui-1.exe", "C:\\Apps\\Notes", false, false},
        {"C:\\Apps\\Notes\\quillui.exe", "C:\\..", false, true},  // the folder resolves to the drive root
        {"C:\\Apps\\Notes\\quillui.exe", "C:\\Apps\\Notes::$INDEX_ALLOCATION", false, false},  // no canonical form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SamePath(c.path, c.folder), c.same) << c.path << " | " << c.folder;
        EXPECT_EQ(LiesInside(c.path, c.folder), c.inside) << c.path << " | " << c.folder;
        EXPECT_EQ(IsSameOrBelow(c.path, c.folder), c.same || c.inside) << c.path << " | " << c.folder;
    }
}
