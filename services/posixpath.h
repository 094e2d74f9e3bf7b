// Native hosts see the system's Windows-style path texts with backslashes;
// every backslash becomes a slash before a path reaches the POSIX calls, so
// "\tmp\a\b" names /tmp/a/b. Used by the POSIX backends only.
#pragma once
#include <cstring>
#include <string>

#include "services/text.h"

namespace quill {

inline std::string NativePath(const Text& path) {
    std::string native(path.data(), path.size());
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

// A path with a NUL inside would reach the system cut short and name another
// file; such a path names nothing.
inline bool IsUsablePath(const Text& path) {
    return !path.empty() && std::memchr(path.data(), '\0', path.size()) == nullptr;
}

}  // namespace quill
