/*
 * Keeps canonical paths in an open-addressed table: the constructor fixes its size once, and Add
 * hashes with FNV-1a, then probes linearly.
 */
#include "services/pathset.h"

#include <cstdint>
#include <utility>

namespace quill {

CanonicalPathSet::CanonicalPathSet(size_t count) {
    // A count of 10 gives 32 slots, so the table stays at most half full.
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.reset(new Text[size]);
    mask_ = size - 1;
}

CanonicalPathSet::~CanonicalPathSet() = default;

bool CanonicalPathSet::Add(Text canonical) {
    // FNV-1a over the path's bytes.
    uint32_t hash = 2166136261u;
    for (const char c : canonical) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    size_t slot = hash & mask_;
    for (; !slots_[slot].empty(); slot = (slot + 1) & mask_)
        if (slots_[slot] == canonical) return false;
    slots_[slot] = std::move(canonical);
    return true;
}

}  // namespace quill
