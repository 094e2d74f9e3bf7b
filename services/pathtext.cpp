// Text operations on Windows paths and names.
#include "services/pathtext.h"

#include <cstddef>
#include <cstring>

namespace quill {
namespace {

// Only a to z change; every other byte, including Windows-1252 letters above 0x7F, stays as it is.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsForbiddenInFileName(char c) {
    switch (c) {
        case '\\': case '/': case ':': case '*': case '?':
        case '"': case '<': case '>': case '|':
            return true;
        default:
            return false;
    }
}

}  // namespace

Text AddTrailingBackslash(const Text& path) {
    // An empty path stays empty rather than becoming a lone backslash, so InFolder("", "x") gives
    // "x".
    if (path.empty() || path.back() == '\\') return path;
    return path + '\\';
}

Text InFolder(const Text& folder, std::string_view name) {
    Text path = AddTrailingBackslash(folder);
    path += name;
    return path;
}

Text RemoveTrailingBackslash(const Text& path) {
    if (path.empty() || path.back() != '\\') return path;
    return path.substr(0, path.size() - 1);
}

Text LeftChars(const Text& text, int count) {
    if (count <= 0) return Text();
    return text.substr(0, static_cast<std::size_t>(count));  // substr stops at the end
}

Text CharsFrom(const Text& text, int position) {
    // Converts the 1-based position to an index: position 3 of "abcdef" is index 2, which gives
    // "cdef"; a position of 0 or below gives the whole text.
    const std::size_t from = position < 1 ? 0 : static_cast<std::size_t>(position) - 1;
    if (from >= text.size()) return Text();
    return text.substr(from);
}

int PosFrom(const Text& sub, const Text& text, int start) {
    if (sub.empty()) return 0;
    // A start below 1 searches the whole text, exactly as a start of 1.
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from >= text.size()) return 0;
    const std::size_t at = text.find(sub, from);
    // Turns the index into a 1-based position: a match at index 0 gives 1, which leaves 0 free to
    // mean none.
    return at == Text::npos ? 0 : static_cast<int>(at) + 1;
}

int LastPos(const Text& sub, const Text& text) {
    // The last place where the substring starts; occurrences may overlap.
    if (sub.empty()) return 0;
    // Searches back from the end: "aa" in "aaa" is last found at index 1, so the result is 2.
    const std::size_t at = text.rfind(sub);
    return at == Text::npos ? 0 : static_cast<int>(at) + 1;
}

Text CleanFileName(const Text& text) {
    Text clean;
    clean.reserve(text.size());
    for (const char c : text)
        if (!IsForbiddenInFileName(c)) clean += c;
    return clean;
}

Text TrimSpacesAndReturns(const Text& text) {
    // Spaces first, then carriage returns: a space behind a leading carriage
    // return stays.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    while (begin < end && text[begin] == '\r') ++begin;
    while (end > begin && text[end - 1] == '\r') --end;
    return text.substr(begin, end - begin);
}

bool IsDeviceName(const Text& name) {
    // The last path part: the whole name, or what follows its last backslash.
    const size_t slash = name.rfind('\\');
    // For C:\dir\com3, at is 7 and length is 4.
    const size_t at = slash == Text::npos ? 0 : slash + 1;
    const size_t length = name.size() - at;
    // Only three or four characters can match: AUX, or COM and LPT followed by a digit.
    if (length < 3 || length > 4) return false;
    char upper[4] = {};
    for (size_t i = 0; i < length; ++i) upper[i] = AsciiUpper(name[at + i]);
    if (length == 3) return std::memcmp(upper, "AUX", 3) == 0;
    const char d = upper[3];
    return (std::memcmp(upper, "COM", 3) == 0 && d >= '1' && d <= '4') ||
           (std::memcmp(upper, "LPT", 3) == 0 && d >= '1' && d <= '9');
}

bool IsReservedDeviceName(std::string_view name) {
    // Windows looks at the name before its first dot, blanks behind it
    // dropped; a colon (a stream) ends it too.
    size_t end = 0;
    while (end < name.size() && name[end] != '.' && name[end] != ':') ++end;
    while (end > 0 && name[end - 1] == ' ') --end;
    // "Com1 .log" stops at the dot with end 5, and dropping the blank leaves end 4, which is COM1.
    // Three to seven characters spans CON to CONOUT$.
    if (end < 3 || end > 7) return false;
    char upper[8] = {};
    for (size_t i = 0; i < end; ++i) upper[i] = AsciiUpper(name[i]);
    // The names, each behind its length.
    static constexpr char kNames[] = "\3CON\3PRN\3AUX\3NUL\6CONIN$\7CONOUT$";
    // Each entry is a length byte followed by that many letters; n steps over both, and the
    // literal's final NUL ends the walk.
    for (const char* n = kNames; *n != '\0'; n += 1 + *n)
        if (static_cast<size_t>(*n) == end && std::memcmp(n + 1, upper, end) == 0) return true;
    if (std::memcmp(upper, "COM", 3) != 0 && std::memcmp(upper, "LPT", 3) != 0) return false;
    // One digit; a superscript one in UTF-8 is its Windows-1252 byte behind C2.
    const char* digit = upper + 3;
    // Five characters pass only when the fourth is C2, and then the fifth is read as the digit;
    // any other length but four is refused.
    if (end == 5 && *digit == '\xC2') ++digit;
    else if (end != 4) return false;
    const char d = *digit;
    return (d >= '0' && d <= '9') || d == '\xB9' || d == '\xB2' || d == '\xB3';
}

bool HasReservedDeviceComponent(std::string_view path) {
    size_t start = 0;
    // i runs up to size inclusive, so the last component is checked too, and each slash or the end
    // closes a component. Empty components, from a leading or doubled slash, are shorter than
    // three characters and never match.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
        if (IsReservedDeviceName(std::string_view(path.data() + start, i - start))) return true;
        start = i + 1;
    }
    return false;
}

bool IsUsablePath(const Text& path) {
    return !path.empty() && std::memchr(path.data(), '\0', path.size()) == nullptr;
}

Text Concat(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    // Sums the sizes first, so one reserve covers every append.
    for (std::string_view part : parts) size += part.size();
    Text text;
    text.reserve(size);
    for (std::string_view part : parts) text.append(part.data(), part.size());
    return text;
}

Text ParentFolder(const Text& path) {
    size_t end = path.size();
    if (end > 0 && path[end - 1] == '\\') --end;
    const size_t slash = end > 0 ? path.rfind('\\', end - 1) : Text::npos;
    return slash != Text::npos && slash > 0 ? path.substr(0, slash) : Text();
}

Text DecimalText(int64_t value) {
    // Twenty-four bytes hold the 19 digits and the sign of any int64_t.
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    // Negating in unsigned arithmetic keeps the most negative value exact: -9223372036854775808
    // becomes 9223372036854775808, which fits in uint64_t.
    uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // A do-while, so a value of 0 still writes one digit.
    do {
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0) *--p = '-';
    return Text(p, end);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace quill
