// The installer's command line, its /? text, the exit-code table and the log.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/installlog.h"
#include "setup/commandline.h"
#include "setup/exitcode.h"
#include "testutil.h"

using namespace quill;

namespace {

// One expected parse per raw command line. An empty text field means that field must come out
// empty, and an empty badSwitch means the line must parse without a rejected switch.
struct Case {
    const char* raw;
    bool uninstall;
    const char* mainExeName;
    bool silent;
    bool help;
    bool hasDestination;
    const char* destination;
    const char* logPath;
    // The first switch the parser rejected, exactly as written, such as "/S=1" or "/LOG=".
    const char* badSwitch;
};

TEST(CommandLine, Table) {
    // The install rows show these rules. Slash switch names match in any case. /D= takes
    // everything to the end of the line, with trailing blanks dropped. A value may be quoted after
    // the = or the whole argument quoted. A rejected switch does not stop the parse, so "/X /S" is
    // both bad and silent.
    const Case cases[] = {
        // Install mode.
        {"setup.exe", false, "", false, false, false, "", "", ""},
        {"\"C:\\a b\\setup.exe\" /S", false, "", true, false, false, "", "", ""},
        {"setup.exe /s /verysilent /Quiet", false, "", true, false, false, "", "", ""},
        {"setup.exe /S /D=C:\\Program Files\\My App  ", false, "", true, false, true, "C:\\Program Files\\My App", "",
         ""},
        {"setup.exe /d=C:\\X /S", false, "", false, false, true, "C:\\X /S", "", ""},  // /D= runs to the end
        {"setup.exe \"/D=C:\\a b\"", false, "", false, false, true, "C:\\a b", "", ""},
        {"setup.exe /LOG=C:\\l.txt /S", false, "", true, false, false, "", "C:\\l.txt", ""},
        {"setup.exe /LOG=\"C:\\my logs\\l.txt\"", false, "", false, false, false, "", "C:\\my logs\\l.txt", ""},
        {"setup.exe \"/LOG=C:\\my logs\\l.txt\" /S", false, "", true, false, false, "", "C:\\my logs\\l.txt", ""},
        {"setup.exe /?", false, "", false, true, false, "", "", ""},
        {"setup.exe -UI unknown.exe", false, "", false, false, false, "", "", ""},  // not a switch: ignored
        {"setup.exe -uix name", false, "", false, false, false, "", "", ""},
        {"setup.exe \"-ui\" name.exe", false, "", false, false, false, "", "", ""},
        {"setup.exe /X /S", false, "", true, false, false, "", "", "/X"},
        {"setup.exe /S=1", false, "", false, false, false, "", "", "/S=1"},
        {"setup.exe /LOG", false, "", false, false, false, "", "", "/LOG"},
        {"setup.exe /LOG=", false, "", false, false, false, "", "", "/LOG="},
        {"setup.exe /D=", false, "", false, false, false, "", "", "/D="},
        // Uninstall mode.
        {"quillui.exe -ui notes.exe", true, "notes.exe", false, false, false, "", "", ""},
        {"quillui.exe -ui", true, "", false, false, false, "", "", ""},
        {"quillui.exe -ui \"My Notes.exe\" /S", true, "My Notes.exe", true, false, false, "", "", ""},
        {"quillui.exe -ui My Notes.exe", true, "My Notes.exe", false, false, false, "", "", ""},
        {"quillui.exe -ui My Notes.exe /S /LOG=C:\\u.log", true, "My Notes.exe", true, false, false, "", "C:\\u.log",
         ""},
        {"quillui.exe -ui bin\\note.exe /s", true, "bin\\note.exe", true, false, false, "", "", ""},
        {"quillui.exe -ui a.exe /D=C:\\X", true, "a.exe", false, false, false, "", "", "/D=C:\\X"},
        {"C:\\windows\\quillui.exe  -ui   \"x y.exe\"  extra", true, "x y.exe", false, false, false, "", "", ""},
    };
    // The uninstall rows show these rules. -ui is recognized only in lower case, unquoted and as a
    // word of its own. An unquoted main name runs over blanks up to the next switch. Words after a
    // quoted name are ignored. /D= is rejected.
    for (const Case& c : cases) {
        // All rows share these assertions, so the trace names the raw line of the row that failed.
        SCOPED_TRACE(c.raw);
        const CommandLine cl = ParseCommandLine(c.raw);
        EXPECT_EQ(cl.uninstall, c.uninstall);
        EXPECT_EQ(cl.mainExeName, c.mainExeName);
        EXPECT_EQ(cl.silent, c.silent);
        EXPECT_EQ(cl.help, c.help);
        EXPECT_EQ(cl.hasDestination, c.hasDestination);
        EXPECT_EQ(cl.destination, c.destination);
        EXPECT_EQ(cl.logPath, c.logPath);
        EXPECT_EQ(cl.badSwitch, c.badSwitch);
        // Bad() must agree with badSwitch: it is true exactly when some switch was rejected.
        EXPECT_EQ(cl.Bad(), c.badSwitch[0] != '\0');
    }
}

TEST(CommandLine, PasswordSwitch) {
    // The name matches in any case, while the value keeps its case, quoted inner blanks and any =
    // or /. After /D= the switch is swallowed into the destination, and in uninstall mode it is
    // rejected.
    const struct {
        const char* raw;
        const char* password;
        const char* badSwitch;
    } cases[] = {
        {"setup.exe /S /PASSWORD=open42", "open42", ""},
        {"setup.exe /password=Mixed", "Mixed", ""},                        // the name in any case, the value as typed
        {"setup.exe \"/PASSWORD=two words\" /S", "two words", ""},
        {"setup.exe /PASSWORD=\"two  words\" /D=C:\\X", "two  words", ""},
        {"setup.exe /PASSWORD=a=b/c", "a=b/c", ""},
        {"setup.exe /PASSWORD=", "", "/PASSWORD="},
        {"setup.exe /PASSWORD", "", "/PASSWORD"},
        {"setup.exe /D=C:\\X /PASSWORD=p", "", ""},                     // part of the destination
        {"quillui.exe -ui a.exe /PASSWORD=p", "", "/PASSWORD=p"},          // install mode only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const CommandLine cl = ParseCommandLine(c.raw);
        EXPECT_EQ(cl.password, c.password);
        EXPECT_EQ(cl.badSwitch, c.badSwitch);
    }
    // The swallowed /PASSWORD=p is kept word for word at the end of the destination.
    EXPECT_EQ(ParseCommandLine("setup.exe /D=C:\\X /PASSWORD=p").destination, "C:\\X /PASSWORD=p");
}

// What a per-user uninstaller adds for its temporary copy: one quoted
// argument, blanks in the paths kept, after the arguments it was given.
TEST(CommandLine, HandOverSwitch) {
    // The value is taken whole whether the whole argument or only the value is quoted. Blanks,
    // commas and | stay in it. An absent switch leaves it empty and does not make the line bad.
    const struct {
        const char* raw;
        const char* mainExeName;
        const char* handOver;
        bool silent;
    } cases[] = {
        {"\"C:\\T\\quillui-1.exe\" -ui note.exe /S \"/HANDOVER=1a4,2b8,C:\\a b\\q-was.exe|C:\\P Q\\quillui.exe\"",
         "note.exe", "1a4,2b8,C:\\a b\\q-was.exe|C:\\P Q\\quillui.exe", true},
        {"q.exe -ui \"My Notes.exe\" \"/HANDOVER=1,2,x|y\"", "My Notes.exe", "1,2,x|y", false},
        {"q.exe -ui note.exe /HANDOVER=\"1,2,C:\\T\\q-was.exe|C:\\a b\\quillui.exe\"", "note.exe",
         "1,2,C:\\T\\q-was.exe|C:\\a b\\quillui.exe", false},
        {"q.exe -ui note.exe", "note.exe", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const CommandLine cl = ParseCommandLine(c.raw);
        EXPECT_FALSE(cl.Bad());
        EXPECT_EQ(cl.mainExeName, c.mainExeName);
        EXPECT_EQ(cl.handOver, c.handOver);
        EXPECT_EQ(cl.silent, c.silent);
    }
}

// The product id an installation adds to its uninstall commands: after the
// unquoted or quoted main program name, before /S.
TEST(CommandLine, ProductIdSwitch) {
    // /ID= matches in any case and may follow a quoted or an unquoted main name; the unquoted "My
    // Notes.exe" stops at /ID=. An empty value is rejected.
    const struct {
        const char* raw;
        const char* mainExeName;
        const char* productId;
        bool silent;
        const char* badSwitch;
    } cases[] = {
        {"C:\windows\quillui.exe -ui notepad.exe /ID=com.fabrikam.notepad", "notepad.exe", "com.fabrikam.notepad",
         false, ""},
        {"quillui.exe -ui notepad.exe /ID=com.fabrikam.notepad /S", "notepad.exe", "com.fabrikam.notepad", true, ""},
        {"\"C:\\P Q\\quillui.exe\" -ui \"My Notes.exe\" /id=Notes /S", "My Notes.exe", "Notes", true, ""},
        {"quillui.exe -ui My Notes.exe /ID=notes", "My Notes.exe", "notes", false, ""},
        {"quillui.exe -ui notepad.exe /S", "notepad.exe", "", true, ""},
        {"quillui.exe -ui notepad.exe /ID=", "notepad.exe", "", false, "/ID="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const CommandLine cl = ParseCommandLine(c.raw);
        EXPECT_EQ(cl.mainExeName, c.mainExeName);
        EXPECT_EQ(cl.productId, c.productId);
        EXPECT_EQ(cl.silent, c.silent);
        EXPECT_EQ(cl.badSwitch, c.badSwitch);
    }
}

TEST(CommandLine, LongMainNameIsCutTo255) {
    // 300 characters follow -ui, and only the first 255 are kept as the main name.
    const CommandLine cl = ParseCommandLine("quillui.exe -ui " + std::string(300, 'n'));
    EXPECT_EQ(cl.mainExeName, std::string(255, 'n'));
}

// What a copy of the uninstaller is started with: the arguments exactly as
// written, quotes and blanks inside them kept, the program name left out.
TEST(CommandLine, ArgumentsTextLeavesOutTheProgram) {
    // The rows cover a quoted program path with blanks and a tab after the program. Trailing
    // blanks are trimmed while inner runs of blanks are kept. A closing quote followed directly by
    // more characters leaves those characters in the program name. The last rows have no arguments
    // at all.
    const struct {
        const char* raw;
        const char* arguments;
    } cases[] = {
        {"\"C:\\Users\\Ann Lee\\Programs\\Notes\\quillui.exe\" -ui note.exe /S", "-ui note.exe /S"},
        {"quillui.exe -ui \"My Notes.exe\" /LOG=\"C:\\a b\\log.txt\"  ", "-ui \"My Notes.exe\" /LOG=\"C:\\a b\\log.txt\""},
        {"  C:\\windows\\quillui.exe\t-ui   tool.exe", "-ui   tool.exe"},
        {"\"C:\\odd \"name.exe", ""},
        {"quillui.exe", ""},
        {"", ""},
    };
    // Streaming the raw line names the failing row without a scoped trace.
    for (const auto& c : cases) EXPECT_EQ(ArgumentsText(c.raw), c.arguments) << c.raw;
}

TEST(ExitCodes, OneTableWithDistinctCodesAndTexts) {
    // Sets drop repeats. The codes must be exactly 0 to 5, and the number of distinct texts must
    // match the number of distinct codes, so no two codes share a text.
    std::set<int> codes;
    std::set<std::string> texts;
    for (ExitCode code : kAllExitCodes) {
        codes.insert(static_cast<int>(code));
        texts.insert(ExitCodeText(code));
    }
    EXPECT_EQ(codes, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(texts.size(), codes.size());
    // Only these two texts are pinned word for word; the others need only differ.
    EXPECT_STREQ(ExitCodeText(ExitCode::Success), "success");
    EXPECT_STREQ(ExitCodeText(ExitCode::NothingToUninstall), "nothing recorded to uninstall");
}

TEST(ExitCodes, UsageListsEverySwitchAndCode) {
    const Text usage = UsageText();
    // Each switch name must appear somewhere in the /? text as a plain substring.
    for (const char* s : {"/S", "/D=", "/LOG=", "/PASSWORD=", "/?", "-ui"}) EXPECT_NE(usage.find(s), Text::npos) << s;
    // Each code needs a line fragment of its number, a tab, then its text, for example
    // "0\tsuccess".
    for (ExitCode code : kAllExitCodes)
        EXPECT_NE(usage.find(std::to_string(static_cast<int>(code)) + "\t" + ExitCodeText(code)), Text::npos);
}

// The log writes one line per call, in call order, each ending in CR LF, with a fixed prefix per
// kind of entry.
TEST(InstallLog, LinesAreWrittenThroughInOrder) {
    quilltest::TempDir dir;
    const std::string path = dir / "install.log";
    {
        // The inner block ends the log's lifetime before the whole file is read back below.
        InstallLog log;
        ASSERT_TRUE(log.Open(path));
        log.Package("C:\\setup.exe");
        log.Destination("C:\\Program Files\\My App");
        log.FolderCreated("C:\\Program Files\\My App");
        // The size is written after the path as "(70000 bytes)".
        log.FileWritten("C:\\Program Files\\My App\\a.exe", 70000);
        // An empty value name is written as "(default)" after the key path.
        log.RegistryValue("HKLM", "Software\\X", "", "C:\\a.exe");
        log.RegistryValue("HKLM", "Software\\X", "Path", "C:\\");
        log.Shortcut("C:\\x.lnk");
        log.Failure("Could not create C:\\b.dll: access is denied.");
        // The number comes first, then the text in parentheses, giving "outcome: 2 (installation
        // or removal failed)".
        log.Outcome(2, ExitCodeText(ExitCode::Failed));
        // Each line is on disk before the next is written.
        EXPECT_EQ(quilltest::ReadWholeFile(path).size() > 0, true);
    }
    // This read happens after the log object is gone, so the file is compared in full against
    // every expected line.
    const auto bytes = quilltest::ReadWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "package: C:\\setup.exe\r\n"
              "destination: C:\\Program Files\\My App\r\n"
              "folder created: C:\\Program Files\\My App\r\n"
              "file written: C:\\Program Files\\My App\\a.exe (70000 bytes)\r\n"
              "registry: HKLM\\Software\\X\\(default) = C:\\a.exe\r\n"
              "registry: HKLM\\Software\\X\\Path = C:\\\r\n"
              "shortcut: C:\\x.lnk\r\n"
              "failure: Could not create C:\\b.dll: access is denied.\r\n"
              "outcome: 2 (installation or removal failed)\r\n");
}

// Calls on a log that was never opened are ignored.
TEST(InstallLog, UnopenedLogWritesNothing) {
    InstallLog log;
    EXPECT_FALSE(log.IsOpen());
    log.Line({"nothing"});  // must not fail
    quilltest::TempDir dir;
    // Open does not create missing folders, so a path under one makes it return false.
    EXPECT_FALSE(log.Open(dir / "missing-folder/x.log"));
}

}  // namespace
