// Removal by the manifest: only what the installation made goes, a file the
// user changed since stays, and an upgrade removes only what the new version
// no longer ships. The tests work in a temporary folder holding a "C:" folder,
// so the Windows paths of a manifest name real files here.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ownedremoval.h"
#include "testutil.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Switches the process's current directory into a temporary folder, so the relative path
// C:/Data/... made by Native lands inside it. TearDown restores the directory, since it is shared
// by the whole process and later tests would otherwise run inside a deleted folder.
class OwnedRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
        ASSERT_TRUE(log_.Open(dir_ / "removal.log"));
    }
    void TearDown() override { fs::current_path(previous_); }

    // A Windows path below the program folder: C:\Data natively (a folder
    // "C:" in the temporary folder), the temporary folder's Data on Windows.
    static Text At(const Text& name) {
#ifdef _WIN32
        // On Windows the drive is real, so the program folder is built from the temporary folder's
        // absolute path instead.
        return fs::current_path().string() + "\\Data\\" + name;
#else
        return "C:\\Data\\" + name;
#endif
    }
    // Turns backslashes into slashes so fs::path splits the Windows spelling on any system.
    // Natively, "C:" is then just the first folder name.
    static fs::path Native(Text path) {
        for (char& c : path)
            if (c == '\\') c = '/';
        return fs::path(path);
    }
    static void Put(const Text& name, const std::string& content) {
        fs::create_directories(Native(At(name)).parent_path());
        quilltest::WriteWholeFile(Native(At(name)).string(), quilltest::Bytes(content.begin(), content.end()));
    }
    static bool Exists(const Text& name) {
        // symlink_status looks at a link itself, not its target. A link left behind counts as
        // existing even when its target is gone.
        return fs::symlink_status(Native(At(name))).type() != fs::file_type::not_found;
    }
    // An entry for a file as the installation wrote it: `content` is what it wrote.
    static ManifestEntry Written(ManifestKind kind, const Text& name, const std::string& content) {
        ManifestEntry e;
        e.kind = kind;
        e.path = At(name);
        e.flags = kManifestDigest;
        e.size = static_cast<int64_t>(content.size());
        Sha256 hash;
        EXPECT_TRUE(hash.Update(content.data(), content.size()) && hash.Finish(e.digest));
        return e;
    }
    static ManifestEntry Folder(const Text& name) {
        ManifestEntry e;
        e.kind = ManifestKind::Folder;
        e.path = At(name);
        return e;
    }
    // Closes the log first so its writes are in the file before it is read. log_ stays closed
    // afterwards, so this is called once, at the end of a test.
    std::string Log() {
        log_.Close();
        const quilltest::Bytes bytes = quilltest::ReadWholeFile(dir_ / "removal.log");
        return std::string(bytes.begin(), bytes.end());
    }

    quilltest::TempDir dir_;
    fs::path previous_;
    InstallLog log_;
};

TEST_F(OwnedRemovalTest, OnlyWhatTheInstallationMadeGoes) {
    // The user's files, there before the installation.
    Put("important.docx", "mine");
    Put("sub\\thesis.txt", "mine too");
    // What the installation wrote.
    Put("app.exe", "program");
    Put("sub\\lib.dll", "library");
    Put("plugins\\deep\\p.dll", "plugin");
    Put("readme.txt", "our readme");
    Put("settings.ini", "changed by the user");
    Put("quillui.exe", "uninstaller");
    Manifest m;
    // At("") gives the folder with a trailing separator.
    m.programFolder = At("");
    m.entries = {Written(ManifestKind::File, "app.exe", "program"),
                 Written(ManifestKind::File, "sub\\lib.dll", "library"),
                 Folder("plugins"),
                 Folder("plugins\\deep"),
                 Written(ManifestKind::File, "plugins\\deep\\p.dll", "plugin"),
                 Written(ManifestKind::Replaced, "readme.txt", "our readme"),
                 Written(ManifestKind::File, "settings.ini", "as installed"),
                 Written(ManifestKind::File, "gone.txt", "removed by the user already"),
                 Folder("empty-but-gone")};
    // No kind and no digest flag are set: the uninstaller is removed by its name even though its
    // content was never recorded.
    ManifestEntry uninstaller;
    uninstaller.path = At("quillui.exe");
    m.entries.push_back(uninstaller);
    // A shortcut or a registry entry is no file of the folder's.
    ManifestEntry link;
    link.path = At("important.docx");
    link.flags = kManifestShortcut;
    m.entries.push_back(link);

    RemovalReport report;
    RemoveOwned(m, nullptr, report, log_);
    // Entries already gone (gone.txt, empty-but-gone) leave the report complete and are not logged
    // at all. The folder sub is not listed, so it stays with thesis.txt.
    EXPECT_TRUE(report.Complete());
    // Removing the plugins folder takes plugins\deep and p.dll with it. The shortcut entry naming
    // important.docx removes nothing.
    for (const char* gone : {"app.exe", "sub\\lib.dll", "plugins", "readme.txt", "quillui.exe"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const char* kept : {"important.docx", "sub\\thesis.txt", "settings.ini"}) EXPECT_TRUE(Exists(kept)) << kept;
    const std::string log = Log();
    EXPECT_NE(log.find("kept: " + At("settings.ini") + " (changed since it was installed)"), std::string::npos) << log;
    EXPECT_NE(log.find("removed: " + At("app.exe")), std::string::npos) << log;
    EXPECT_EQ(log.find("gone.txt"), std::string::npos) << log;
}

#ifndef _WIN32
// app.exe and plugins are links to a file and a folder outside the program folder. Removing them
// must delete the links only, never what they point to.
TEST_F(OwnedRemovalTest, ALinkAtAListedNameGoesAsALink) {
    fs::create_directories(Native(At("")));
    // "..\\" from C:\Data reaches the "C:" folder, still inside the temporary folder.
    Put("..\\outside.txt", "not ours");
    fs::create_symlink(fs::absolute(Native(At("..\\outside.txt"))), Native(At("app.exe")));
    fs::create_directories(Native(At("..\\outside")));
    Put("..\\outside\\keep.txt", "not ours");
    fs::create_directory_symlink(fs::absolute(Native(At("..\\outside"))), Native(At("plugins")));
    Manifest m;
    m.programFolder = At("");
    ManifestEntry file;
    file.path = At("app.exe");  // no digest: ours by its name
    m.entries = {file, Folder("plugins")};
    RemovalReport report;
    RemoveOwned(m, nullptr, report, log_);
    EXPECT_FALSE(Exists("app.exe"));
    EXPECT_FALSE(Exists("plugins"));
    EXPECT_TRUE(Exists("..\\outside.txt"));
    EXPECT_TRUE(Exists("..\\outside\\keep.txt"));
}
#endif

TEST_F(OwnedRemovalTest, AnUpgradeRemovesOnlyWhatItNoLongerShips) {
    Put("dropped.txt", "old");
    Put("dropped-changed.txt", "edited by the user");
    Put("kept.txt", "new version");
    Put("old-folder\\dropped.dat", "old");
    Put("still\\new.dat", "new");
    Manifest old;
    old.programFolder = At("");
    old.entries = {Written(ManifestKind::File, "dropped.txt", "old"),
                   Written(ManifestKind::File, "dropped-changed.txt", "old"),
                   Written(ManifestKind::File, "kept.txt", "old"),
                   Folder("old-folder"),
                   Written(ManifestKind::File, "old-folder\\dropped.dat", "old"),
                   Folder("still")};
    Manifest shipped;
    shipped.programFolder = At("");
    // Windows names ignore letter case.
    ManifestEntry same = Written(ManifestKind::Replaced, "kept.txt", "new version");
    // Lowercases the whole path, so matching the shipped list has to ignore letter case.
    for (char& c : same.path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    shipped.entries = {same,
                       Written(ManifestKind::File, "still\\new.dat", "new")};
    RemovalReport report;
    // The shipped entries keep any old entry at the same place. kept.txt stays although its
    // content no longer matches the old digest.
    RemoveOwned(old, &shipped.entries, report, log_);
    EXPECT_TRUE(report.Complete());
    EXPECT_FALSE(Exists("dropped.txt"));
    EXPECT_FALSE(Exists("old-folder"));
    // A dropped file the user changed stays and is logged as kept. still\new.dat survives although
    // its folder is listed in old and not in shipped.
    EXPECT_TRUE(Exists("dropped-changed.txt"));
    EXPECT_TRUE(Exists("kept.txt"));
    EXPECT_TRUE(Exists("still\\new.dat"));
    EXPECT_NE(Log().find("kept: " + At("dropped-changed.txt") + " (changed since it was installed)"),
              std::string::npos);
}

}  // namespace
}  // namespace quill
