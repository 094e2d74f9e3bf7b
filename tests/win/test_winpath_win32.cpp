// Short names in the canonical path form: under Windows an 8.3 spelling of
// an existing folder compares equal to its long name.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "services/removalguard.h"
#include "services/system.h"
#include "services/winpath.h"

namespace quill {
namespace {

std::string ShortForm(const std::string& path) {
    char buffer[MAX_PATH] = {};
    const DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::string() : std::string(buffer, n);
}

TEST(CanonicalPathWin32, ShortNamesExpand) {
    const Text programFiles = GetProgramFilesPath();
    const std::string shortName = ShortForm(programFiles);
    ASSERT_FALSE(shortName.empty());
    ASSERT_NE(shortName, programFiles) << "no short name to try";
    Text a, b;
    ASSERT_TRUE(CanonicalWindowsPath(shortName, a));
    ASSERT_TRUE(CanonicalWindowsPath(programFiles, b));
    EXPECT_EQ(a, b) << shortName;
    // A short name with parts behind it that do not exist yet.
    ASSERT_TRUE(CanonicalWindowsPath(shortName + "\\No Such Folder\\x.", a));
    EXPECT_EQ(a, b + "\\NO SUCH FOLDER\\X");
    // The guard sees through it, in every disguise combined.
    const std::vector<Text> keep = {programFiles};
    for (const Text& disguise : {shortName, shortName + ".", "\\\\?\\" + shortName, shortName + "\\x\\..\\"})
        EXPECT_TRUE(IsProtectedFolder(disguise, keep)) << disguise;
    EXPECT_TRUE(IsStrictlyBelow(shortName + "\\Nordwick", programFiles));
}

}  // namespace
}  // namespace quill
