#include "engine/upgrade.h"

#include "package/records.h"
#include "services/pathtext.h"

namespace quill {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The dotted numbers of a version text: from its first digit up to the first
// character that is neither a digit nor a dot. Empty when it has no digit.
std::string_view VersionNumbers(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && !IsDigit(text[begin])) ++begin;
    size_t end = begin;
    while (end < text.size() && (IsDigit(text[end]) || text[end] == '.')) ++end;
    return text.substr(begin, end - begin);
}

// Takes the next part off `numbers` (the dot behind it too), without
// leading zeros: empty for 0.
std::string_view TakePart(std::string_view& numbers) {
    const size_t dot = numbers.find('.');
    std::string_view part = numbers.substr(0, dot);
    numbers.remove_prefix(dot == std::string_view::npos ? numbers.size() : dot + 1);
    while (!part.empty() && part.front() == '0') part.remove_prefix(1);
    return part;
}

constexpr char kNothingChanged[] = "Nothing was installed or changed.";

// The Apps & Features entry of the package's name records another id.
bool EntryOfOther(const InstallerConfig& package, const InstalledProduct& installed) {
    return !installed.entryProductId.empty() && !SameProductId(installed.entryProductId, package.identity.id);
}

}  // namespace

VersionOrder CompareVersions(std::string_view a, std::string_view b) {
    std::string_view x = VersionNumbers(a);
    std::string_view y = VersionNumbers(b);
    if (x.empty() || y.empty()) return VersionOrder::Unknown;
    while (!x.empty() || !y.empty()) {
        const std::string_view p = TakePart(x);
        const std::string_view q = TakePart(y);
        // Without leading zeros, the longer number is the larger one.
        if (p != q) return (p.size() != q.size() ? p.size() < q.size() : p < q) ? VersionOrder::Lower
                                                                                : VersionOrder::Higher;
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

Text UpdateWelcomeText(const InstallerConfig& package, const UninstallRecord& installed) {
    // Composed like the welcome page's other texts: name, blank, version.
    const Text& version = package.versionText;
    const bool downgrade = CompareVersions(version, installed.version) == VersionOrder::Lower;
    return Concat({installed.displayName, " ", installed.version, " is installed on this computer. Quillset will ",
                   downgrade ? "replace it with " : "update it to ", version, "."});
}

Text RefusalText(const InstallerConfig& package, const InstalledProduct& installed, InstallVerdict verdict) {
    const Text& name = package.displayName;
    const UninstallRecord& r = installed.record;
    if (verdict == InstallVerdict::RefuseDowngrade)
        return Concat({r.displayName, " ", r.version, " is installed on this computer, a newer version than ",
                       package.versionText, ". Quillset will not replace it with the older one. ", kNothingChanged});
    const bool entry = EntryOfOther(package, installed);
    return Concat({entry ? "Another program named " : "", entry ? name : r.displayName,
                   " is installed on this computer", entry ? "" : " with the same program name", ". ", name,
                   " cannot be installed beside it. ", kNothingChanged});
}

}  // namespace quill
