/*
 * Computes the order in which files enter one compressed stream. Each item gets a key of its
 * folded extension and folded file name, and the item indexes are stable-sorted on that pair.
 * Extension groups therefore come first, names order each group, and items with equal keys keep
 * the project's order.
 */
#include "builder/streamorder.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <tuple>

namespace quill::pack {

namespace {

// Only ASCII A to Z are folded; every other byte, including non-ASCII letters, stays unchanged.
std::string Folded(const Text& text) {
    std::string out(text.begin(), text.end());
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The extension without its dot, letters folded; empty when the name has none.
std::string Extension(const Text& fileName) {
    const size_t dot = fileName.rfind('.');
    // A dot at position 0, as in ".profile", counts as no extension, and "a.tar.gz" yields "gz".
    return dot == Text::npos || dot == 0 ? std::string() : Folded(fileName.substr(dot + 1));
}

}  // namespace

std::vector<size_t> StreamOrder(const std::vector<PackItem>& items) {
    struct Key {
        std::string extension, name;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (const PackItem& item : items) keys.push_back({Extension(item.fileName), Folded(item.fileName)});
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::tie(keys[a].extension, keys[a].name) < std::tie(keys[b].extension, keys[b].name);
    });
    return order;
}

}  // namespace quill::pack
