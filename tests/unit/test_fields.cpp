// The stored names and folders that the installer refuses before any page
// shows, and the installation folders the wizard refuses to install into.
#include <gtest/gtest.h>

#include <functional>

#include "package/fields.h"
#include "services/removalguard.h"

using namespace quill;

namespace {

PackageInfo GoodInfo() {
    PackageInfo info;
    InstallerConfig& c = info.config;
    c.defaultSubfolder = "\\Nordwick\\Quill Note";
    c.startMenuFolder = "\\Nordwick\\Quill Note";
    c.appDataFolder = "Nordwick\\Quill Note";
    c.mainExeName = "note.exe";
    c.shortcutTargets[0] = "readme.txt";
    c.shortcutTargets[1] = "bin\\tool.exe";
    ArchiveEntry a;
    a.fileName = "note.exe";
    ArchiveEntry b;
    b.fileName = "data.bin";
    b.subPath = "\\sub\\deeper";
    info.entries = {a, b};
    return info;
}

constexpr size_t kAnyEntry = static_cast<size_t>(-1);

// The good fields changed by `change` are refused: field `field` (of entry
// `entry` unless kAnyEntry), with the installer's damaged-package message.
void ExpectRefused(const char* what, const std::function<void(PackageInfo&)>& change, const char* field,
                   size_t entry = kAnyEntry) {
    PackageInfo info = GoodInfo();
    change(info);
    PackageCheck check;
    EXPECT_FALSE(CheckPackageFields(info, check)) << what;
    EXPECT_EQ(check.fault, PackageFault::Field) << what;
    EXPECT_EQ(check.field, field) << what << ": " << check.what;
    if (entry != kAnyEntry) EXPECT_EQ(check.entry, entry) << what << ": " << check.what;
    const Text message = DamagedPackageMessage(check);
    EXPECT_NE(message.find("damaged"), Text::npos) << message;
    EXPECT_NE(message.find("Nothing was installed or changed."), Text::npos) << message;
}

}  // namespace

TEST(PackageFields, WhatTheBuilderWritesPasses) {
    PackageCheck check;
    EXPECT_TRUE(CheckPackageFields(GoodInfo(), check)) << check.what;
    PackageInfo info = GoodInfo();
    info.config.startMenuFolder.clear();  // shortcuts straight into Programs
    info.config.appDataFolder.clear();
    info.config.shortcutTargets = {};
    EXPECT_TRUE(CheckPackageFields(info, check)) << check.what;
}

TEST(PackageFields, FieldsThatLeadOutside) {
    struct Case {
        const char* what;
        std::function<void(PackageInfo&)> change;
        const char* field;
    };
    const Case cases[] = {
        {"default folder .", [](PackageInfo& i) { i.config.defaultSubfolder = "."; }, "defaultSubfolder"},
        {"default folder \\.", [](PackageInfo& i) { i.config.defaultSubfolder = "\\."; }, "defaultSubfolder"},
        {"default folder \\...", [](PackageInfo& i) { i.config.defaultSubfolder = "\\..."; }, "defaultSubfolder"},
        {"empty default folder", [](PackageInfo& i) { i.config.defaultSubfolder = ""; }, "defaultSubfolder"},
        {"default folder without its backslash", [](PackageInfo& i) { i.config.defaultSubfolder = "Notes"; },
         "defaultSubfolder"},
        {"default folder climbing", [](PackageInfo& i) { i.config.defaultSubfolder = "\\..\\windows"; },
         "defaultSubfolder"},
        {"default folder with a drive", [](PackageInfo& i) { i.config.defaultSubfolder = "\\C:\\x"; },
         "defaultSubfolder"},
        {"default folder with a zero byte",
         [](PackageInfo& i) { i.config.defaultSubfolder = std::string("\\\0x", 3); }, "defaultSubfolder"},
        {"start menu climbing to system32",
         [](PackageInfo& i) { i.config.startMenuFolder = "\\..\\..\\..\\..\\..\\..\\windows\\system32"; },
         "startMenuFolder"},
        {"start menu ..", [](PackageInfo& i) { i.config.startMenuFolder = "\\.."; }, "startMenuFolder"},
        {"start menu without its backslash", [](PackageInfo& i) { i.config.startMenuFolder = "Nordwick"; },
         "startMenuFolder"},
        {"start menu wildcard", [](PackageInfo& i) { i.config.startMenuFolder = "\\*"; }, "startMenuFolder"},
        {"application data ..", [](PackageInfo& i) { i.config.appDataFolder = ".."; }, "appDataFolder"},
        {"application data climbing", [](PackageInfo& i) { i.config.appDataFolder = "Nordwick\\..\\..\\Local"; },
         "appDataFolder"},
        {"empty main program", [](PackageInfo& i) { i.config.mainExeName = ""; }, "mainExeName"},
        {"main program outside", [](PackageInfo& i) { i.config.mainExeName = "..\\..\\windows\\notepad.exe"; },
         "mainExeName"},
        {"shortcut target outside", [](PackageInfo& i) { i.config.shortcutTargets[1] = "..\\other\\x.exe"; },
         "shortcutTargets"},
        {"shortcut target naming the folder", [](PackageInfo& i) { i.config.shortcutTargets[0] = "."; },
         "shortcutTargets"},
        {"sub-folder without its backslash", [](PackageInfo& i) { i.entries[1].subPath = "evil"; }, "subPath"},
        {"sub-folder climbing", [](PackageInfo& i) { i.entries[1].subPath = "\\..\\.."; }, "subPath"},
        {"sub-folder climbing after a dot", [](PackageInfo& i) { i.entries[1].subPath = "\\x.\\..\\.."; },
         "subPath"},
        {"file name ..", [](PackageInfo& i) { i.entries[0].fileName = ".."; }, "fileName"},
        {"file name ...", [](PackageInfo& i) { i.entries[0].fileName = "..."; }, "fileName"},
        {"file name with a separator", [](PackageInfo& i) { i.entries[0].fileName = "..\\evil.txt"; }, "fileName"},
        {"file name with a slash", [](PackageInfo& i) { i.entries[0].fileName = "x/evil.txt"; }, "fileName"},
        {"file name with a drive", [](PackageInfo& i) { i.entries[0].fileName = "C:evil.txt"; }, "fileName"},
        {"empty file name", [](PackageInfo& i) { i.entries[0].fileName = ""; }, "fileName"},
        {"file name with a stream", [](PackageInfo& i) { i.entries[0].fileName = "a.txt:x"; }, "fileName"},
        {"per-user file taking the uninstaller's name",
         [](PackageInfo& i) {
             i.config.scope = InstallScope::User;
             i.entries[0].fileName = "QuillUI.exe.";
         },
         "fileName"},
    };
    for (const auto& c : cases) ExpectRefused(c.what, c.change, c.field);
}

// A device name in any stored name or folder, and two entries that land on
// one file, are refused, naming the field and the entry.
TEST(PackageFields, DeviceNamesAndFilesStoredTwice) {
    struct Case {
        const char* what;
        std::function<void(PackageInfo&)> change;
        const char* field;
        size_t entry;
    };
    auto name = [](const char* n) { return [n](PackageInfo& i) { i.entries[1].fileName = n; }; };
    const Case cases[] = {
        // The spellings are the predicate's own table; a few of them here.
        {"NUL", name("NUL"), "fileName", 1},
        {"con.txt", name("con.txt"), "fileName", 1},
        {"NUL and a blank", name("NUL "), "fileName", 1},
        {"CONOUT$", name("CONOUT$"), "fileName", 1},
        {"LPT superscript two", name("lpt\xB2.dat"), "fileName", 1},
        {"a device folder", [](PackageInfo& i) { i.entries[1].subPath = "\\sub\\aux\\deeper"; }, "subPath", 1},
        {"a device folder with an extension", [](PackageInfo& i) { i.entries[1].subPath = "\\Con.d"; }, "subPath",
         1},
        {"default folder", [](PackageInfo& i) { i.config.defaultSubfolder = "\\Nordwick\\NUL"; }, "defaultSubfolder",
         0},
        {"start menu", [](PackageInfo& i) { i.config.startMenuFolder = "\\com3"; }, "startMenuFolder", 0},
        {"application data", [](PackageInfo& i) { i.config.appDataFolder = "prn\\x"; }, "appDataFolder", 0},
        {"main program", [](PackageInfo& i) { i.config.mainExeName = "CONOUT$.exe"; }, "mainExeName", 0},
        {"shortcut target", [](PackageInfo& i) { i.config.shortcutTargets[1] = "bin\\lpt1.exe"; }, "shortcutTargets",
         0},
        {"the same name twice", [](PackageInfo& i) { i.entries.push_back(i.entries[0]); }, "fileName", 2},
        {"names that differ in case",
         [](PackageInfo& i) {
             i.entries[1].subPath.clear();
             i.entries[1].fileName = "NOTE.EXE";
         },
         "fileName", 1},
        {"Western European letters that differ in case",
         [](PackageInfo& i) {
             i.entries[0].fileName = "\xE9t\xE9.txt";  // été
             i.entries[1].subPath.clear();
             i.entries[1].fileName = "\xC9T\xC9.TXT";  // ÉTÉ
         },
         "fileName", 1},
        {"folders that differ in case",
         [](PackageInfo& i) {
             ArchiveEntry twin = i.entries[1];
             twin.subPath = "\\SUB\\Deeper";
             i.entries.push_back(twin);
         },
         "fileName", 2},
        {"a name Windows resolves to the same file", [](PackageInfo& i) {
             ArchiveEntry twin = i.entries[0];
             twin.fileName = "note.exe. ";
             i.entries.insert(i.entries.begin(), twin);
         },
         "fileName", 1},
    };
    for (const auto& c : cases) ExpectRefused(c.what, c.change, c.field, c.entry);
    // Names that only look like devices or twins pass.
    PackageInfo info = GoodInfo();
    info.entries[1].fileName = "console.txt";
    ArchiveEntry more = info.entries[1];
    more.fileName = "nul_data.bin";
    info.entries.push_back(more);
    more.subPath = "\\sub\\other";
    more.fileName = "data.bin";  // as entry 1's name, in another folder
    info.entries.push_back(more);
    more.subPath = "\\com10";
    info.entries.push_back(more);
    PackageCheck check;
    EXPECT_TRUE(CheckPackageFields(info, check)) << check.what;

    // Many files, one of them stored again at the very end in other letters.
    PackageInfo big = GoodInfo();
    for (int n = 0; n < 3000; ++n) {
        ArchiveEntry e;
        e.fileName = "file";
        e.fileName += std::to_string(n);
        e.fileName += ".dat";
        e.subPath = n % 2 ? "\\odd" : "";
        big.entries.push_back(e);
    }
    EXPECT_TRUE(CheckPackageFields(big, check)) << check.what;
    ArchiveEntry again;
    again.fileName = "FILE1233.DAT";
    again.subPath = "\\Odd";
    big.entries.push_back(again);
    EXPECT_FALSE(CheckPackageFields(big, check));
    EXPECT_EQ(check.entry, big.entries.size() - 1);
    EXPECT_NE(check.what.find("\"FILE1233.DAT\" is stored twice"), Text::npos) << check.what;
}

TEST(PackageFields, TheUninstallersNameIsFreeWhereTheUninstallerIsNot) {
    PackageCheck check;
    PackageInfo machine = GoodInfo();  // machine scope: the uninstaller lives in the Windows folder
    machine.entries[0].fileName = "quillui.exe";
    EXPECT_TRUE(CheckPackageFields(machine, check)) << check.what;
    PackageInfo below = GoodInfo();  // user scope, but in a sub-folder
    below.config.scope = InstallScope::User;
    below.entries[1].fileName = "quillui.exe";
    EXPECT_TRUE(CheckPackageFields(below, check)) << check.what;
}

TEST(DestinationGuard, FoldersTheWizardRefuses) {
    const std::vector<Text> keep = {
        "C:\\windows", "C:\\windows\\system32", "C:\\Program Files", "C:\\Program Files (x86)", "C:\\users\\ann",
        "C:\\users\\ann\\Desktop", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
        "C:\\users\\ann\\AppData\\Roaming", "C:\\users",
    };
    const char* refused[] = {
        "", "C:", "C:\\", "D:\\", "Program Files\\Quill", "\\Quill", "C:\\Program Files", "C:\\Program Files.",
        "C:\\Program Files\\.", "\\\\?\\C:\\Program Files", "c:/program files/", "C:\\Program Files (x86)",
        "C:\\windows", "C:\\windows\\system32\\", "C:\\users", "C:\\users\\ann", "C:\\users\\ann\\Desktop",
        "C:\\ProgramData", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu", "C:\\users\\ann\\AppData",
        "C:\\users\\ann\\AppData\\Roaming\\.", "C:\\Program Files\\*", "\\\\server\\share",
        "C:\\Program Files\\Nordwick\\..",
    };
    for (const char* folder : refused) {
        const Text message = DestinationRefusal(folder, keep);
        EXPECT_NE(message.find("\"" + Text(folder) + "\""), Text::npos) << folder << ": " << message;
        EXPECT_NE(message.find("nothing was changed"), Text::npos) << folder;
    }
    const char* allowed[] = {"C:\\Program Files\\Nordwick\\Quill Note", "D:\\Apps\\Quill",
                             "C:\\users\\ann\\AppData\\Roaming\\Quill", "\\\\server\\share\\apps\\quill"};
    for (const char* folder : allowed) EXPECT_EQ(DestinationRefusal(folder, keep), "") << folder;
}

TEST(DestinationGuard, DevicesAndVolumeFormsAreRefused) {
    const std::vector<Text> keep = {"C:\\windows", "C:\\Program Files"};
    const char* refused[] = {
        "\\\\.\\C:\\Tools\\dotdev",
        "//./C:/Tools/dotdev",
        "\\\\?\\C:\\Tools\\QS",
        "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\Tools",
        "\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\Tools",
        "\\\\?\\UNC\\server\\share\\Tools",
        "\\??\\C:\\Tools\\QS",
        "\\\\.\\",
        "\\\\.",
        "C:\\Tools\\NUL",
        "C:\\Tools\\con.txt\\QS",
        "C:\\Tools\\COM1",
        "C:\\Tools\\nul.",
        "C:\\Tools\\NUL ",
        "D:\\lpt1\\QS",
        "C:\\Tools\\CONIN$",
        "C:/Tools/aux/QS",
    };
    for (const char* folder : refused) {
        const Text message = DestinationRefusal(folder, keep);
        EXPECT_NE(message.find("\"" + Text(folder) + "\""), Text::npos) << folder << ": " << message;
        EXPECT_NE(message.find("device"), Text::npos) << folder << ": " << message;
        EXPECT_NE(message.find("nothing was changed"), Text::npos) << folder;
    }
    const char* allowed[] = {"C:\\Tools\\Nulled", "C:\\Tools\\con-tools", "C:\\Tools\\.\\QS",
                             "C:\\Tools\\COM10", "\\\\server\\share\\nullable"};
    for (const char* folder : allowed) EXPECT_EQ(DestinationRefusal(folder, keep), "") << folder;
}
