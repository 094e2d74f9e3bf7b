// The removal walks: whole trees and listed files. Natively they face
// symbolic links to outside folders and files, which must be removed as links
// and never followed; under Wine the same trees without links (the Windows
// tests plant links from the host, tests/win/e2e/test_links_uninstall.sh).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "services/treeremoval.h"
#include "testutil.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

class TreeRemovalTest : public ::testing::Test {
protected:
    // `name` is relative to the temporary folder and written with backslashes.
    Text At(const Text& name) const {
        Text text = dir_.path().string() + "\\" + name;
        for (char& c : text)
            if (c == '/') c = '\\';
        return text;
    }
    fs::path Native(Text name) const {
        for (char& c : name)
            if (c == '\\') c = '/';
        return dir_.path() / name;
    }
    void File(const Text& name, const std::string& content = "x") {
        fs::create_directories(Native(name).parent_path());
        quilltest::WriteWholeFile(Native(name).string(), quilltest::Bytes(content.begin(), content.end()));
    }
    std::string Content(const Text& name) const {
        const quilltest::Bytes bytes = quilltest::ReadWholeFile(Native(name).string());
        return std::string(bytes.begin(), bytes.end());
    }
    bool Exists(const Text& name) const { return fs::symlink_status(Native(name)).type() != fs::file_type::not_found; }
    // A read-only file, or a folder that may not be changed.
    void MakeReadOnly(const Text& name) {
#ifdef _WIN32
        SetFileAttributesA(Native(name).string().c_str(), FILE_ATTRIBUTE_READONLY);
#else
        ::chmod(Native(name).c_str(), fs::is_directory(Native(name)) ? 0555 : 0444);
#endif
    }
    static std::string Failures(const RemovalReport& report) {
        std::string all;
        for (const RemovalFailure& f : report.failures) all += f.sentence + "\n";
        return all;
    }

    quilltest::TempDir dir_;
};

TEST_F(TreeRemovalTest, NestedTreeWithReadOnlyEntriesGoesWhole) {
    File("root\\a\\b\\c\\deep.txt");
    File("root\\a\\side.txt");
    File("root\\ro.txt");
    File("root\\locked\\inside.txt");
    fs::create_directories(Native("root\\empty\\empty2"));
    MakeReadOnly("root\\ro.txt");
    MakeReadOnly("root\\locked\\inside.txt");
    MakeReadOnly("root\\locked");
    File("beside.txt", "keep");
    for (const Text& root : {At("root"), At("root") + "\\"}) {
        SCOPED_TRACE(root);
        RemovalReport report;
        if (root.back() == '\\') File("root\\again.txt");
        EXPECT_EQ(RemoveTree(root, report), TreeRemoval::Removed) << Failures(report);
        EXPECT_TRUE(report.Complete());
        EXPECT_FALSE(Exists("root"));
    }
    EXPECT_EQ(Content("beside.txt"), "keep");
}

TEST_F(TreeRemovalTest, MissingRootAndFileRoot) {
    RemovalReport report;
    EXPECT_EQ(RemoveTree(At("nothing"), report), TreeRemoval::Absent);
    EXPECT_EQ(RemoveTree(At("nothing\\below"), report), TreeRemoval::Absent);
    File("plain.txt");
    MakeReadOnly("plain.txt");
    EXPECT_EQ(RemoveTree(At("plain.txt"), report), TreeRemoval::Removed);
    EXPECT_FALSE(Exists("plain.txt"));
    EXPECT_TRUE(report.Complete()) << Failures(report);
}

// A tree deeper than the walk goes is reported once, at its deepest folder,
// and everything above that stays; one just within the bound goes whole.
// Both are far deeper than a recursive walk's stack would bear comfortably.
TEST_F(TreeRemovalTest, DepthIsBoundedAndReportedOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "ANSI paths end at MAX_PATH characters";
#else
    auto build = [&](const Text& root, int levels) {
        Text path = root;
        for (int i = 0; i < levels; ++i) path += "\\d";
        fs::create_directories(Native(path));
        File(path + "\\leaf.txt");
    };
    build("within", kMaxRemovalDepth - 1);
    RemovalReport report;
    EXPECT_EQ(RemoveTree(At("within"), report), TreeRemoval::Removed) << Failures(report);
    EXPECT_FALSE(Exists("within"));

    build("beyond", kMaxRemovalDepth + 5);
    EXPECT_EQ(RemoveTree(At("beyond"), report), TreeRemoval::Incomplete);
    ASSERT_EQ(report.failures.size(), 1u) << Failures(report);
    EXPECT_NE(report.failures[0].sentence.find("too deep"), std::string::npos);
    EXPECT_EQ(std::count(report.failures[0].path.begin(), report.failures[0].path.end(), '/'), kMaxRemovalDepth);
    EXPECT_TRUE(Exists("beyond\\d"));
#endif
}

// Listed files go, links as links; the listed folders go deepest first when
// they are left empty; what is no file, or still holds something, stays.
TEST_F(TreeRemovalTest, ListedFilesThenEmptyFolders) {
    File("app\\bin\\tool.exe");
    File("app\\bin\\ro.dll");
    MakeReadOnly("app\\bin\\ro.dll");
    File("app\\readme.txt");
    File("app\\data\\user-added.txt", "mine");
    fs::create_directories(Native("app\\notafile"));
    RemovalReport report;
    RemoveFilesThenEmptyFolders({At("app\\bin\\tool.exe"), At("app\\bin\\ro.dll"), At("app\\readme.txt"),
                                 At("app\\gone.txt"), At("app\\notafile")},
                                {At("app"), At("app\\bin"), At("app\\data"), At("app\\never")}, report);
    EXPECT_FALSE(Exists("app\\bin"));
    EXPECT_FALSE(Exists("app\\readme.txt"));
    EXPECT_EQ(Content("app\\data\\user-added.txt"), "mine");
    EXPECT_TRUE(Exists("app\\notafile"));
    ASSERT_EQ(report.failures.size(), 1u) << Failures(report);
    EXPECT_EQ(report.failures[0].path, At("app\\notafile"));
    EXPECT_NE(report.failures[0].sentence.find("it is not a file"), std::string::npos);
    // "app" holds data and notafile; "data" holds the user's file.
    std::vector<Text> kept = report.kept;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<Text>{At("app"), At("app\\data")}));
}

#ifndef _WIN32

class LinkedTreeTest : public TreeRemovalTest {
protected:
    void Link(const Text& target, const Text& name) {
        fs::create_directories(Native(name).parent_path());
        fs::create_symlink(Native(target), Native(name));
    }
    // Folders and files outside the tree that links point at; each must
    // survive every removal whole.
    void SetUp() override {
        File("outside\\canary.txt", "alive");
        File("outside\\sub\\deeper.txt", "alive too");
        File("victim.ini", "[victim]");
    }
    void ExpectOutsideIntact() {
        EXPECT_EQ(Content("outside\\canary.txt"), "alive");
        EXPECT_EQ(Content("outside\\sub\\deeper.txt"), "alive too");
        EXPECT_EQ(Content("victim.ini"), "[victim]");
    }
};

TEST_F(LinkedTreeTest, LinksInsideAreRemovedNeverFollowed) {
    File("root\\program.exe");
    Link("outside", "root\\link-to-folder");
    Link("outside\\sub", "root\\a\\b\\link-to-subfolder");
    Link("victim.ini", "root\\a\\readme.txt");
    Link("nowhere", "root\\dangling");
    Link("root\\a", "root\\loop-back");
    RemovalReport report;
    EXPECT_EQ(RemoveTree(At("root"), report), TreeRemoval::Removed) << Failures(report);
    EXPECT_FALSE(Exists("root"));
    ExpectOutsideIntact();
}

TEST_F(LinkedTreeTest, RootThatIsALinkGoesAsALink) {
    for (const char* target : {"outside", "victim.ini"}) {
        SCOPED_TRACE(target);
        Link(target, "root");
        RemovalReport report;
        EXPECT_EQ(RemoveTree(At("root"), report), TreeRemoval::Removed) << Failures(report);
        EXPECT_FALSE(Exists("root"));
        ExpectOutsideIntact();
    }
}

// Something that cannot go (here a pipe, which the walk never removes) is
// reported once by its own path; the rest of the tree goes, and only the
// folders above it stay.
TEST_F(LinkedTreeTest, FailureIsReportedAndTheRestGoes) {
    File("root\\a\\keep-going.txt");
    File("root\\b\\c\\also.txt");
    Link("outside", "root\\b\\link");
    fs::create_directories(Native("root\\b\\c"));
    ASSERT_EQ(::mkfifo(Native("root\\b\\c\\pipe").c_str(), 0600), 0);
    RemovalReport report;
    EXPECT_EQ(RemoveTree(At("root"), report), TreeRemoval::Incomplete);
    ASSERT_EQ(report.failures.size(), 1u) << Failures(report);
    EXPECT_EQ(report.failures[0].path, At("root") + "/b/c/pipe");
    EXPECT_FALSE(Exists("root\\a"));
    EXPECT_FALSE(Exists("root\\b\\link"));
    EXPECT_FALSE(Exists("root\\b\\c\\also.txt"));
    EXPECT_TRUE(Exists("root\\b\\c\\pipe"));
    ExpectOutsideIntact();
}

TEST_F(LinkedTreeTest, ListedLinksGoAsLinks) {
    Link("victim.ini", "app\\settings.ini");
    Link("outside", "app\\docs");
    Link("outside", "app\\linked-folder");
    ASSERT_EQ(::mkfifo(Native("app\\pipe").c_str(), 0600), 0);
    RemovalReport report;
    RemoveFilesThenEmptyFolders({At("app\\settings.ini"), At("app\\docs"), At("app\\pipe")},
                                {At("app\\linked-folder"), At("app")}, report);
    EXPECT_FALSE(Exists("app\\settings.ini"));
    EXPECT_FALSE(Exists("app\\docs"));
    EXPECT_FALSE(Exists("app\\linked-folder"));
    ASSERT_EQ(report.failures.size(), 1u) << Failures(report);
    EXPECT_EQ(report.failures[0].path, At("app\\pipe"));
    EXPECT_EQ(report.kept, std::vector<Text>{At("app")});
    ExpectOutsideIntact();
}

TEST_F(LinkedTreeTest, SubfoldersAreRealFoldersOnly) {
    fs::create_directories(Native("group\\Other Tool"));
    File("group\\Notes.lnk");
    Link("outside", "group\\linked");
    EXPECT_EQ(SubfoldersOf(At("group")), std::vector<Text>{At("group\\Other Tool")});
    Link("outside", "linked-group");
    EXPECT_TRUE(SubfoldersOf(At("linked-group")).empty());
    EXPECT_TRUE(SubfoldersOf(At("missing")).empty());
}

#endif

}  // namespace
}  // namespace quill
