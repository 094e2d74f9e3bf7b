// The stub's light text type against std::string as the oracle: the same
// edits applied to both must leave the same characters, NUL-terminated,
// including edits whose argument is part of the text itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/lighttext.h"

namespace quill {
namespace {

// Compares through string_view so embedded NULs count, then compares the size, then checks that
// the byte at index size is a NUL, which c_str relies on.
void ExpectSame(const LightText& light, const std::string& oracle, const char* step) {
    EXPECT_EQ(std::string_view(light), std::string_view(oracle)) << step;
    EXPECT_EQ(light.size(), oracle.size()) << step;
    EXPECT_EQ(light.c_str()[light.size()], '\0') << step;
}

TEST(LightTextTest, Construction) {
    const LightText empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_STREQ(empty.c_str(), "");
    ExpectSame(LightText("abc"), "abc", "literal");
    // The length-taking constructor keeps the NUL and the byte after it, and the oracle is built
    // the same way.
    ExpectSame(LightText("a\0b", 3), std::string("a\0b", 3), "embedded NUL");
    ExpectSame(LightText(4, 'x'), "xxxx", "repeated");
    ExpectSame(LightText(std::string("from std")), "from std", "standard string");

    // Forty characters, long enough that the text owns a buffer, so the copy and the move deal
    // with owned memory.
    LightText source(40, 'q');
    const LightText copy = source;
    LightText moved = std::move(source);
    ExpectSame(copy, std::string(40, 'q'), "copy");
    ExpectSame(moved, std::string(40, 'q'), "moved");
    ExpectSame(source, "", "moved-from");  // empty, and usable again
    source += "again";
    ExpectSame(source, "again", "moved-from reused");
}

TEST(LightTextTest, EditsMatchTheStandardString) {
    struct Step {
        const char* name;
        std::function<void(LightText&)> light;
        std::function<void(std::string&)> oracle;
    };
    // Each step is applied to the result of the ones before it.
    const std::vector<Step> steps = {
        {"append", [](LightText& t) { t += "hello"; }, [](std::string& s) { s += "hello"; }},
        {"push_back", [](LightText& t) { t.push_back('!'); }, [](std::string& s) { s.push_back('!'); }},
        {"grow past capacity", [](LightText& t) { t.append(100, 'z'); }, [](std::string& s) { s.append(100, 'z'); }},
        {"shrink", [](LightText& t) { t.resize(8); }, [](std::string& s) { s.resize(8); }},
        {"append itself", [](LightText& t) { t += t; }, [](std::string& s) { s += s; }},
        {"append part of itself", [](LightText& t) { t.append(t, 2, 5); }, [](std::string& s) { s.append(s, 2, 5); }},
        {"insert at front", [](LightText& t) { t.insert(0, "<<"); }, [](std::string& s) { s.insert(0, "<<"); }},
        {"insert characters", [](LightText& t) { t.insert(3, 2, '-'); }, [](std::string& s) { s.insert(3, 2, '-'); }},
        {"insert at iterator", [](LightText& t) { t.insert(t.begin() + 1, '#'); },
         [](std::string& s) { s.insert(s.begin() + 1, '#'); }},
        {"replace with own tail", [](LightText& t) { t.replace(1, 4, std::string_view(t).substr(6)); },
         [](std::string& s) { s.replace(1, 4, std::string(std::string_view(s).substr(6))); }},
        {"erase middle", [](LightText& t) { t.erase(2, 3); }, [](std::string& s) { s.erase(2, 3); }},
        {"erase beyond the end", [](LightText& t) { t.erase(4, 1000); }, [](std::string& s) { s.erase(4, 1000); }},
        {"pop_back", [](LightText& t) { t.pop_back(); }, [](std::string& s) { s.pop_back(); }},
        {"assign own part", [](LightText& t) { t.assign(t, 1, 2); }, [](std::string& s) { s.assign(s, 1, 2); }},
        {"resize with filler", [](LightText& t) { t.resize(6, '.'); }, [](std::string& s) { s.resize(6, '.'); }},
        {"clear", [](LightText& t) { t.clear(); }, [](std::string& s) { s.clear(); }},
        {"append after clear", [](LightText& t) { t += 'c'; }, [](std::string& s) { s += 'c'; }},
    };
    LightText light;
    std::string oracle;
    // Checking after every step means a failure names the first step where the two differ, which
    // matters because each later step builds on the earlier results.
    for (const Step& step : steps) {
        step.light(light);
        step.oracle(oracle);
        ExpectSame(light, oracle, step.name);
    }
}

TEST(LightTextTest, SearchesMatchTheStandardString) {
    const std::string text = "C:\\Program Files\\Notes\\notes.exe";
    const LightText light(text);
    // The starts include the last index, the size and npos, where searches must stop or clamp just
    // as std::string does.
    const size_t starts[] = {0, 3, 16, 17, text.size() - 1, text.size(), std::string::npos};
    for (size_t pos : starts) {
        EXPECT_EQ(light.find('\\', pos), text.find('\\', pos)) << pos;
        EXPECT_EQ(light.find("otes", pos), text.find("otes", pos)) << pos;
        // From npos the reverse searches begin at the end of the text.
        EXPECT_EQ(light.rfind('\\', pos), text.rfind('\\', pos)) << pos;
        EXPECT_EQ(light.rfind("otes", pos), text.rfind("otes", pos)) << pos;
        EXPECT_EQ(light.find_first_of(" .", pos), text.find_first_of(" .", pos)) << pos;
        EXPECT_EQ(light.find_last_of('\\', pos), text.find_last_of('\\', pos)) << pos;
        EXPECT_EQ(light.find_first_not_of('C', pos), text.find_first_not_of('C', pos)) << pos;
        EXPECT_EQ(light.find_last_not_of("exe.", pos), text.find_last_not_of("exe.", pos)) << pos;
    }
    ExpectSame(light.substr(3, 7), text.substr(3, 7), "substr");
    // Without a length, substr runs to the end of the text.
    ExpectSame(light.substr(17), text.substr(17), "substr to the end");
    EXPECT_TRUE(light.starts_with("C:\\"));
    EXPECT_TRUE(light.ends_with(".exe"));
    // The text ends in ".exe", so a suffix that appears only earlier in the text does not count.
    EXPECT_FALSE(light.ends_with("notes"));
}

TEST(LightTextTest, JoinsAndComparisons) {
    const LightText a("folder"), b("file");
    ExpectSame(a + "\\" + b, "folder\\file", "join");
    // Covers a C string on the left and a single character on the right of a join.
    ExpectSame("[" + a + ']', "[folder]", "join with characters");
    ExpectSame(a + std::string(" std"), "folder std", "join with a standard string");
    EXPECT_TRUE(a == "folder");
    EXPECT_TRUE("folder" == a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == std::string("folder"));
    // "file" sorts before "folder" because 'i' comes before 'o' at the second character.
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < a);
    // EXPECT_EQ needs the very value std::string returns, not just its sign, for a text that is a
    // prefix of the argument.
    EXPECT_EQ(a.compare("folders"), std::string("folder").compare("folders"));
    EXPECT_FALSE(LightText("a\0b", 3) == "a");  // the length counts, not the first NUL
}

}  // namespace
}  // namespace quill
