#include "engine/upgrade.h"

#include <cstring>

#include "package/records.h"
#include "services/pathtext.h"

namespace quill {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The dotted numbers of a version text, from its first digit up to the first
// character that is neither a digit nor a dot: [p, end). Empty when it has
// no digit.
struct Numbers {
    const char* p;
    const char* end;

    explicit Numbers(std::string_view text) : p(text.data()), end(text.data() + text.size()) {
        while (p != end && !IsDigit(*p)) ++p;
        const char* q = p;
        while (q != end && (IsDigit(*q) || *q == '.')) ++q;
        end = q;
    }
    // Takes the next part and the dot behind it; returns its digits without
    // leading zeros (none for 0, or for a part that is missing).
    size_t TakePart(const char*& digits) {
        while (p != end && *p == '0') ++p;
        digits = p;
        while (p != end && *p != '.') ++p;
        const size_t n = static_cast<size_t>(p - digits);
        if (p != end) ++p;
        return n;
    }
};

// The Apps & Features entry of the package's name records another id.
bool EntryOfOther(const InstallerConfig& package, const InstalledProduct& installed) {
    return !installed.entryProductId.empty() && !SameProductId(installed.entryProductId, package.identity.id);
}

}  // namespace

VersionOrder CompareVersions(std::string_view a, std::string_view b) {
    Numbers x(a), y(b);
    if (x.p == x.end || y.p == y.end) return VersionOrder::Unknown;
    while (x.p != x.end || y.p != y.end) {
        const char* p;
        const char* q;
        const size_t m = x.TakePart(p);
        const size_t n = y.TakePart(q);
        // Without leading zeros, the longer number is the larger one.
        const int order = m != n ? (m < n ? -1 : 1) : std::memcmp(p, q, n);
        if (order != 0) return order < 0 ? VersionOrder::Lower : VersionOrder::Higher;
    }
    return VersionOrder::Same;
}

InstallVerdict JudgeInstalled(const InstallerConfig& package, const InstalledProduct& installed) {
    const Text& id = package.identity.id;
    if (id.empty()) return InstallVerdict::Fresh;
    if (EntryOfOther(package, installed)) return InstallVerdict::RefuseOther;
    if (!installed.found) return InstallVerdict::Fresh;
    const UninstallRecord& r = installed.record;
    const bool same = r.productId.empty() ? EqualIgnoringAsciiCase(r.displayName, package.displayName)
                                          : SameProductId(r.productId, id);
    if (!same) return InstallVerdict::RefuseOther;
    if (CompareVersions(package.versionText, r.version) != VersionOrder::Lower) return InstallVerdict::Update;
    return package.identity.allowDowngrade ? InstallVerdict::Downgrade : InstallVerdict::RefuseDowngrade;
}

Text InstalledProductText(const InstallerConfig& package, const InstalledProduct& installed, InstallVerdict verdict) {
    // What follows "<name> <version> is installed on this computer"; then
    // the package's version (or, for another product, its name) and the end.
    struct Words {
        const char* middle;
        bool version;
        const char* end;
    };
    static constexpr Words kWords[] = {
        {"", false, ""},  // Fresh: nothing to say
        {". Quillset will update it to ", true, "."},
        {". Quillset will replace it with ", true, "."},
        {", a newer version than ", true,
         ". Quillset will not replace it with the older one. Nothing was installed or changed."},
        {" with the same program name. ", false, " cannot be installed beside it. Nothing was installed or changed."},
    };
    const Words& w = kWords[static_cast<size_t>(verdict)];
    const UninstallRecord& r = installed.record;
    // Another product's Apps & Features entry under the package's name.
    const bool entry = verdict == InstallVerdict::RefuseOther && EntryOfOther(package, installed);
    return Concat({entry ? "Another program named " : "", entry ? package.displayName : r.displayName,
                   entry || r.version.empty() ? "" : " ", entry ? "" : r.version, " is installed on this computer",
                   entry ? ". " : w.middle, w.version ? package.versionText : package.displayName, w.end});
}

}  // namespace quill
