// Native hosts see the system's Windows-style path texts: backslashes become
// slashes, so "\tmp\a\b" names /tmp/a/b, and the 8-bit Windows-1252 text
// becomes UTF-8, the native file names' encoding. Used by the POSIX backends.
#pragma once
#include <cstring>
#include <string>

#include "services/ansi.h"
#include "services/text.h"

namespace quill {

inline std::string NativePath(const Text& path) {
    std::string native = AnsiToUtf8(path);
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
