// Registry reading, writing and tree deletion, the special folders, shell
// shortcuts and the error box, run against the test prefix's registry and
// shell. The test keys live under HKCU\Software\QuillsetTest; changes under
// HKLM are put back.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "services/folders.h"
#include "services/pathtext.h"
#include "services/system.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

const char kTestKey[] = "Software\\QuillsetTest";
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Raw registry access for setting up and checking, independent of the code
// under test.
struct RawValue {
    DWORD type;
    std::string data;  // the stored bytes
};

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void PutValue(HKEY root, const std::string& path, const std::string& name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS)
        << path;
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void PutText(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
    PutValue(root, path, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

std::optional<RawValue> GetValue(HKEY root, const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RawValue value{REG_NONE, std::string(4096, '\0')};
    DWORD size = static_cast<DWORD>(value.data.size());
    const LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &value.type,
                                         reinterpret_cast<BYTE*>(value.data.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.data.resize(size);
    return value;
}

void RemoveValue(HKEY root, const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

// Puts a value back as it was (or removes it again) when the test ends.
class ValueRestorer {
public:
    ValueRestorer(HKEY root, std::string path, std::string name)
        : root_(root), path_(std::move(path)), name_(std::move(name)), saved_(GetValue(root_, path_, name_)) {}
    ~ValueRestorer() {
        if (saved_) PutValue(root_, path_, name_, saved_->type, saved_->data);
        else RemoveValue(root_, path_, name_);
    }
    ValueRestorer(const ValueRestorer&) = delete;
    ValueRestorer& operator=(const ValueRestorer&) = delete;

private:
    HKEY root_;
    std::string path_;
    std::string name_;
    std::optional<RawValue> saved_;
};

class SystemRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }

    static std::string Key(const std::string& below) { return std::string(kTestKey) + "\\" + below; }

    // A key with a text, a number and binary data in it.
    static void FillKey(const std::string& path) {
        PutText(HKEY_CURRENT_USER, path, "text", "some text");
        PutText(HKEY_CURRENT_USER, path, "", "default");
        PutValue(HKEY_CURRENT_USER, path, "number", REG_DWORD, std::string("\x2a\0\0\0", 4));
        PutValue(HKEY_CURRENT_USER, path, "binary", REG_BINARY, std::string("\x01\x00\xff", 3));
    }

    // Tree with two levels below it and more subkeys than one pass of a
    // listing that shifts while deleting would reach; Sibling and TreeX stay.
    static void MakeTree() {
        FillKey(Key("Tree"));
        for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
            FillKey(Key("Tree\\") + name);
            FillKey(Key("Tree\\") + name + "\\inner");
            FillKey(Key("Tree\\") + name + "\\inner2");
        }
        FillKey(Key("Sibling"));
        FillKey(Key("TreeX"));
    }

    static void ExpectUntouched() {
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("Tree\\f\\inner2")));
        EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, Key("Tree"), "number"));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("Sibling")));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Microsoft"));
    }
};

TEST_F(SystemRegistryTest, DeleteTreeRemovesTheKeyAndEverythingBelow) {
    MakeTree();
    DeleteRegistryTree(RegistryRoot::CurrentUser, Key("Tree"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key("Tree")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kTestKey));
    for (const char* kept : {"Sibling", "TreeX"}) {
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(kept))) << kept;
        EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, Key(kept), "binary")) << kept;
    }
}

TEST_F(SystemRegistryTest, DeleteTreeLeavesEverythingForMissingOrOpenEndedKeys) {
    MakeTree();
    for (const std::string& path : {Key("Missing"), Key("Tree\\missing"), std::string(), std::string(kTestKey) + "\\",
                                   Key("Tree\\")}) {
        SCOPED_TRACE(path);
        DeleteRegistryTree(RegistryRoot::CurrentUser, path);
        ExpectUntouched();
    }
}

TEST_F(SystemRegistryTest, ReadRegistryText) {
    const std::string key = Key("Read");
    PutText(HKEY_CURRENT_USER, key, "text", "hello");
    PutText(HKEY_CURRENT_USER, key, "", "the default");
    PutValue(HKEY_CURRENT_USER, key, "empty", REG_SZ, "");
    PutValue(HKEY_CURRENT_USER, key, "emptyNumber", REG_DWORD, "");
    PutValue(HKEY_CURRENT_USER, key, "unterminated", REG_SZ, "abc");
    PutValue(HKEY_CURRENT_USER, key, "twoParts", REG_SZ, std::string("ab\0cd\0", 6));
    PutValue(HKEY_CURRENT_USER, key, "expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 16));
    PutValue(HKEY_CURRENT_USER, key, "number", REG_DWORD, std::string("\x2a\0\0\0", 4));
    PutValue(HKEY_CURRENT_USER, key, "binary", REG_BINARY, "text");
    const struct {
        std::string key, value, expected;
    } cases[] = {
        {key, "text", "hello"},
        {key, "", "the default"},
        {key, "empty", ""},
        {key, "emptyNumber", ""},
        {key, "unterminated", "abc"},
        {key, "twoParts", "ab"},
        {key, "expand", "%SystemRoot%\\x"},
        {key, "number", "fallback"},
        {key, "binary", "fallback"},
        {key, "missing", "fallback"},
        {Key("Missing"), "text", "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadRegistryText(RegistryRoot::CurrentUser, c.key, c.value, "fallback"), c.expected) << c.value;
}

TEST_F(SystemRegistryTest, ClassesRootDefaultValue) {
    const char extension[] = ".quillsettest";
    RegDeleteTreeA(HKEY_CLASSES_ROOT, extension);
    EXPECT_EQ(ReadClassesRootValue(extension, "", "none"), "none");
    PutText(HKEY_CLASSES_ROOT, extension, "", "QuillsetTest.Document");
    PutText(HKEY_CLASSES_ROOT, extension, "other", "x");
    EXPECT_EQ(ReadClassesRootValue(extension, "", "none"), "QuillsetTest.Document");
    EXPECT_EQ(ReadClassesRootValue(extension, "other", "none"), "x");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, extension);
}

TEST_F(SystemRegistryTest, LocalMachineValue) {
    EXPECT_EQ(ReadLocalMachineValue("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", ""),
              "C:\\Program Files");
    EXPECT_EQ(ReadLocalMachineValue("Software\\Microsoft\\Windows\\CurrentVersion", "QuillsetMissing", "d"), "d");
}

TEST_F(SystemRegistryTest, WriteCreatesMissingKeys) {
    const std::string deep = Key("One\\Two\\Three");
    const struct {
        std::string name, data;
    } cases[] = {{"text", "hello"}, {"empty", ""}, {"", "the default"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, deep, c.name, c.data)) << c.name;
        const auto stored = GetValue(HKEY_CURRENT_USER, deep, c.name);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(std::string(stored->data.c_str()), c.data);
        EXPECT_EQ(ReadRegistryText(RegistryRoot::CurrentUser, deep, c.name, "fallback"), c.data);
    }
    EXPECT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, deep, "text", "replaced"));
    EXPECT_EQ(ReadRegistryText(RegistryRoot::CurrentUser, deep, "text", ""), "replaced");
}

TEST_F(SystemRegistryTest, WriteReportsAKeyThatCannotBeMade) {
    // A key name is at most 255 characters long.
    EXPECT_FALSE(WriteRegistryText(RegistryRoot::CurrentUser, Key(std::string(300, 'k')), "v", "x"));
}

TEST(SystemFoldersTest, PrefixFolders) {
    EXPECT_EQ(GetProgramFilesPath(), "C:\\Program Files");
    EXPECT_EQ(GetWindowsPath(), "C:\\windows");
    EXPECT_EQ(GetCommonStartMenuPath(), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu");
    EXPECT_EQ(GetDesktopPath(), GetValue(HKEY_CURRENT_USER, kShellFolders, "Desktop")->data.c_str());
    EXPECT_EQ(GetAppDataPath(), GetValue(HKEY_CURRENT_USER, kShellFolders, "AppData")->data.c_str());
    for (const Text& folder : {GetDesktopPath(), GetAppDataPath()}) {
        EXPECT_EQ(folder.rfind("C:\\users\\", 0), 0u) << folder;
        EXPECT_TRUE(FolderExists(folder)) << folder;
    }
}

// With a folder's registry value gone, the shell (or the last default)
// still names a folder that exists; the value is put back afterwards.
TEST(SystemFoldersTest, FoldersWithoutTheirRegistryValue) {
    const struct {
        HKEY root;
        const char* key;
        const char* name;
        Text (*get)();
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", GetProgramFilesPath},
        {HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu", GetCommonStartMenuPath},
        {HKEY_CURRENT_USER, kShellFolders, "Desktop", GetDesktopPath},
        {HKEY_CURRENT_USER, kShellFolders, "AppData", GetAppDataPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ValueRestorer restore(c.root, c.key, c.name);
        RemoveValue(c.root, c.key, c.name);
        const Text folder = c.get();
        EXPECT_TRUE(FolderExists(RemoveTrailingBackslash(folder))) << folder;
        EXPECT_EQ(folder.rfind("C:\\", 0), 0u) << folder;
    }
}

// Reads a link back through the shell link object.
struct LinkFields {
    std::string path, arguments, description, workingFolder;
};

std::optional<LinkFields> ReadLink(const std::string& linkFile) {
    CoInitialize(nullptr);
    std::optional<LinkFields> fields;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            const std::wstring wide(linkFile.begin(), linkFile.end());  // ASCII paths only
            if (SUCCEEDED(file->Load(wide.c_str(), STGM_READ))) {
                char buffer[1024];
                LinkFields f;
                buffer[0] = '\0';
                link->GetPath(buffer, sizeof buffer, nullptr, SLGP_RAWPATH);
                f.path = buffer;
                buffer[0] = '\0';
                link->GetArguments(buffer, sizeof buffer);
                f.arguments = buffer;
                buffer[0] = '\0';
                link->GetDescription(buffer, sizeof buffer);
                f.description = buffer;
                buffer[0] = '\0';
                link->GetWorkingDirectory(buffer, sizeof buffer);
                f.workingFolder = buffer;
                fields = f;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return fields;
}

class SystemShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("quill-links-" + std::to_string(random()));
        fs::create_directories(dir_ / "work");
        folder_ = dir_.string();
        target_ = folder_ + "\\program.exe";
        std::ofstream(target_, std::ios::binary) << "MZ";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    std::string folder_;
    std::string target_;
};

TEST_F(SystemShortcutTest, WrittenLinkReadsBack) {
    const std::string linkFile = folder_ + "\\Program.lnk";
    const struct {
        std::string arguments, description;
    } cases[] = {
        {"--open \"a file.txt\"", "The Program"},
        {"", "Without arguments"},  // also replaces the link written before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_EQ(CreateShortcut(target_, c.arguments, c.description, folder_ + "\\work", linkFile),
                  ShortcutResult::Done);
        const auto fields = ReadLink(linkFile);
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->path, target_);
        EXPECT_EQ(fields->arguments, c.arguments);
        EXPECT_EQ(fields->description, c.description);
        EXPECT_EQ(fields->workingFolder, folder_ + "\\work");
    }
}

TEST_F(SystemShortcutTest, LinkIntoAMissingFolderIsNotWritten) {
    const std::string linkFile = folder_ + "\\missing\\Program.lnk";
    EXPECT_EQ(CreateShortcut(target_, "", "Program", folder_, linkFile), ShortcutResult::Done);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}


// The error box, found from outside among the windows of the thread showing
// it, read and closed with its OK button.
struct BoxSearch {
    HWND box = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) != "#32770" || !IsWindowVisible(window)) return TRUE;
    reinterpret_cast<BoxSearch*>(param)->box = window;
    return FALSE;
}

struct BoxContents {
    std::vector<std::string> buttons;
    std::vector<std::string> texts;
    bool icon = false;
};

BOOL CALLBACK ReadControl(HWND control, LPARAM param) {
    auto& contents = *reinterpret_cast<BoxContents*>(param);
    char className[16] = {};
    char text[256] = {};
    GetClassNameA(control, className, sizeof className);
    GetWindowTextA(control, text, sizeof text);
    const LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
    if (_stricmp(className, "Button") == 0 && IsWindowVisible(control)) contents.buttons.push_back(text);
    if (_stricmp(className, "Static") == 0) {
        if ((style & SS_TYPEMASK) == SS_ICON) contents.icon = true;
        else if (text[0] != '\0') contents.texts.push_back(text);
    }
    return TRUE;
}

// Under Wine without a display no window can be made at all.
bool WindowsCanBeShown() {
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) return false;
    DestroyWindow(probe);
    return true;
}

TEST(SystemErrorBoxTest, ShowsTheTextUnderErrorWithOneOkButton) {
    if (!WindowsCanBeShown()) GTEST_SKIP() << "no display to show windows on";
    const std::string message = "Something failed.\nPlease try again.";
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID text) -> DWORD {
            ShowErrorBox(*static_cast<const std::string*>(text));
            return 0;
        },
        const_cast<std::string*>(&message), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const DWORD threadId = GetThreadId(thread);
    BoxSearch search;
    // Waits for the box to appear; a box that never comes ends the wait after a minute.
    for (int i = 0; i < 6000 && search.box == nullptr; ++i) {
        if (WaitForSingleObject(thread, 10) == WAIT_OBJECT_0) break;  // returned without waiting for the user
        EnumThreadWindows(threadId, FindBox, reinterpret_cast<LPARAM>(&search));
    }
    ASSERT_NE(search.box, nullptr) << "no box appeared";
    char title[64] = {};
    GetWindowTextA(search.box, title, sizeof title);
    BoxContents contents;
    EnumChildWindows(search.box, ReadControl, reinterpret_cast<LPARAM>(&contents));
    EXPECT_EQ(std::string(title), "Error");
    EXPECT_TRUE(contents.icon);
    EXPECT_EQ(contents.buttons, std::vector<std::string>{"OK"});
    ASSERT_EQ(contents.texts.size(), 1u);
    EXPECT_EQ(contents.texts[0], message);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // still open
    PostMessageA(search.box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
}

}  // namespace
}  // namespace quill
