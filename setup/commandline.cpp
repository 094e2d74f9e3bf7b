#include "setup/commandline.h"

#include "services/pathtext.h"
#include "setup/exitcode.h"

namespace quill {

namespace {

enum class Field { Silent, Help, Log, Destination, Password, ProductId, HandOver };

struct SwitchRow {
    const char* name;  // upper case, without the slash
    Field field;
    bool takesValue;   // written /NAME=value
    bool installOnly;
};

constexpr SwitchRow kSwitches[] = {
    {"S", Field::Silent, false, false},     {"VERYSILENT", Field::Silent, false, false},
    {"QUIET", Field::Silent, false, false}, {"?", Field::Help, false, false},
    {"LOG", Field::Log, true, false},       {"D", Field::Destination, true, true},
    {"PASSWORD", Field::Password, true, true},
    {"ID", Field::ProductId, true, false},
    // Not for people: how a per-user uninstaller tells its temporary copy
    // where to report (setup/tempcopy.h).
    {"HANDOVER", Field::HandOver, true, false},
};

void Apply(CommandLine& cl, Field field, const Text& value) {
    switch (field) {
        case Field::Silent: cl.silent = true; break;
        case Field::Help: cl.help = true; break;
        case Field::Log: cl.logPath = value; break;
        case Field::Password: cl.password = value; break;
        case Field::ProductId: cl.productId = value; break;
        case Field::HandOver: cl.handOver = value; break;
        case Field::Destination:
            cl.hasDestination = true;
            cl.destination = value;
            break;
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameUpper(const Text& a, const char* upper) {
    size_t i = 0;
    for (; i < a.size() && upper[i] != '\0'; ++i)
        if (Upper(a[i]) != upper[i]) return false;
    return i == a.size() && upper[i] == '\0';
}

// One argument from `pos`: up to the next blank outside quotes, the quotes
// themselves removed.
Text NextToken(const Text& raw, size_t& pos) {
    Text token;
    bool quoted = false;
    for (; pos < raw.size(); ++pos) {
        const char c = raw[pos];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && IsBlank(c)) {
            break;
        } else {
            token += c;
        }
    }
    return token;
}

void SkipBlanks(const Text& raw, size_t& pos) {
    while (pos < raw.size() && IsBlank(raw[pos])) ++pos;
}

Text TrimEnd(Text text) {
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    return text;
}

// A switch argument (it begins with '/'); returns false when it is unknown
// or written wrongly.
bool TakeSwitch(CommandLine& cl, const Text& token) {
    const size_t eq = token.find('=');
    const Text name = token.substr(1, eq == Text::npos ? Text::npos : eq - 1);
    for (const SwitchRow& row : kSwitches) {
        if (!SameUpper(name, row.name)) continue;
        if (row.installOnly && cl.uninstall) return false;
        if (row.takesValue != (eq != Text::npos)) return false;
        if (row.takesValue && eq + 1 >= token.size()) return false;  // an empty value
        Apply(cl, row.field, row.takesValue ? token.substr(eq + 1) : Text());
        return true;
    }
    return false;
}

}  // namespace

Text ArgumentsText(const Text& raw) {
    size_t pos = 0;
    SkipBlanks(raw, pos);
    NextToken(raw, pos);
    SkipBlanks(raw, pos);
    return TrimEnd(raw.substr(pos));
}

CommandLine ParseCommandLine(const Text& raw) {
    CommandLine cl;
    size_t pos = 0;
    SkipBlanks(raw, pos);
    NextToken(raw, pos);  // the program itself
    SkipBlanks(raw, pos);

    // "-ui" as the whole first argument selects uninstall mode.
    {
        size_t after = pos;
        if (NextToken(raw, after) == "-ui" && raw.compare(pos, 3, "-ui") == 0) {
            cl.uninstall = true;
            pos = after;
            SkipBlanks(raw, pos);
            Text name;
            if (pos < raw.size() && raw[pos] == '"') {
                const size_t close = raw.find('"', pos + 1);
                name = raw.substr(pos + 1, close == Text::npos ? Text::npos : close - pos - 1);
                pos = close == Text::npos ? raw.size() : close + 1;
            } else {
                // Unquoted, as recorded by earlier installations: everything up
                // to the first switch, blanks included.
                size_t end = pos;
                while (end < raw.size() && !(raw[end] == '/' && end > pos && IsBlank(raw[end - 1]))) ++end;
                name = TrimEnd(raw.substr(pos, end - pos));
                pos = end;
            }
            cl.mainExeName = LeftChars(name, 255);
        }
    }

    for (;;) {
        SkipBlanks(raw, pos);
        if (pos >= raw.size()) break;
        // /D= takes the rest of the line as it stands.
        if (!cl.uninstall && raw.size() - pos > 3 && raw[pos] == '/' && Upper(raw[pos + 1]) == 'D' &&
            raw[pos + 2] == '=') {
            Apply(cl, Field::Destination, TrimEnd(raw.substr(pos + 3)));
            break;
        }
        const Text token = NextToken(raw, pos);
        if (token.empty() || token[0] != '/') continue;  // not a switch: ignored
        if (!TakeSwitch(cl, token) && cl.badSwitch.empty()) cl.badSwitch = token;
    }
    return cl;
}

Text UsageText() {
    Text text =
        "Installing:\n"
        "  setup.exe [/S] [/LOG=file] [/PASSWORD=password] [/D=folder]\n"
        "Uninstalling:\n"
        "  quillui.exe -ui \"main.exe\" [/ID=product] [/S] [/LOG=file]\n\n"
        "/S\tsilent: no window, no questions (also /VERYSILENT, /QUIET)\n"
        "/D=folder\tthe destination folder; must come last, may hold blanks\n"
        "/LOG=file\twrite a log of everything done\n"
        "/PASSWORD=password\tthe password of a protected package\n"
        "/ID=product\tuninstall only that product's installation\n"
        "/?\tthis list\n\n"
        "Exit codes:\n";
    for (ExitCode code : kAllExitCodes)
        text += Concat({"  ", DecimalText(static_cast<int>(code)), "\t", ExitCodeText(code), "\n"});
    return text;
}

}  // namespace quill
