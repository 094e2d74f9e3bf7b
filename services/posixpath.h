// Native hosts see the system's Windows-style path texts: backslashes become
// slashes, so "\tmp\a\b" names /tmp/a/b, and the 8-bit Windows-1252 text
// becomes UTF-8, the native file names' encoding. Used by the POSIX backends.
#pragma once
#include <sys/stat.h>

#include <string>

#include "services/ansi.h"
#include "services/pathtext.h"
#include "services/text.h"

namespace quill {

inline std::string NativePath(const Text& path) {
    std::string native = AnsiToUtf8(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

// The permission bits that make a file writable for anyone. A file with none
// of them counts as read-only, even for a caller (such as root) whom the
// system would let write it anyway.
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace quill
