// Text operations on paths and names: case tables per operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/pathtext.h"

namespace quill {
namespace {

struct TextCase {
    Text input;
    Text expected;
};

TEST(PathTextTest, AddTrailingBackslash) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"C:\\Temp", "C:\\Temp\\"},
        {"C:\\Temp\\", "C:\\Temp\\"},
        {"C:", "C:\\"},
        {"\\", "\\"},
        {"C:\\Temp/", "C:\\Temp/\\"},  // a slash is not a backslash
    };
    for (const auto& c : cases) EXPECT_EQ(AddTrailingBackslash(c.input), c.expected) << c.input;
}

TEST(PathTextTest, RemoveTrailingBackslash) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"C:\\", "C:"},
        {"C:\\Temp\\\\", "C:\\Temp\\"},  // only one backslash goes
        {"C:\\Temp", "C:\\Temp"},
        {"\\", ""},
        {"C:\\Temp/", "C:\\Temp/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveTrailingBackslash(c.input), c.expected) << c.input;
}

struct CutCase {
    Text text;
    int n;
    Text expected;
};

TEST(PathTextTest, LeftChars) {
    const std::vector<CutCase> cases = {
        {"abcdef", 3, "abc"}, {"abcdef", 6, "abcdef"}, {"abcdef", 7, "abcdef"},
        {"abcdef", 0, ""},    {"abcdef", -1, ""},      {"", 2, ""},
        {"abc", 1, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(LeftChars(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(PathTextTest, CharsFrom) {
    const std::vector<CutCase> cases = {
        {"abcdef", 1, "abcdef"}, {"abcdef", 3, "cdef"}, {"abcdef", 6, "f"},
        {"abcdef", 7, ""},       {"abcdef", 100, ""},   {"abcdef", 0, "abcdef"},
        {"abcdef", -5, "abcdef"}, {"", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CharsFrom(c.text, c.n), c.expected) << c.text << " " << c.n;
}

struct PosCase {
    Text sub;
    Text text;
    int start;
    int expected;
};

TEST(PathTextTest, PosFrom) {
    const std::vector<PosCase> cases = {
        {"b", "abcabc", 1, 2},
        {"b", "abcabc", 2, 2},  // an occurrence at start itself counts
        {"b", "abcabc", 3, 5},
        {"b", "abcabc", 6, 0},
        {"bc", "abcabc", 5, 5},
        {"bc", "abcabc", 6, 0},  // would run past the end
        {"abc", "abcabc", 0, 1},  // a start below 1 counts as 1
        {"abc", "abcabc", -3, 1},
        {"x", "abcabc", 1, 0},
        {"", "abc", 1, 0},  // the empty substring is never found
        {"", "", 1, 0},
        {"a", "", 1, 0},
        {"a", "abc", 4, 0},
        {"a", "abc", 1000, 0},
        {"abcd", "abc", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosFrom(c.sub, c.text, c.start), c.expected)
            << "'" << c.sub << "' in '" << c.text << "' from " << c.start;
}

TEST(PathTextTest, LastPos) {
    const std::vector<PosCase> cases = {
        {"\\", "C:\\A\\B", 0, 5},
        {"\\", "abc", 0, 0},
        {"aa", "aaaa", 0, 3},  // overlapping occurrences
        {"aba", "ababa", 0, 3},
        {"\\", "C:\\A\\B\\", 0, 7},
        {"abc", "abc", 0, 1},
        {"", "abc", 0, 0},
        {"a", "", 0, 0},
        {"abcd", "abc", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastPos(c.sub, c.text), c.expected) << "'" << c.sub << "' in '" << c.text << "'";
}

TEST(PathTextTest, CleanFileName) {
    const std::vector<TextCase> cases = {
        {"A/B:C?", "ABC"},
        {"\\/:*?\"<>|", ""},
        {"My Program 2.0", "My Program 2.0"},
        {"a\tb\rc.", "a\tb\rc."},  // control characters stay
        {"", ""},
        {"x|y<z>w*v\"u", "xyzwvu"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xE9t\xE9:", "\xE9t\xE9"},  // 8-bit characters stay
    };
    for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.input), c.expected) << c.input;
}

TEST(PathTextTest, TrimSpacesAndReturns) {
    const std::vector<TextCase> cases = {
        {" \rword\r ", "word"},
        {"\r word", " word"},  // spaces go before returns, so this space stays
        {"word \r", "word "},
        {"  word  ", "word"},
        {"\r\rword\r\r", "word"},
        {" \r \r ", " "},
        {"   ", ""},
        {"\r\r", ""},
        {"", ""},
        {"in side", "in side"},
        {"\tword\n", "\tword\n"},  // only spaces and carriage returns
    };
    for (const auto& c : cases) EXPECT_EQ(TrimSpacesAndReturns(c.input), c.expected);
}

struct DeviceCase {
    Text name;
    bool device;
};

TEST(PathTextTest, IsDeviceName) {
    const std::vector<DeviceCase> cases = {
        {"com3", true},
        {"COM1", true},
        {"COM4", true},
        {"LPT1", true},
        {"lpt9", true},
        {"AUX", true},
        {"aux", true},
        {"C:\\x\\LPT9", true},
        {"C:\\x\\aux", true},
        {"C:\\x\\com1", true},
        {"C:\\x\\COM4", true},
        {"\\COM2", true},
        {"\\AUX", true},
        {"C:\\x\\COM5", false},
        {"C:\\x\\COM0", false},
        {"C:\\x\\LPT0", false},
        {"COM5", false},
        {"COM0", false},
        {"LPT0", false},
        {"AU", false},
        {"", false},
        {"COM1.txt", false},
        {"C:\\x\\COM1.txt", false},
        {"PRN", false},
        {"CON", false},
        {"NUL", false},
        {"C:\\x\\PRN", false},
        {"C:\\x/COM1", false},  // only a backslash separates
        {"xCOM1", false},
        {"C:\\x\\myaux", false},
        {"C:\\x\\COM10", false},
        {"COM", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDeviceName(c.name), c.device) << c.name;
}

// Every name that Windows opens as a device, in whatever folder: the table
// of names, their spellings (case, extension, trailing dots and blanks,
// superscript digits in Windows-1252 and UTF-8), and the near misses that
// are ordinary file names.
TEST(PathTextTest, IsReservedDeviceName) {
    const std::vector<DeviceCase> cases = {
        {"CON", true}, {"PRN", true}, {"AUX", true}, {"NUL", true},
        {"con", true}, {"nUl", true}, {"CONIN$", true}, {"CONOUT$", true}, {"conout$.log", true},
        {"COM0", true}, {"COM1", true}, {"com9", true}, {"LPT0", true}, {"lpt5", true}, {"LPT9", true},
        {"COM\xB9", true}, {"com\xB2", true}, {"LPT\xB3", true},                  // Windows-1252 superscripts
        {"COM\xC2\xB9", true}, {"lpt\xC2\xB2", true}, {"COM\xC2\xB3.txt", true},  // the same in UTF-8
        {"con.txt", true}, {"nul.txt", true}, {"com1.log", true}, {"AUX.tar.gz", true},
        {"NUL ", true}, {"nul.", true}, {"NUL. .", true}, {"Com1 .log", true}, {"prn...", true},
        {"CON:", true}, {"con:stream", true}, {"lpt1.", true},
        // Ordinary names.
        {"", false}, {".", false}, {"..", false}, {"CO", false}, {"CONX", false}, {"CON1", false},
        {"COM", false}, {"COM10", false}, {"LPTA", false}, {"COM\xB4", false}, {"COM\xC2\xB4", false},
        {"COM\xC3\xB9", false}, {"COM\xB9\xB9", false}, {"CONIN", false}, {"CONOUT", false}, {"CONIN$$", false},
        {" NUL", false}, {"xNUL", false}, {"NULL", false}, {"nul_", false}, {"con-txt", false},
        {".nul", false}, {"my.con", false}, {"auxiliary.txt", false}, {"NUL\t", false}, {"CLOCK$", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsReservedDeviceName(c.name), c.device) << c.name;
}

TEST(PathTextTest, HasReservedDeviceComponent) {
    const std::vector<DeviceCase> cases = {
        {"C:\\Tools\\NUL", true},     {"C:\\Tools\\con.txt\\x", true}, {"C:/Tools/aux/x", true},
        {"\\sub\\COM1\\deeper", true}, {"lpt1", true},                  {"\\Nordwick\\nul.\\x", true},
        {"C:\\Tools\\Notes", false},  {"", false},                      {"\\", false},
        {"C:\\", false},              {"\\sub\\CONSOLE\\x", false},     {"C:\\Tools\\null\\x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasReservedDeviceComponent(c.name), c.device) << c.name;
}

TEST(PathTextTest, ParentFolder) {
    const TextCase cases[] = {
        {"C:\\a\\b", "C:\\a"}, {"C:\\a\\b\\", "C:\\a"}, {"C:\\a", "C:"}, {"C:", ""}, {"", ""}, {"\\x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.input), c.expected) << c.input;
}

TEST(PathTextTest, DecimalText) {
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {70000, "70000"},
        {4294967296LL, "4294967296"},  // past 32 bits
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecimalText(c.value), c.text) << c.value;
}

TEST(PathTextTest, Concat) {
    const Text path = "C:\\a b";
    EXPECT_EQ(Concat({}), "");
    EXPECT_EQ(Concat({"Could not create ", path, ": ", Text(), "access is denied."}),
              "Could not create C:\\a b: access is denied.");
    // Embedded NULs are kept: parts are counted, not ended.
    EXPECT_EQ(Concat({std::string_view("a\0b", 3), "c"}), std::string("a\0bc", 4));
}

}  // namespace
}  // namespace quill
