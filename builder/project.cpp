/*
 * Reads a project file into a Project in two passes: ParseProjectText splits the text into key and
 * value lines of [program], [shortcuts] and [files], and ResolveProject turns those lines into
 * checked Windows-1252 names, folders, codec settings, identity, shortcuts, licence text and
 * packed items. The resolving steps run in a fixed order because later ones read what earlier ones
 * set: ResolveStoredRoot and FileList use the default sub-folder from ResolveProgram, and
 * ResolveIdentity derives an id from the publisher and name. Failures go into Failure with a
 * "file:line: " prefix when a line is known, and the first one ends the load.
 */
#include "builder/project.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>

#include "builder/ansitext.h"
#include "builder/fileio.h"
#include "codecs/strong.h"
#include "package/productid.h"
#include "services/pathtext.h"

namespace quill::pack {
namespace fs = std::filesystem;

namespace {

// The size limit handed to ReadWholeFile for the project file itself: 16 MiB.
constexpr size_t kMaxProjectBytes = 16 * 1024 * 1024;

// Only blanks and tabs are trimmed; ParseProjectText has already removed the CR of a CR LF line
// end.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// ASCII letters only; bytes above 0x7F keep their case, so Windows-1252 letters such as accented
// capitals are compared as written.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The prefix of every line-specific message, such as "notes.ini:12: ".
std::string At(const std::string& where, int line) {
    return where + ":" + std::to_string(line) + ": ";
}

// Cuts a comment off: ';' or '#' at the start or after a blank, outside quotes.
std::string StripComment(std::string_view s) {
    // For `x ;c` the cut falls at the ';', but `x;y` stays whole because the ';' follows no blank.
    // A quote toggles the state, so `"a ;b"` also stays whole.
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ';' || c == '#') && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t'))
            return std::string(s.substr(0, i));
    }
    return std::string(s);
}

// Undoes quoting of a trimmed part: "text" -> text, with "" standing for ".
bool Unquote(const std::string& part, std::string& out) {
    if (part.empty() || part[0] != '"') {
        out = part;  // a quote inside an unquoted value is taken as it stands
        return true;
    }
    out.clear();
    size_t i = 1;
    for (; i < part.size(); ++i) {
        if (part[i] == '"') {
            if (i + 1 < part.size() && part[i + 1] == '"') {
                out += '"';
                ++i;
                continue;
            }
            break;
        }
        out += part[i];
    }
    // The loop only reaches the end of the part when it never hit an unpaired quote.
    if (i >= part.size()) return false;          // no closing quote
    return Trim(std::string_view(part).substr(i + 1)).empty();  // nothing after it
}

// Splits at '|' outside quotes.
std::vector<std::string> SplitBars(const std::string& s) {
    // Starts with one empty part, so "" gives one empty part and "a|b" gives two. The bar count is
    // what ParseProjectText checks.
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (c == '|' && !quoted) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    return parts;
}

// Both slash kinds separate. "a//b" and "a/" give empty parts, which NormalizeRelative skips.
std::vector<std::string> SplitPath(const std::string& s) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == '/' || c == '\\') {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    return parts;
}

bool HasDriveLetter(const std::string& s) {
    return s.size() >= 2 && s[1] == ':' &&
           ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// A relative path of names (folders, or a file inside the installation
// folder) in stored form, parts joined with backslashes.
bool NormalizeRelative(const std::string& written, bool allowEmpty, Text& out,
                       std::string& problem) {
    // The text is converted to Windows-1252 before any check, so the drive, separator and name
    // checks all see the bytes that get stored. For example "./bin\\tools/" becomes "bin\\tools".
    Text ansi;
    std::string bad;
    if (!Utf8ToAnsi(written, ansi, &bad)) {
        problem = bad;
        return false;
    }
    if (HasDriveLetter(ansi)) {
        problem = "'" + written + "' names a drive; give a path relative to the installation folder";
        return false;
    }
    if (!ansi.empty() && (ansi[0] == '/' || ansi[0] == '\\')) {
        problem = "'" + written + "' is absolute; give a path relative to the installation folder";
        return false;
    }
    out.clear();
    for (const std::string& part : SplitPath(ansi)) {
        // Empty parts from doubled, leading or trailing separators, and "." parts, are dropped
        // without error.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            problem = "'" + written + "' leads out of the installation folder with '..'";
            return false;
        }
        const std::string why = WindowsNameProblem(part);
        if (!why.empty()) {
            problem = "'" + AnsiToDisplay(part) + "' " + why;
            return false;
        }
        if (!out.empty()) out += '\\';
        out += part;
    }
    // An input made only of separators and dots, such as "./", normalises to empty. Only callers
    // that pass allowEmpty accept that.
    if (out.empty() && !allowEmpty) {
        problem = "an empty path";
        return false;
    }
    return true;
}

// Checks run in this order: required, capacity in bytes of the Windows-1252 text, control
// characters, and then the file-name characters when `asFileName` is set. `problem` names the
// first rule broken.
bool CheckText(const std::string& key, const Text& text, size_t capacity, bool required,
               bool asFileName, std::string& problem) {
    if (required && text.empty()) {
        problem = key + " must not be empty";
        return false;
    }
    if (text.size() > capacity) {
        problem = key + " is " + std::to_string(text.size()) + " characters long; at most " +
                  std::to_string(capacity) + " fit";
        return false;
    }
    if (HasControlChar(text)) {
        problem = key + " holds a control character";
        return false;
    }
    if (asFileName && text.find_first_of("\\/:*?\"<>|") != Text::npos) {
        problem = key + " must not hold any of \\ / : * ? \" < > | (it names files and registry keys)";
        return false;
    }
    return true;
}

// The duplicate key of a packed file. subPath carries a leading backslash, which substr(1) drops,
// so "\\Bin" with "App.exe" gives "bin\\app.exe". This is the same form Holds gets from a
// lower-cased `main` of "Bin\\App.exe".
std::string KeyOf(const Text& subPath, const Text& fileName) {
    std::string key = subPath.empty() ? fileName : subPath.substr(1) + "\\" + fileName;
    return Lower(key);
}

// Words are separated by blanks, tabs or commas. The result starts at 0, so a written list
// replaces the caller's default; "readonly, hidden" sets those two flags, and an empty list gives
// no attributes at all.
bool ParseAttributes(const std::string& text, uint8_t& attributes, std::string& problem) {
    attributes = 0;
    std::string word;
    auto take = [&]() {
        if (word.empty()) return true;
        const std::string w = Lower(word);
        word.clear();
        if (w == "readonly" || w == "read-only") attributes |= kAttrReadOnly;
        else if (w == "hidden") attributes |= kAttrHidden;
        else if (w == "system") attributes |= kAttrSystem;
        else if (w == "archive") attributes |= kAttrArchive;
        else {
            problem = "unknown attribute '" + w + "' (known: readonly hidden system archive)";
            return false;
        }
        return true;
    };
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!take()) return false;
        } else {
            word += c;
        }
    }
    return take();
}

// Backslashes become slashes so that a POSIX std::filesystem also splits "a\\b" into folders. The
// u8string constructor makes the bytes read as UTF-8.
fs::path PathFromUtf8(const std::string& s) {
    std::string generic = s;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(generic.data()), generic.size()));
}

std::string PathForDisplay(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

struct FolderFile {
    fs::path path;
    std::vector<std::string> folders;  // UTF-8 names below the source folder
    std::string name;                  // UTF-8
};

// Lists the regular files below `dir`: files of a folder in name order, then
// its sub-folders in name order.
bool ExpandFolder(const fs::path& dir, std::vector<std::string>& folders,
                  std::vector<FolderFile>& out, std::string& problem, int depth = 0) {
    // Stops a folder tree deeper than 64 levels below the source with a failure.
    if (depth > 64) {
        problem = "folders nest too deep below '" + PathForDisplay(dir) + "'";
        return false;
    }
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        problem = "cannot list '" + PathForDisplay(dir) + "': " + ec.message();
        return false;
    }
    std::vector<std::pair<std::string, fs::path>> files, subdirs;
    // increment(ec) does not throw. A listing error breaks out of the loop and is reported just
    // after it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        const std::u8string u = p.filename().u8string();
        std::string name(reinterpret_cast<const char*>(u.data()), u.size());
        std::error_code sec;
        // status follows links, so a link to a file is packed as a regular file. A link to a
        // folder is skipped because its symlink_status is checked.
        const fs::file_status st = fs::status(p, sec);
        if (fs::is_regular_file(st)) files.emplace_back(name, p);
        else if (fs::is_directory(st) && !fs::is_symlink(it->symlink_status(sec))) subdirs.emplace_back(name, p);
    }
    if (ec) {
        problem = "cannot list '" + PathForDisplay(dir) + "': " + ec.message();
        return false;
    }
    // Pairs sort by their UTF-8 name bytes, so the order is case-sensitive, with "B" before "a".
    // The same tree therefore lists in the same order on every run.
    std::sort(files.begin(), files.end());
    std::sort(subdirs.begin(), subdirs.end());
    // Each file records a copy of the folder names between the source folder and itself.
    for (auto& f : files) out.push_back({f.second, folders, f.first});
    for (auto& d : subdirs) {
        // The push and pop around the recursion keep `folders` equal to the path of the folder
        // being listed.
        folders.push_back(d.first);
        if (!ExpandFolder(d.second, folders, out, problem, depth + 1)) return false;
        folders.pop_back();
    }
    return true;
}

}  // namespace

// An empty result means the name is acceptable. The checks run in order and the first one that
// fails is reported.
std::string WindowsNameProblem(const Text& name) {
    if (name.empty()) return "is empty";
    if (name == "." || name == "..") return "is not a name";
    if (HasControlChar(name)) return "holds a control character";
    if (name.find_first_of("\\/:*?\"<>|") != Text::npos)
        return "holds a character Windows does not allow in names (\\ / : * ? \" < > |)";
    if (name.back() == ' ' || name.back() == '.') return "ends with a blank or a dot, which Windows drops";
    if (IsReservedDeviceName(name)) return "is a device name on Windows";
    if (name.size() > kNameCapacity) return "is longer than 255 characters";
    return std::string();
}

// Empty input is allowed and means the installation folder itself. "bin/x" gives "\\bin\\x", with
// the leading backslash that KeyOf and FileList expect.
bool NormalizeTargetFolder(const std::string& written, Text& subPath, std::string& problem) {
    Text rel;
    if (!NormalizeRelative(written, true, rel, problem)) return false;
    subPath = rel.empty() ? Text() : "\\" + rel;
    return true;
}

namespace {

// What a licence file that is not UTF-8 is told: the one encoding read, and
// how to save or convert the file into it.
constexpr char kSaveAsUtf8[] =
    "; licence files are read as UTF-8 (plain ASCII is UTF-8 too): save it as UTF-8 (in Notepad: "
    "File, Save as, Encoding UTF-8) or convert it with iconv -f ";

// UTF-16 text: a byte-order mark, or zero bytes in at least half of the odd
// or of the even positions, as the high bytes of Latin letters are.
bool LooksLikeUtf16(std::string_view data) {
    // A byte-order mark in either byte order decides the case at once.
    if (data.size() >= 2 && (data.substr(0, 2) == "\xFF\xFE" || data.substr(0, 2) == "\xFE\xFF")) return true;
    if (data.size() < 4) return false;
    size_t zeros[2] = {0, 0};
    for (size_t i = 0; i < data.size(); ++i)
        if (data[i] == '\0') ++zeros[i % 2];
    // zeros[0] counts even positions, of which there are (size+1)/2, and zeros[1] the odd ones,
    // size/2. For "A\0B\0" zeros[1] is 2, and 2*2 >= 2, so the text is taken as UTF-16.
    return zeros[0] * 2 >= (data.size() + 1) / 2 || zeros[1] * 2 >= data.size() / 2;
}

}  // namespace

bool NormalizeLicence(std::string_view utf8, Text& out, std::string& problem) {
    if (LooksLikeUtf16(utf8)) {
        problem = std::string("is UTF-16 text") + kSaveAsUtf8 + "UTF-16 -t UTF-8";
        return false;
    }
    // The UTF-8 byte-order mark is removed only after the UTF-16 test, which the mark does not
    // trigger.
    if (utf8.size() >= 3 && utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    if (utf8.find('\0') != std::string_view::npos) {
        problem = "holds a zero byte; the installer would cut the text there";
        return false;
    }
    Text ansi;
    std::string bad;
    // An Invalid fault means the bytes are not UTF-8. Any other fault means valid UTF-8 that
    // Windows-1252 cannot hold, and `bad` describes it.
    if (const Utf8Fault fault = ConvertUtf8ToAnsi(utf8, ansi, &bad); fault != Utf8Fault::None) {
        if (fault == Utf8Fault::Invalid)
            problem = std::string("is not UTF-8 (perhaps ANSI, Windows-1252, text)") + kSaveAsUtf8 +
                      "WINDOWS-1252 -t UTF-8";
        else
            problem = "is not UTF-8 text that Windows-1252 can hold (" + bad + ")";
        return false;
    }
    out.clear();
    out.reserve(ansi.size() + ansi.size() / 16);
    // Every line end becomes CR LF: "a\nb\r\nc\rd" gives "a\r\nb\r\nc\r\nd". The reserve leaves
    // room for one added CR per 16 characters.
    for (size_t i = 0; i < ansi.size(); ++i) {
        const char c = ansi[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < ansi.size() && ansi[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return true;
}

// Accumulation stops once the value reaches 2^40, so value*10+9 stays below 2^44 and even the M
// scale stays inside 64 bits. Any digits left over land in `unit` and fail as "not a size". For
// example "8M" gives 8 * 1048576 = 8388608 bytes, which is then range-checked against
// kStrongMinDictionary and kStrongMaxDictionary.
bool ParseDictionarySize(const std::string& written, uint32_t& bytes, std::string& problem) {
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < written.size() && written[digits] >= '0' && written[digits] <= '9' && value < (1ull << 40))
        value = value * 10 + static_cast<uint64_t>(written[digits++] - '0');
    const std::string unit = Lower(written.substr(digits));
    uint64_t scale = 0;
    if (unit.empty() || unit == "b") scale = 1;
    else if (unit == "k" || unit == "kib") scale = 1024;
    else if (unit == "m" || unit == "mib") scale = 1024 * 1024;
    if (digits == 0 || scale == 0) {
        problem = "'" + written + "' is not a size (write bytes, or a number with K or M: 8M, 512K)";
        return false;
    }
    value *= scale;
    if (value < kStrongMinDictionary || value > kStrongMaxDictionary) {
        problem = "'" + written + "' is outside 4K to 64M, the dictionary sizes the installer reads";
        return false;
    }
    bytes = static_cast<uint32_t>(value);
    return true;
}

// Case-insensitive: "LZMA" selects PackCodec::Lzma.
bool ParseCodecName(const std::string& written, PackCodec& codec, std::string& problem) {
    const std::string name = Lower(written);
    if (name == "lz") codec = PackCodec::Lz;
    else if (name == "lzma") codec = PackCodec::Lzma;
    else {
        problem = "unknown codec '" + written + "' (known: lz lzma)";
        return false;
    }
    return true;
}

// `out` is reset first. A section pointer directs every key line into the vector of the last
// header seen.
bool ParseProjectText(std::string_view text, const std::string& where, ProjectText& out,
                      Failure& failure) {
    out = ProjectText();
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<ProjectLine>* section = nullptr;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        // A last line without a newline is still read. A trailing "\n" adds no empty line because
        // the loop ends at the text's end.
        pos = end + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        // A zero byte anywhere in a line ends the parse, since it suggests a binary file.
        if (raw.find('\0') != std::string_view::npos)
            return failure.Set(kExitInput, At(where, lineNo) + "holds a zero byte; is this a text file?");
        const std::string line = Trim(raw);
        // Whole-line comments are skipped here, before StripComment, which only cuts comments
        // after a blank.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // `body` is never empty because the line starts with '['. "[" on its own fails the ']'
            // test.
            const std::string body = Trim(StripComment(line));
            if (body.back() != ']')
                return failure.Set(kExitInput, At(where, lineNo) + "a section name must end with ']'");
            // Section names are case-insensitive and may have blanks inside the brackets: "[ Files
            // ]" selects [files]. "[]" gives an empty, unknown name.
            const std::string name = Lower(Trim(std::string_view(body).substr(1, body.size() - 2)));
            if (name == "program") section = &out.program;
            else if (name == "shortcuts") section = &out.shortcuts;
            else if (name == "files") section = &out.files;
            else
                return failure.Set(kExitInput, At(where, lineNo) + "unknown section [" + name +
                                                   "] (known: [program] [shortcuts] [files])");
            continue;
        }
        if (!section)
            return failure.Set(kExitInput, At(where, lineNo) +
                                               "a line before the first section; start with [program]");
        // The key runs up to the first '=' (outside quotes).
        size_t eq = std::string::npos;
        bool quoted = false;
        // Only the first '=' outside quotes separates, so a quoted key such as `"a=b"` may hold
        // '='.
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == '=' && !quoted) {
                eq = i;
                break;
            }
        }
        if (eq == std::string::npos)
            return failure.Set(kExitInput, At(where, lineNo) + "expected 'key = value'");
        ProjectLine entry;
        entry.line = lineNo;
        if (!Unquote(Trim(std::string_view(line).substr(0, eq)), entry.key))
            return failure.Set(kExitInput, At(where, lineNo) + "a quoted key must end with '\"'");
        if (entry.key.empty())
            return failure.Set(kExitInput, At(where, lineNo) + "the key before '=' is empty");
        // Comments are cut from the value side only. A ';' in the key is kept, and the key is
        // unquoted whole.
        const std::string rest = StripComment(std::string_view(line).substr(eq + 1));
        std::string valuePart = rest;
        // Only [files] lines may carry "| attributes" after the target folder, as in `app.exe =
        // bin | readonly`. Bars inside quotes do not count.
        if (section == &out.files) {
            std::vector<std::string> parts = SplitBars(rest);
            if (parts.size() > 2)
                return failure.Set(kExitInput, At(where, lineNo) + "more than one '|' in a [files] line");
            valuePart = parts[0];
            if (parts.size() == 2) {
                entry.hasAttributes = true;
                entry.attributes = Trim(parts[1]);
            }
        }
        if (!Unquote(Trim(valuePart), entry.value))
            return failure.Set(kExitInput, At(where, lineNo) +
                                               "a quoted value must end with '\"' and nothing but a comment may follow");
        // Lines keep file order, and repeated keys are kept here; ProgramKeys::Collect is what
        // rejects a repeated [program] key.
        section->push_back(std::move(entry));
    }
    return true;
}

namespace {

// The keys [program] knows, "license" being read as "licence".
constexpr const char* kProgramKeys[] = {"name",    "version", "main",  "folder",    "startmenu", "appdata", "licence",
                                        "storedroot", "codec", "dict", "publisher", "url",       "scope",
                                        "id",      "downgrade"};

// Expects a lower-case key. "license" is accepted as the spelling that Collect maps to "licence".
bool IsProgramKey(const std::string& lowerKey) {
    return lowerKey == "license" ||
           std::find(std::begin(kProgramKeys), std::end(kProgramKeys), lowerKey) != std::end(kProgramKeys);
}

// The [program] lines by their key, and the failures that name a key's line.
class ProgramKeys {
public:
    // Keeps references to `where` and `failure`, and Collect stores pointers into the ProjectLine
    // vector, so all three must outlive the object.
    ProgramKeys(const std::string& where, Failure& failure) : where_(where), failure_(failure) {}

    // Takes the lines of [program]: every key known, none given twice.
    bool Collect(const std::vector<ProjectLine>& lines) {
        for (const ProjectLine& l : lines) {
            std::string key = Lower(l.key);
            // Both spellings share one slot, so "license" and "licence" together count as the same
            // key given twice.
            if (key == "license") key = "licence";
            if (!IsProgramKey(key))
                return failure_.Set(kExitInput, At(where_, l.line) + "unknown key '" + l.key +
                                                    "' in [program] (known: name version main folder "
                                                    "startmenu appdata licence storedroot codec dict "
                                                    "publisher url scope id downgrade)");
            if (keys_.count(key))
                return failure_.Set(kExitInput, At(where_, l.line) + "'" + key + "' is given twice (first on line " +
                                                    std::to_string(keys_[key]->line) + ")");
            // Stores a pointer to the element in the caller's vector, not a copy.
            keys_[key] = &l;
        }
        return true;
    }

    // Looks keys up in their lower-case form, with "licence" spelled so.
    bool Has(const char* key) const { return keys_.count(key) != 0; }
    // The line of a key that Has.
    const ProjectLine& Line(const char* key) const { return *keys_.at(key); }

    // A failure at the key's line, or at the file when the key is missing.
    bool Fail(const char* key, const std::string& what) const {
        const int line = Has(key) ? Line(key).line : 0;
        return failure_.Set(kExitInput, (line ? At(where_, line) : where_ + ": ") + what);
    }

    // The key's value in Windows-1252; empty when the key is missing.
    bool Ansi(const char* key, Text& out) const {
        // A missing key is not an error here. Callers that need the key check Has first.
        out.clear();
        if (!Has(key)) return true;
        std::string bad;
        if (Utf8ToAnsi(Line(key).value, out, &bad)) return true;
        return Fail(key, std::string(key) + ": " + bad);
    }

    // A folder below another one: the value, or `fallback` when the key is
    // missing, without leading separators, normalised, with a leading
    // backslash when `leadingBackslash` and not empty.
    bool Folder(const char* key, const std::string& fallback, bool leadingBackslash, Text& out) const {
        // For example "folder = /Tools/Notes" gives "\\Tools\\Notes". With a leading backslash an
        // empty result is refused, so "folder = ." fails with "an empty path", as does a name such
        // as "..." whose dot-trimmed fallback is empty. appdata passes false and may be empty.
        std::string problem;
        std::string written = Has(key) ? Line(key).value : fallback;
        while (!written.empty() && (written[0] == '\\' || written[0] == '/')) written.erase(0, 1);
        Text rel;
        if (!NormalizeRelative(written, !leadingBackslash, rel, problem))
            return Fail(key, std::string(key) + ": " + problem);
        out = (leadingBackslash && !rel.empty()) ? "\\" + rel : rel;
        // Fail runs only when CheckText fails, and its result becomes the result of Folder.
        return CheckText(key, out, kNameCapacity, false, false, problem) || Fail(key, problem);
    }

private:
    // The keys are lower-case, with "license" already renamed to "licence".
    std::map<std::string, const ProjectLine*> keys_;
    const std::string& where_;
    Failure& failure_;
};

// The [program] values: names, version, publisher and address, main
// executable and folders.
bool ResolveProgram(const ProgramKeys& keys, Project& project) {
    std::string problem;
    // name and main are the only keys that must be present; a missing one gets a file-level
    // failure.
    if (!keys.Has("name")) return keys.Fail("name", "[program] needs 'name = ...', the program's display name");
    if (!keys.Has("main"))
        return keys.Fail("main", "[program] needs 'main = ...', the main executable inside the installation folder");
    // A missing version leaves versionText empty, which CheckText accepts because version is not
    // required.
    if (!keys.Ansi("name", project.displayName) || !keys.Ansi("version", project.versionText)) return false;
    // name is checked as a file name, since it names files and registry keys.
    if (!CheckText("name", project.displayName, kNameCapacity, true, true, problem))
        return keys.Fail("name", problem);
    if (!CheckText("version", project.versionText, kVersionCapacity, false, false, problem))
        return keys.Fail("version", problem);

    if (!keys.Ansi("publisher", project.publisher) || !keys.Ansi("url", project.aboutUrl)) return false;
    if (!CheckText("publisher", project.publisher, kNameCapacity, false, false, problem))
        return keys.Fail("publisher", problem);
    if (!CheckText("url", project.aboutUrl, kNameCapacity, false, false, problem)) return keys.Fail("url", problem);
    // Apps & Features opens the address when it is clicked: only a web address.
    if (!project.aboutUrl.empty() && Lower(project.aboutUrl).rfind("https://", 0) != 0 &&
        Lower(project.aboutUrl).rfind("http://", 0) != 0)
        return keys.Fail("url", "url must be a web address beginning with https:// or http://");

    // main is a relative path inside the installation folder and may name sub-folders, such as
    // "bin\\app.exe".
    if (!NormalizeRelative(keys.Line("main").value, false, project.mainExeName, problem))
        return keys.Fail("main", "main: " + problem);
    if (!CheckText("main", project.mainExeName, kNameCapacity, true, false, problem))
        return keys.Fail("main", problem);

    // The default folders are the display name without trailing dots and
    // blanks, which Windows drops from folder names.
    std::string nameUtf8 = keys.Line("name").value;
    while (!nameUtf8.empty() && (nameUtf8.back() == '.' || nameUtf8.back() == ' ')) nameUtf8.pop_back();
    // The chain stops at the first folder that fails, so later folders keep their earlier values.
    return keys.Folder("folder", nameUtf8, true, project.defaultSubfolder) &&
           keys.Folder("startmenu", nameUtf8, true, project.startMenuFolder) &&
           keys.Folder("appdata", "", false, project.appDataFolder);
}

// How the files are compressed: codec and dict.
bool ResolveCodec(const ProgramKeys& keys, Project& project) {
    std::string problem;
    // Without a codec key, project.codec keeps the value a new Project holds.
    if (keys.Has("codec") && !ParseCodecName(keys.Line("codec").value, project.codec, problem))
        return keys.Fail("codec", "codec: " + problem);
    if (!keys.Has("dict")) return true;
    // The size is parsed before the codec check, so a malformed dict is reported even when the
    // codec is not lzma.
    if (!ParseDictionarySize(keys.Line("dict").value, project.dictionary, problem))
        return keys.Fail("dict", "dict: " + problem);
    if (project.codec != PackCodec::Lzma)
        return keys.Fail("dict", "dict: a dictionary size needs 'codec = lzma' (the LZ codec's window is fixed)");
    return true;
}

// Who the program is installed for: scope.
bool ResolveScope(const ProgramKeys& keys, Project& project) {
    // Without a scope key, project.scope keeps its default.
    if (!keys.Has("scope")) return true;
    const std::string scope = Lower(keys.Line("scope").value);
    if (scope == "machine") project.scope = InstallScope::Machine;
    else if (scope == "user") project.scope = InstallScope::User;
    else return keys.Fail("scope", "scope must be 'machine' (all users, needs administrator rights) or 'user' "
                                   "(the current user only)");
    return true;
}

// Which product this is for all its versions: id (or one derived from the
// publisher and the name), and downgrade.
bool ResolveIdentity(const ProgramKeys& keys, Project& project) {
    // A given id is converted to Windows-1252 and then must pass IsValidProductId.
    if (keys.Has("id")) {
        if (!keys.Ansi("id", project.productId)) return false;
        if (!IsValidProductId(project.productId))
            return keys.Fail("id", "id must be 1 to " + std::to_string(kMaxProductIdLength) +
                                       " letters, digits, '.', '-' or '_', begin and end with a letter or digit, "
                                       "hold no '..' and name no device (for example com.fabrikam.notepad)");
    } else {
        // Without an id, one is derived from the publisher and the display name, which
        // ResolveProgram has already set.
        project.productId = DeriveProductId(project.publisher, project.displayName);
        if (project.productId.empty())
            return keys.Fail("name", "no product id can be made from the publisher and the name; give one with "
                                     "'id = ...' (for example com.fabrikam.notepad)");
    }
    // "refuse" and a missing key both leave allowDowngrade as it was; only "allow" sets it.
    if (!keys.Has("downgrade")) return true;
    const std::string downgrade = Lower(keys.Line("downgrade").value);
    if (downgrade == "allow") project.allowDowngrade = true;
    else if (downgrade != "refuse")
        return keys.Fail("downgrade", "downgrade must be 'refuse' (the default: an older version does not replace "
                                      "a newer one) or 'allow'");
    return true;
}

// The folder the files are recorded under: storedroot, or Program Files
// with the default sub-folder.
bool ResolveStoredRoot(const ProgramKeys& keys, Project& project) {
    // "C:/Program Files/Notes/" becomes "C:\\Program Files\\Notes", and "D:\\" becomes "D:", since
    // an empty rest keeps only the drive.
    std::string problem;
    if (keys.Has("storedroot")) {
        Text root;
        if (!keys.Ansi("storedroot", root)) return false;
        std::replace(root.begin(), root.end(), '/', '\\');
        while (root.size() > 3 && root.back() == '\\') root.pop_back();
        // The root must begin with a letter, a colon and a backslash; a relative or drive-relative
        // root such as "C:x" fails.
        if (!HasDriveLetter(root) || root.size() < 3 || root[2] != '\\')
            return keys.Fail("storedroot", "storedroot must be a complete folder such as C:\\Program Files\\Notes");
        Text rest;
        if (!NormalizeRelative(root.substr(3), true, rest, problem))
            return keys.Fail("storedroot", "storedroot: " + problem);
        project.storedRoot = root.substr(0, 3) + rest;
        if (rest.empty()) project.storedRoot = root.substr(0, 2);
    } else {
        // defaultSubfolder starts with a backslash, giving for example "C:\\Program Files\\Notes".
        // This is why ResolveProgram must run first.
        project.storedRoot = "C:\\Program Files" + project.defaultSubfolder;
    }
    return CheckText("storedroot", project.storedRoot, kNameCapacity, true, false, problem) ||
           keys.Fail("storedroot", problem);
}

// [shortcuts]: a caption and a target inside the installation folder each.
bool ResolveShortcuts(const ProjectText& text, const std::string& where, Project& project, Failure& failure) {
    // In a shortcut line the key is the caption and the value is the target.
    std::string problem;
    for (const ProjectLine& l : text.shortcuts) {
        // Checked before each add, so a line after the limit fails at its own line.
        if (project.shortcuts.size() == kMaxShortcuts)
            return failure.Set(kExitInput, At(where, l.line) + "more than six shortcuts; the installer holds six");
        Shortcut s;
        std::string bad;
        if (!Utf8ToAnsi(l.key, s.caption, &bad))
            return failure.Set(kExitInput, At(where, l.line) + "shortcut caption: " + bad);
        // The caption is checked as a file name because it names a file in the Start menu group.
        if (!CheckText("shortcut caption", s.caption, kNameCapacity, true, true, problem))
            return failure.Set(kExitInput, At(where, l.line) + problem);
        if (!NormalizeRelative(l.value, false, s.target, problem) ||
            !CheckText("shortcut target", s.target, kNameCapacity, true, false, problem))
            return failure.Set(kExitInput, At(where, l.line) + "shortcut target: " + problem);
        project.shortcuts.push_back(std::move(s));
    }
    return true;
}

// The licence text named by the licence key, read and normalised.
bool ResolveLicence(const ProgramKeys& keys, const fs::path& folder, const std::string& where, Project& project,
                    Failure& failure) {
    // The licence file is read relative to the project's folder, not the working directory.
    project.hasLicence = false;
    if (!keys.Has("licence")) return true;
    const ProjectLine& l = keys.Line("licence");
    project.licenceFile = folder / PathFromUtf8(l.value);
    std::string data, problem;
    int code = kExitOk;
    // An empty value fails here, before any read, even though the path was already built.
    if (l.value.empty()) return failure.Set(kExitInput, At(where, l.line) + "licence: give the licence text file");
    // Read with a 1 GiB limit; a read failure keeps the exit code that ReadWholeFile chose.
    if (!ReadWholeFile(project.licenceFile, data, 1u << 30, code, problem))
        return failure.Set(code, At(where, l.line) + "licence: " + problem);
    if (!NormalizeLicence(data, project.licenceText, problem))
        return failure.Set(kExitInput, At(where, l.line) + "licence file '" + l.value + "' " + problem);
    // Empty after normalising, for example a file holding only a UTF-8 byte-order mark.
    if (project.licenceText.empty())
        return failure.Set(kExitInput, At(where, l.line) + "licence file '" + l.value + "' is empty");
    project.hasLicence = true;
    return true;
}

// The packed files as [files] adds them: each checked against the limits of
// the records and the installer, and against the files before it.
class FileList {
public:
    // Holds references to the project and the failure; Add appends to project.items.
    FileList(const std::string& where, Project& project, Failure& failure)
        : where_(where), project_(project), failure_(failure) {}

    bool Add(PackItem item) {
        // subPath lengths include its leading backslash.
        if (item.subPath.size() > kNameCapacity)
            return failure_.Set(kExitInput, At(where_, item.line) + "the folder '" + AnsiToDisplay(item.subPath) +
                                               "' is longer than 255 characters");
        if (project_.storedRoot.size() + item.subPath.size() > kNameCapacity)
            return failure_.Set(kExitInput, At(where_, item.line) + "the stored folder '" +
                                               AnsiToDisplay(project_.storedRoot + item.subPath) +
                                               "' is longer than 255 characters");
        // Where the installer puts the file by default must be a path it can
        // create.
        const Text folderPath = kLongestProgramFiles + project_.defaultSubfolder + item.subPath;
        const Text installed = folderPath + "\\" + item.fileName;
        const std::string shownName =
            AnsiToDisplay((item.subPath.empty() ? Text() : item.subPath.substr(1) + "\\") + item.fileName);
        if (installed.size() > kMaxInstalledPath)
            return failure_.Set(kExitInput, At(where_, item.line) + "'" + shownName + "' would be installed as '" +
                                               AnsiToDisplay(installed) + "', " + std::to_string(installed.size()) +
                                               " characters; the installer can create at most " +
                                               std::to_string(kMaxInstalledPath));
        if (folderPath.size() > kMaxInstalledFolder)
            return failure_.Set(kExitInput, At(where_, item.line) + "'" + shownName + "' would be installed in '" +
                                               AnsiToDisplay(folderPath) + "', " + std::to_string(folderPath.size()) +
                                               " characters; the installer can create folders of at most " +
                                               std::to_string(kMaxInstalledFolder));
        // Duplicates are found by the lower-cased KeyOf, so "App.exe" and "APP.EXE" in one folder
        // clash. Only ASCII letters are folded.
        const std::string key = KeyOf(item.subPath, item.fileName);
        // emplace keeps the first line, which the message reports.
        auto [it, fresh] = seen_.emplace(key, item.line);
        if (!fresh)
            return failure_.Set(kExitInput, At(where_, item.line) + "'" +
                                               AnsiToDisplay((item.subPath.empty() ? Text() : item.subPath.substr(1) + "\\") +
                                                             item.fileName) +
                                               "' is packed twice (also by line " + std::to_string(it->second) +
                                               "); Windows names ignore letter case");
        project_.items.push_back(std::move(item));
        return true;
    }

    // True when a file is packed under this path (letter case ignored).
    bool Holds(const Text& path) const { return seen_.count(Lower(path)) != 0; }

private:
    const std::string& where_;
    Project& project_;
    Failure& failure_;
    // Holds both the duplicate test of Add and the lookups of Holds.
    std::map<std::string, int> seen_;  // lower-case target path -> line
};

// [files]: files and whole folders from beside the project file.
bool ResolveFiles(const ProjectText& text, const fs::path& folder, const std::string& where, FileList& list,
                  Failure& failure) {
    // In a [files] line the key is the source path, relative to the project's folder, and the
    // value is the target folder inside the installation folder.
    std::string problem;
    for (const ProjectLine& l : text.files) {
        Text subPath;
        if (!NormalizeTargetFolder(l.value, subPath, problem))
            return failure.Set(kExitInput, At(where, l.line) + "target folder: " + problem);
        // Files are archive unless the line lists attributes, which then replace that default.
        uint8_t attributes = kAttrArchive;
        if (l.hasAttributes && !ParseAttributes(l.attributes, attributes, problem))
            return failure.Set(kExitInput, At(where, l.line) + problem);
        const fs::path source = folder / PathFromUtf8(l.key);
        std::error_code ec;
        // Errors from status are ignored, so a path that cannot be examined reads as not existing.
        const fs::file_status st = fs::status(source, ec);
        if (!fs::exists(st)) {
            // A [program] key written under [files] reads as a missing source.
            const std::string lower = Lower(l.key);
            if (IsProgramKey(lower))
                return failure.Set(kExitInput, At(where, l.line) + "'" + l.key + "' is a [program] key, not a file; "
                                                   "move the line under [program]");
            return failure.Set(kExitInput, At(where, l.line) + "source '" + l.key + "' does not exist");
        }
        // A single file keeps its own name and goes into the target folder.
        if (fs::is_regular_file(st)) {
            const std::u8string u = source.filename().u8string();
            const std::string nameUtf8(reinterpret_cast<const char*>(u.data()), u.size());
            PackItem item;
            item.source = source;
            item.subPath = subPath;
            item.attributes = attributes;
            item.line = l.line;
            std::string bad;
            if (!Utf8ToAnsi(nameUtf8, item.fileName, &bad))
                return failure.Set(kExitInput, At(where, l.line) + "file name '" + nameUtf8 + "': " + bad);
            const std::string why = WindowsNameProblem(item.fileName);
            if (!why.empty())
                return failure.Set(kExitInput, At(where, l.line) + "file name '" + nameUtf8 + "' " + why);
            if (!list.Add(std::move(item))) return false;
        } else if (fs::is_directory(st)) {
            std::vector<FolderFile> found;
            std::vector<std::string> stack;
            // A failure to list a folder is an I/O error, not an input error.
            if (!ExpandFolder(source, stack, found, problem))
                return failure.Set(kExitIo, At(where, l.line) + problem);
            for (const FolderFile& f : found) {
                PackItem item;
                item.source = f.path;
                item.attributes = attributes;
                item.line = l.line;
                item.subPath = subPath;
                std::string bad;
                // Every folder name between the source folder and the file is converted and
                // checked as a Windows name before it is appended.
                for (const std::string& d : f.folders) {
                    Text ansi;
                    if (!Utf8ToAnsi(d, ansi, &bad))
                        return failure.Set(kExitInput, At(where, l.line) + "folder name '" + d + "': " + bad);
                    const std::string why = WindowsNameProblem(ansi);
                    if (!why.empty())
                        return failure.Set(kExitInput, At(where, l.line) + "folder name '" + d + "' " + why);
                    item.subPath += "\\" + ansi;
                }
                if (!Utf8ToAnsi(f.name, item.fileName, &bad))
                    return failure.Set(kExitInput, At(where, l.line) + "file name '" + f.name + "': " + bad);
                const std::string why = WindowsNameProblem(item.fileName);
                if (!why.empty())
                    return failure.Set(kExitInput, At(where, l.line) + "file name '" + PathForDisplay(f.path) +
                                                       "' " + why);
                if (!list.Add(std::move(item))) return false;
            }
        } else {
            // Anything else that exists, such as a device or a socket, is refused.
            return failure.Set(kExitInput, At(where, l.line) + "source '" + l.key +
                                               "' is neither a file nor a folder");
        }
    }
    return true;
}

// Every shortcut is a file of its own in the Start menu group, named after
// its caption, beside the main program's (named after `name`) and the
// uninstaller's ("Uninstall " and the name): no two may be the same file,
// and the main program has its shortcut already.
bool CheckShortcutFiles(const ProjectText& text, const std::string& where, const Project& project,
                        Failure& failure) {
    // Seeded with the two Start menu files that always exist, keyed by their lower-cased names, so
    // a caption equal to the name or to "Uninstall " and the name clashes.
    std::map<std::string, std::string> taken = {
        {Lower(project.displayName), "the main program's own shortcut, named after 'name'"},
        {Lower("Uninstall " + project.displayName), "the uninstaller's shortcut"}};
    // project.shortcuts and text.shortcuts share indexes because ResolveShortcuts adds one
    // shortcut per line or fails.
    for (size_t i = 0; i < project.shortcuts.size(); ++i) {
        const Shortcut& s = project.shortcuts[i];
        const int line = text.shortcuts[i].line;
        // Compared without letter case, as Windows compares names.
        if (Lower(s.target) == Lower(project.mainExeName))
            return failure.Set(kExitInput, At(where, line) + "shortcut '" + AnsiToDisplay(s.caption) +
                                               "' points at the main program " + AnsiToDisplay(project.mainExeName) +
                                               ", which has a Start menu shortcut of its own (named after 'name'); "
                                               "remove the line");
        // Each caption is recorded with its line, so a later caption that clashes names the
        // earlier line.
        auto [it, fresh] = taken.emplace(Lower(s.caption), "the shortcut on line " + std::to_string(line));
        if (!fresh)
            return failure.Set(kExitInput, At(where, line) + "shortcut caption '" + AnsiToDisplay(s.caption) +
                                               "' names the same Start menu file as " + it->second +
                                               " (letter case aside); give another caption");
    }
    return true;
}

}  // namespace

// The steps are chained with ||, so the first failing step ends the resolve with its own message.
// The main and shortcut targets can only be checked once every [files] line has been added.
bool ResolveProject(const ProjectText& text, const fs::path& folder, const std::string& where,
                    Project& project, Failure& failure) {
    project.folder = folder;
    ProgramKeys keys(where, failure);
    FileList list(where, project, failure);
    if (!keys.Collect(text.program) || !ResolveProgram(keys, project) || !ResolveStoredRoot(keys, project) ||
        !ResolveCodec(keys, project) || !ResolveScope(keys, project) || !ResolveIdentity(keys, project) ||
        !ResolveShortcuts(text, where, project, failure) || !ResolveLicence(keys, folder, where, project, failure) ||
        !ResolveFiles(text, folder, where, list, failure))
        return false;

    // The main executable and every shortcut must name a packed file.
    if (!list.Holds(project.mainExeName))
        return keys.Fail("main", "main = " + AnsiToDisplay(project.mainExeName) + " is not among the packed files");
    // Each shortcut target must be a packed file, looked up in the form KeyOf builds.
    for (size_t i = 0; i < project.shortcuts.size(); ++i)
        if (!list.Holds(project.shortcuts[i].target))
            return failure.Set(kExitInput, At(where, text.shortcuts[i].line) + "shortcut target '" +
                                               AnsiToDisplay(project.shortcuts[i].target) +
                                               "' is not among the packed files");
    return CheckShortcutFiles(text, where, project, failure);
}

// The project is reset first. `where` is the display form of the file path, used as the prefix of
// every message.
bool LoadProject(const fs::path& file, Project& project, Failure& failure) {
    project = Project();
    project.file = file;
    const std::string where = PathForDisplay(file);
    std::string data, problem;
    int code = kExitOk;
    if (!ReadWholeFile(file, data, kMaxProjectBytes, code, problem))
        return failure.Set(code, "project " + problem);
    ProjectText text;
    if (!ParseProjectText(data, where, text, failure)) return false;
    // A bare file name has an empty parent, which becomes "." so that sources resolve against the
    // working directory.
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    return ResolveProject(text, folder, where, project, failure);
}

}  // namespace quill::pack
