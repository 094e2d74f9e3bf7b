// Short-name expansion for the canonical path form: asks the file system for
// the long form of the longest part of the path that exists.
#include <windows.h>

#include "services/winpath.h"

namespace quill {

Text ExpandShortNames(const Text& path) {
    // Walk back from the whole path to its root until a part exists; the
    // components behind it do not exist, so they have no short names. A long
    // form that does not fit MAX_PATH is left as it stands: no folder the
    // guards protect is that long.
    size_t end = path.size();
    for (;;) {
        const Text head = path.substr(0, end);
        if (GetFileAttributesA(head.c_str()) != INVALID_FILE_ATTRIBUTES) {
            char expanded[MAX_PATH];
            const DWORD n = GetLongPathNameA(head.c_str(), expanded, MAX_PATH);
            if (n == 0 || n >= MAX_PATH) return path;
            return Text(expanded, n) + path.substr(end);
        }
        const size_t slash = path.rfind('\\', end == 0 ? 0 : end - 1);
        if (slash == Text::npos || slash < 3) return path;
        end = slash;
    }
}

}  // namespace quill
