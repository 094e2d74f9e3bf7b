// The order of files in an LZMA package's one stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/streamorder.h"

namespace quill::pack {
namespace {

// "folder\name" for each item, in the order StreamOrder gives.
std::vector<std::string> Ordered(const std::vector<std::pair<std::string, std::string>>& files) {
    // Only the folder and the name are set on each item; the other PackItem fields keep their
    // defaults.
    std::vector<PackItem> items;
    for (const auto& [folder, name] : files) {
        PackItem item;
        item.subPath = folder;
        item.fileName = name;
        items.push_back(item);
    }
    std::vector<std::string> out;
    // StreamOrder returns indices into items, not copies; each index is turned back into
    // "folder\name" for comparison.
    for (size_t i : StreamOrder(items)) out.push_back(items[i].subPath + "\\" + items[i].fileName);
    return out;
}

// The cases show the ordering: files are sorted by extension first, ignoring case, and then by
// name, and ties keep the project's order. In the first case, the .dll files come before .exe and
// then .txt, with core before ui. Names with no extension, and ".config", come first.
// "archive.tar.gz" sorts by "gz", so it comes before "z.txt".
TEST(StreamOrder, GroupsByTypeThenName) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"programs beside programs, texts beside texts",
         {{"", "main.exe"}, {"", "readme.txt"}, {"\\bin", "core.dll"}, {"\\doc", "licence.txt"}, {"", "ui.dll"}},
         {"\\bin\\core.dll", "\\ui.dll", "\\main.exe", "\\doc\\licence.txt", "\\readme.txt"}},
        {"copies of one file under several folders follow one another",
         {{"\\a", "x.dll"}, {"\\a", "y.dll"}, {"\\b", "x.dll"}, {"\\c", "y.dll"}},
         {"\\a\\x.dll", "\\b\\x.dll", "\\a\\y.dll", "\\c\\y.dll"}},
        {"letter case does not part a type or a name",
         {{"", "B.DLL"}, {"", "a.dll"}, {"\\x", "b.dll"}, {"", "C.Dll"}},
         {"\\a.dll", "\\B.DLL", "\\x\\b.dll", "\\C.Dll"}},
        {"names without an extension, and ones that only begin with a dot, come first",
         {{"", "z.txt"}, {"", "LICENSE"}, {"", ".config"}, {"", "archive.tar.gz"}},
         {"\\.config", "\\LICENSE", "\\archive.tar.gz", "\\z.txt"}},
        {"equal names keep the project's order", {{"\\2", "same.bin"}, {"\\1", "same.bin"}},
         {"\\2\\same.bin", "\\1\\same.bin"}},
        {"nothing to order", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Ordered(c.files), c.expected) << c.what;
}

}  // namespace
}  // namespace quill::pack
