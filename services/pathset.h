// A set of canonical paths (services/winpath.h), to find two entries of a
// list that land on one place. An open-addressed table sized once for the
// list: no sorting and no allocation per insert.
#pragma once
#include <cstddef>
#include <memory>

#include "services/text.h"

namespace quill {

class CanonicalPathSet {
public:
    // Room for `count` paths; no more may be added.
    explicit CanonicalPathSet(size_t count);
    ~CanonicalPathSet();
    // Adds a canonical (hence non-empty) path; false when it is there already.
    bool Add(Text canonical);

private:
    std::unique_ptr<Text[]> slots_;  // empty: free
    size_t mask_ = 0;                // the number of slots, less one
};

}  // namespace quill
