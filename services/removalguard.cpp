#include "services/removalguard.h"

namespace quill {

namespace {

Text Upper(Text s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool HasDrive(const Text& p) {
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// Splits at backslashes and slashes, dropping empty components.
std::vector<Text> Components(const Text& p, size_t from) {
    std::vector<Text> parts;
    Text current;
    for (size_t i = from; i < p.size(); ++i) {
        if (p[i] == '\\' || p[i] == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += p[i];
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

}  // namespace

bool NormalizeWindowsPath(const Text& path, Text& normalized) {
    Text prefix;
    size_t from = 0;
    if (HasDrive(path)) {
        prefix = path.substr(0, 2);
        from = 2;
    } else if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
        prefix = "\\\\";
        from = 2;
    } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
        prefix = "\\";
        from = 1;
    }
    std::vector<Text> kept;
    for (const Text& part : Components(path, from)) {
        if (part == ".") continue;
        if (part == "..") {
            if (kept.empty()) return false;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    Text out = prefix;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0 || (!prefix.empty() && prefix != "\\\\" && prefix != "\\")) out += '\\';
        out += kept[i];
    }
    normalized = Upper(out);
    return true;
}

bool IsProtectedFolder(const Text& folder, const std::vector<Text>& keep) {
    Text f;
    if (!NormalizeWindowsPath(folder, f)) return true;
    const bool drive = HasDrive(f);
    const bool network = f.rfind("\\\\", 0) == 0;
    if (!drive && !network) return true;  // empty, relative or rooted without a drive
    if (drive && Components(f, 2).empty()) return true;               // "C:" or "C:\"
    if (network && Components(f, 2).size() <= 2) return true;         // "\\server" or "\\server\share"
    for (const Text& k : keep) {
        Text n;
        if (k.empty() || !NormalizeWindowsPath(k, n) || n.empty()) continue;
        // f is n itself or a folder above it.
        if (n == f) return true;
        if (n.size() > f.size() && n.compare(0, f.size(), f) == 0 && n[f.size()] == '\\') return true;
    }
    return false;
}

bool NamesSubfolder(const Text& relative) {
    bool real = false;
    for (const Text& part : Components(relative, 0)) {
        if (part == "..") return false;
        if (part.find(':') != Text::npos) return false;
        if (part != ".") real = true;
    }
    return real;
}

}  // namespace quill
