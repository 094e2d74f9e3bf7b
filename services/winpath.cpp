#include "services/winpath.h"

namespace quill {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Upper case as the file system compares names: ASCII, and the letters of
// code page 1252 that have an upper-case partner.
char FoldCase(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
    switch (u) {
        case 0x9A: return static_cast<char>(0x8A);
        case 0x9C: return static_cast<char>(0x8C);
        case 0x9E: return static_cast<char>(0x8E);
        case 0xFF: return static_cast<char>(0x9F);
        default: return c;
    }
}

// Characters Windows refuses in a name, besides the separators.
bool IsReservedChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20) return true;
    switch (c) {
        case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
        default: return false;
    }
}

bool StartsWithNoCase(const Text& text, size_t at, const char* prefix) {
    for (size_t i = 0; prefix[i] != '\0'; ++i) {
        if (at + i >= text.size() || FoldCase(text[at + i]) != FoldCase(prefix[i])) return false;
    }
    return true;
}

// True when the path begins with a drive's root, "C:\\".
bool StartsWithDriveRoot(const Text& p) { return p.size() >= 3 && IsLetter(p[0]) && p[1] == ':' && p[2] == '\\'; }

bool IsDotOrBlank(char c) { return c == '.' || c == ' '; }

// The end of the component that begins at `start` and ends before `end`,
// without its trailing dots and blanks.
size_t TrimmedEnd(const Text& p, size_t start, size_t end) {
    while (end > start && IsDotOrBlank(p[end - 1])) --end;
    return end;
}

bool HasReservedChar(const Text& p, size_t start, size_t end) {
    for (size_t i = start; i < end; ++i)
        if (IsReservedChar(p[i])) return true;
    return false;
}

// The root of an absolute path ("C:\" or "\\server\share") and where its
// components begin. False for every other kind of path.
bool SplitRoot(const Text& p, Text& root, size_t& rest) {
    if (StartsWithDriveRoot(p)) {
        root.assign(p, 0, 3);
        rest = 3;
        return true;
    }
    if (p.size() < 2 || p[0] != '\\' || p[1] != '\\') return false;
    const size_t serverEnd = p.find('\\', 2);
    if (serverEnd == Text::npos) return false;
    size_t shareEnd = p.find('\\', serverEnd + 1);
    if (shareEnd == Text::npos) shareEnd = p.size();
    const size_t server = TrimmedEnd(p, 2, serverEnd);
    const size_t share = TrimmedEnd(p, serverEnd + 1, shareEnd);
    if (server == 2 || share == serverEnd + 1 || HasReservedChar(p, 2, share)) return false;
    // "\\host\C$" is the drive C: of that host, perhaps this machine.
    if (share - serverEnd == 3 && IsLetter(p[serverEnd + 1]) && p[serverEnd + 2] == '$') return false;
    root.assign(p, 0, server);
    root += '\\';
    root.append(p, serverEnd + 1, share - serverEnd - 1);
    rest = shareEnd;
    return true;
}

}  // namespace

#ifndef _WIN32
Text ExpandShortNames(const Text& path) { return path; }
#endif

bool CanonicalWindowsPath(const Text& path, Text& canonical) {
    canonical.clear();
    Text p = path;
    for (char& c : p)
        if (c == '/') c = '\\';
    // The prefixes that ask Windows to skip its own resolution name the same
    // places: drop them, and resolve the rest as Windows would without them.
    if (p.size() >= 4 && p[3] == '\\' && p[0] == '\\' &&
        ((p[1] == '\\' && (p[2] == '?' || p[2] == '.')) || (p[1] == '?' && p[2] == '?'))) {
        const bool unc = StartsWithNoCase(p, 4, "UNC\\");
        p.replace(0, unc ? 8 : 4, unc ? "\\\\" : "");
        // Otherwise only a drive's folders: a device or volume, or a bare
        // drive (the volume itself), is refused.
        if (!unc && !StartsWithDriveRoot(p)) return false;
    }
    Text out;
    size_t start = 0;
    if (!SplitRoot(p, out, start)) return false;
    const size_t rootSize = out.size();

    // Component by component; empty ones (doubled backslashes) vanish.
    for (; start < p.size(); ++start) {
        size_t end = start;
        while (end < p.size() && p[end] != '\\') ++end;
        const size_t length = end - start;
        const size_t trimmed = TrimmedEnd(p, start, end);
        if (length == 2 && p[start] == '.' && p[start + 1] == '.') {
            // The folder above; the root stays, as in Windows.
            while (out.size() > rootSize && out.back() != '\\') out.pop_back();
            if (out.size() > rootSize) out.pop_back();
        } else if (trimmed == start) {
            // Nothing, "." (the folder itself), or only dots and blanks:
            // Windows drops such a last component; in the middle its meaning
            // depends on the Windows version.
            const bool dot = length == 1 && p[start] == '.';
            if (length != 0 && !dot && p.find_first_not_of('\\', end) != Text::npos) return false;
        } else {
            if (HasReservedChar(p, start, trimmed)) return false;
            if (out.back() != '\\') out.push_back('\\');
            out.append(p, start, trimmed - start);
        }
        start = end;
    }
    out = ExpandShortNames(out);
    for (char& c : out) c = FoldCase(c);
    canonical.swap(out);
    return true;
}

bool IsCanonicalRoot(const Text& canonical) {
    if (canonical.size() == 3 && canonical[1] == ':' && canonical[2] == '\\') return true;
    if (canonical.size() > 2 && canonical[0] == '\\' && canonical[1] == '\\') {
        const size_t serverEnd = canonical.find('\\', 2);
        return serverEnd != Text::npos && canonical.find('\\', serverEnd + 1) == Text::npos;
    }
    return false;
}

bool CanonicalIsStrictlyBelow(const Text& path, const Text& base) {
    if (base.empty() || path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
    return base.back() == '\\' || path[base.size()] == '\\';
}

bool IsStrictlyBelow(const Text& path, const Text& base) {
    Text p, b;
    return CanonicalWindowsPath(path, p) && CanonicalWindowsPath(base, b) && CanonicalIsStrictlyBelow(p, b);
}

}  // namespace quill
