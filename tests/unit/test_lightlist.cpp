// The stub's light list against std::vector as the oracle: elements that own
// memory (light texts) keep their contents when the list grows and moves
// them by their bytes, every element made is destroyed exactly once, and an
// element appended from the list itself survives the growth it causes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/lightlist.h"
#include "services/lighttext.h"

namespace quill {
namespace {

void ExpectSame(const LightList<LightText>& list, const std::vector<std::string>& oracle, const char* step) {
    ASSERT_EQ(list.size(), oracle.size()) << step;
    EXPECT_EQ(list.empty(), oracle.empty()) << step;
    for (size_t i = 0; i < oracle.size(); ++i) EXPECT_EQ(std::string_view(list[i]), oracle[i]) << step << " #" << i;
}

// Counts the elements alive, to see each one destroyed exactly once.
struct Counted {
    static int alive;
    LightText text;
    explicit Counted(const char* t) : text(t) { ++alive; }
    Counted(const Counted& other) : text(other.text) { ++alive; }
    Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(LightListTest, GrowthKeepsTheElements) {
    LightList<LightText> list;
    std::vector<std::string> oracle;
    ExpectSame(list, oracle, "empty");
    // Long enough texts that each owns its buffer; many growth steps.
    for (int i = 0; i < 100; ++i) {
        const std::string text = "element " + std::to_string(i) + std::string(static_cast<size_t>(i % 7) * 10, '#');
        if (i % 2 == 0) list.push_back(LightText(text));
        else list.emplace_back(text.c_str());
        oracle.push_back(text);
    }
    ExpectSame(list, oracle, "grown");
    EXPECT_GE(list.capacity(), list.size());
    EXPECT_EQ(&list.front(), list.data());
    EXPECT_EQ(&list.back(), list.data() + list.size() - 1);
    list.reserve(500);
    EXPECT_GE(list.capacity(), 500u);
    ExpectSame(list, oracle, "reserved");
    list.pop_back();
    oracle.pop_back();
    ExpectSame(list, oracle, "pop_back");
    std::vector<std::string> walked;
    for (const LightText& t : list) walked.emplace_back(std::string_view(t));
    EXPECT_EQ(walked, oracle);
}

TEST(LightListTest, AnElementAppendedFromTheListItself) {
    LightList<LightText> list;
    std::vector<std::string> oracle;
    list.push_back(LightText(std::string(40, 'a')));
    oracle.push_back(std::string(40, 'a'));
    // Each copy of the first element is made while the list is full at
    // some of these steps: the copy is taken before the former storage goes.
    for (int i = 0; i < 20; ++i) {
        list.push_back(list[0]);
        oracle.push_back(oracle[0]);
        list.emplace_back(list.back());
        oracle.push_back(oracle.back());
    }
    ExpectSame(list, oracle, "copies of its own elements");
}

TEST(LightListTest, CopiesMovesAndAssignments) {
    const LightList<LightText> source = {LightText("one"), LightText(std::string(50, 't')), LightText("three")};
    const std::vector<std::string> oracle = {"one", std::string(50, 't'), "three"};
    ExpectSame(source, oracle, "initialiser list");

    LightList<LightText> copy = source;
    ExpectSame(copy, oracle, "copy");
    ExpectSame(source, oracle, "copied from");

    LightList<LightText> moved = std::move(copy);
    ExpectSame(moved, oracle, "moved");
    ExpectSame(copy, {}, "moved from");
    copy.push_back(LightText("again"));  // a moved-from list is usable
    ExpectSame(copy, {"again"}, "moved from, reused");

    LightList<LightText> target = {LightText("old")};
    target = std::move(moved);  // the former elements go
    ExpectSame(target, oracle, "move-assigned");
    ExpectSame(moved, {}, "move-assigned from");
    const LightList<LightText>& same = target;
    target = same;  // assigned to itself: the list stays
    ExpectSame(target, oracle, "self-assigned");
    copy = source;
    ExpectSame(copy, oracle, "copy-assigned");
    copy.clear();
    ExpectSame(copy, {}, "cleared");
}

TEST(LightListTest, EveryElementIsDestroyedOnce) {
    Counted::alive = 0;
    {
        LightList<Counted> list;
        for (int i = 0; i < 33; ++i) list.emplace_back("a text that owns its buffer");
        EXPECT_EQ(Counted::alive, 33);  // growth moves bytes: no extra objects
        list.pop_back();
        EXPECT_EQ(Counted::alive, 32);
        LightList<Counted> other = list;
        EXPECT_EQ(Counted::alive, 64);
        other = std::move(list);
        EXPECT_EQ(Counted::alive, 32);
        list.emplace_back("reused");
        other.clear();
        EXPECT_EQ(Counted::alive, 1);
        EXPECT_STREQ(list.front().text.c_str(), "reused");
    }
    EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
}  // namespace quill
