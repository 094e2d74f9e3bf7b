// Project file parsing and the checks on names, folders and licence text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "builder/ansitext.h"
#include "builder/project.h"

namespace quill::pack {
namespace {

// A null attributes field means the line is expected to have no '|' part at all.
struct LineCase {
    const char* line;  // one line of the [files] section
    const char* key;
    const char* value;
    const char* attributes;
};

// The cases show where a line splits. A ';' or a '#' that follows whitespace starts a comment, but
// the '#' inside "c#.txt" stays part of the key. A '|' starts the attribute text, which still ends
// at a comment. Quotes let a key hold '=' and let a value keep its outer spaces.
TEST(ProjectText, SplitsFilesLines) {
    const LineCase cases[] = {
        {"a.txt = docs", "a.txt", "docs", nullptr},
        {"a.txt=docs", "a.txt", "docs", nullptr},
        {"my file.txt = . ; a comment", "my file.txt", ".", nullptr},
        {"a.txt = docs # a comment", "a.txt", "docs", nullptr},
        {"c#.txt = docs", "c#.txt", "docs", nullptr},
        {"a.txt = docs | readonly hidden", "a.txt", "docs", "readonly hidden"},
        {"a.txt = . |readonly ; ro", "a.txt", ".", "readonly"},
        {"\"a=b.txt\" = docs", "a=b.txt", "docs", nullptr},
        {"a.txt = \" spaced \"", "a.txt", " spaced ", nullptr},
    };
    for (const LineCase& c : cases) {
        ProjectText text;
        Failure failure;
        // Each line is put under a "[files]" header and given a trailing newline; "p" is the name
        // that messages use.
        ASSERT_TRUE(ParseProjectText(std::string("[files]\n") + c.line + "\n", "p", text, failure))
            << c.line << ": " << failure.message;
        ASSERT_EQ(text.files.size(), 1u) << c.line;
        EXPECT_EQ(text.files[0].key, c.key) << c.line;
        EXPECT_EQ(text.files[0].value, c.value) << c.line;
        EXPECT_EQ(text.files[0].hasAttributes, c.attributes != nullptr) << c.line;
        // The attribute text is compared only when the case expects one.
        if (c.attributes) {
            EXPECT_EQ(text.files[0].attributes, c.attributes) << c.line;
        }
    }
}

TEST(ProjectText, QuotedTextsKeepCommentCharacters) {
    ProjectText text;
    Failure failure;
    ASSERT_TRUE(ParseProjectText("\xEF\xBB\xBF# head\r\n[Program]\r\n  name = \"Notes; \"\"Pro\"\" #1\" ; c\r\n",
                                 "p", text, failure))
        << failure.message;
    ASSERT_EQ(text.program.size(), 1u);
    EXPECT_EQ(text.program[0].value, "Notes; \"Pro\" #1");
    EXPECT_EQ(text.program[0].line, 3);
}

TEST(ProjectText, ReportsTheLineOfASyntaxError) {
    const char* const bad[] = {
        "[program]\nname = a\n[nope]\n",
        "[program]\nname = a\nno equals sign\n",
        "[program]\nname = a\n[program\n",
        "[program]\nname = a\nversion = \"1.0\n",
        "[program]\nname = a\n= value\n",
    };
    for (const char* text : bad) {
        ProjectText parsed;
        Failure failure;
        EXPECT_FALSE(ParseProjectText(text, "p.qsp", parsed, failure)) << text;
        EXPECT_EQ(failure.code, kExitInput) << text;
        // rfind with position 0 returns 0 only when the message starts with "p.qsp:3: ".
        EXPECT_EQ(failure.message.rfind("p.qsp:3: ", 0), 0u) << failure.message;
    }
}

// The cases show the rules. ".", "" and "./" all store an empty folder. Any other folder gets a
// leading backslash, each '/' becomes '\', a trailing separator is dropped, and "." segments and
// doubled separators collapse. "..", drive forms, rooted paths, ':' and '?', device names (even
// "LPT1.txt") and a trailing dot are refused. UTF-8 "é" is stored as the Windows-1252 byte 0xE9.
TEST(TargetFolder, NormalizesOrRefuses) {
    struct Case {
        const char* written;
        bool ok;
        const char* stored;
    };
    const Case cases[] = {
        {".", true, ""},
        {"", true, ""},
        {"./", true, ""},
        {"docs", true, "\\docs"},
        {"docs/sub", true, "\\docs\\sub"},
        {"docs\\sub\\", true, "\\docs\\sub"},
        {"docs//./sub", true, "\\docs\\sub"},
        {"..", false, nullptr},
        {"docs/../x", false, nullptr},
        {"C:\\x", false, nullptr},
        {"c:x", false, nullptr},
        {"/x", false, nullptr},
        {"\\x", false, nullptr},
        {"a:b", false, nullptr},
        {"a?b", false, nullptr},
        {"docs/con", false, nullptr},
        {"LPT1.txt", false, nullptr},
        {"trailing.", false, nullptr},
        {"caf\xC3\xA9", true, "\\caf\xE9"},
    };
    for (const Case& c : cases) {
        Text stored;
        std::string problem;
        EXPECT_EQ(NormalizeTargetFolder(c.written, stored, problem), c.ok) << c.written << ": " << problem;
        if (c.ok) {
            EXPECT_EQ(stored, c.stored) << c.written;
        }
    }
}

// A lone LF or a lone CR each become CRLF, and an existing CRLF is kept: "a\rb\r\r\n" gives
// "a\r\nb\r\n\r\n". A text without a final newline gets none added. A UTF-8 mark is dropped, and
// the three-byte euro sign becomes the single byte 0x80. A zero byte, or a byte that is not valid
// UTF-8, is refused.
TEST(Licence, EndsLinesWithCrLfAndRefusesZeroBytes) {
    struct Case {
        std::string in;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {"a\nb\n", true, "a\r\nb\r\n"},
        {"a\r\nb", true, "a\r\nb"},
        {"a\rb\r\r\n", true, "a\r\nb\r\n\r\n"},
        {"\xEF\xBB\xBFterms", true, "terms"},
        {"\xE2\x82\xAC 5", true, "\x80 5"},
        {std::string("a\0b", 3), false, ""},
        {"\xFF", false, ""},
    };
    for (const Case& c : cases) {
        Text out;
        std::string problem;
        EXPECT_EQ(NormalizeLicence(c.in, out, problem), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

// The refusal names the cause. UTF-16 is recognised by either byte-order mark, or by zero bytes at
// alternating positions even when the length is odd. A single zero byte is reported as such.
// Invalid UTF-8 after a UTF-8 mark suggests ANSI text, and valid UTF-8 that Windows-1252 cannot
// hold names the code point.
TEST(Licence, NamesTheEncodingOfTextThatIsNotUtf8) {
    using namespace std::string_literals;
    // text | how the refusal begins
    const std::pair<std::string, std::string> cases[] = {
        {"\xFF\xFE"s + "T\0e\0r\0m\0s\0"s, "is UTF-16 text; "},  // little-endian, with its mark
        {"\xFE\xFF"s, "is UTF-16 text; "},                        // the mark alone
        {"\0T\0e\0r\0m\0s"s, "is UTF-16 text; "},                // big-endian, no mark
        {"T\0e\0r\0m\0s\0!"s, "is UTF-16 text; "},               // odd length, no mark
        {"terms\0more"s, "holds a zero byte"},                    // one zero byte in text
        {"\xEF\xBB\xBF" "caf\xE9"s, "is not UTF-8 (perhaps ANSI"},  // a UTF-8 mark, ANSI after it
        {"\xE2\x98\x83"s, "is not UTF-8 text that Windows-1252 can hold (character U+2603"},
    };
    for (const auto& [in, begins] : cases) {
        Text out;
        std::string problem;
        EXPECT_FALSE(NormalizeLicence(in, out, problem)) << in;
        EXPECT_EQ(problem.rfind(begins, 0), 0u) << problem;
    }
}

// Utf8ToAnsi maps é, the left double quote and Ÿ to their single Windows-1252 bytes, and
// AnsiToDisplay maps them back. Bytes it cannot show, the control 0x01 and the unassigned 0x81,
// come out as \xNN escapes.
TEST(AnsiText, ConvertsWindows1252BothWays) {
    std::string ansi;
    ASSERT_TRUE(Utf8ToAnsi("\xC3\xA9\xE2\x80\x9C\xC5\xB8", ansi));
    EXPECT_EQ(ansi, "\xE9\x93\x9F");
    EXPECT_EQ(AnsiToDisplay(ansi), "\xC3\xA9\xE2\x80\x9C\xC5\xB8");
    EXPECT_EQ(AnsiToDisplay(std::string("a\x01\x81", 3)), "a\\x01\\x81");
    // These are refused: a character outside Windows-1252, a cut-off sequence, an overlong form, a
    // surrogate, and a lone continuation byte.
    const char* const refused[] = {"\xE2\x98\x83", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\x80"};
    for (const char* text : refused) EXPECT_FALSE(Utf8ToAnsi(text, ansi)) << text;
}

}  // namespace
}  // namespace quill::pack
