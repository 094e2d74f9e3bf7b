/*
 * Runs the quillpack command line. RunQuillpack prepares the file layer, runs RunCommand inside a
 * catch for allocation and other exceptions, and turns a Failure into a message on err and its
 * exit code. RunCommand answers help and version itself, finds the command's row in the table from
 * Commands, parses options against that row with ParseArgs, and hands off to init, build, list,
 * info, verify or extract. The same table supplies the help text, so an option appears in parser
 * and help together. RunBuild gathers keys, iterations, SOURCE_DATE_EPOCH, project, codec,
 * dictionary and stub, then builds and reports whether the package is protected.
 */
#include "builder/cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "builder/fileio.h"
#include "builder/init.h"
#include "builder/readback.h"
#include "builder/outcome.h"
#include "builder/packwriter.h"
#include "builder/password.h"
#include "builder/project.h"
#include "builder/stubfiles.h"
#include "services/binaryfile.h"

namespace quill::pack {
namespace fs = std::filesystem;

namespace {

// One option of a command: the parser takes it and the help describes it
// from this one entry.
struct OptionRow {
    const char* name;     // "--output"
    const char* alias;    // "-o", or nullptr
    const char* value;    // "OUT.exe", or nullptr for a flag
    const char* meaning;  // one line
};

struct CommandRow {
    const char* name;
    const char* usage;  // what follows "quillpack NAME"
    const char* what;   // one line
    // Only options in this list parse for the command; each is stored under its long name without
    // the leading dashes.
    std::vector<OptionRow> options;
    const char* notes;  // more lines for the command's help, or nullptr
};

// Listed in every command, so --help parses for each one.
constexpr OptionRow kHelpOption{"--help", "-h", nullptr, "this command's options"};
// Shared by verify and extract; build lists its own --context entry with a different meaning.
constexpr OptionRow kContextOption{"--context", nullptr, "KEY.bin",
                                    "the 4168-byte cipher context of a package enciphered with one"};

// Built once on the first call and kept for the rest of the process. Help lists the commands in
// this order, and lookup takes the row whose name matches.
const std::vector<CommandRow>& Commands() {
    static const std::vector<CommandRow> commands = {
        {"init", "FOLDER [-o PROJECT.qsp] [--main FILE] [--name TEXT]",
         "writes a commented project file that packs FOLDER",
         {{"--output", "-o", "PROJECT.qsp", "the project file to write (default: FOLDER.qsp beside FOLDER)"},
          {"--main", nullptr, "FILE", "the main program inside FOLDER (default: its single .exe)"},
          {"--name", nullptr, "TEXT", "the program's display name (default: the main program's name)"},
          kHelpOption},
         "  A licence (LICENSE, LICENCE, COPYING, .txt or .md) and a readme (README, .txt or .md)\n"
         "  found in FOLDER go into the project as the licence page and a Start menu shortcut.\n"},
        {"build", "PROJECT.qsp -o OUT.exe [options]",
         "packs the files a project file names behind an installer stub",
         {{"--output", "-o", "OUT.exe", "the installer to write; replaced only when the build succeeds"},
          {"--stub", nullptr, "STUB.exe", "the installer stub (default: the one beside quillpack, see below)"},
          {"--x64", nullptr, nullptr, "take the x86_64 stub beside quillpack instead of the 32-bit one"},
          {"--codec", nullptr, "lz|lzma", "lz: each block on its own (default); lzma: one stream, much smaller"},
          {"--dict", nullptr, "SIZE", "lzma dictionary, 4K to 64M (default 64M, or the input's size when smaller); extraction holds SIZE + 0.2 MiB"},
          {"--store", nullptr, nullptr, "no compression: files are stored as they are"},
          {"--fast", nullptr, nullptr, "quicker, weaker compression (lz only)"},
          {"--password-file", nullptr, "FILE", "protect the package with the password on FILE's first line"},
          {"--password-env", nullptr, "NAME", "protect it with the password in environment variable NAME"},
          {"--iterations", nullptr, "N", "PBKDF2 iterations for the password, at least 100000 (default 600000)"},
          {"--context", nullptr, "KEY.bin", "encipher every block with this 4168-byte cipher context instead"},
          kHelpOption},
         "  The stubs beside quillpack: quillstub.exe (default), quillstub-lzma.exe (--codec lzma),\n"
         "  quillstub-user.exe and quillstub-user-lzma.exe (scope = user), and with --x64\n"
         "  quillstub-x64.exe and quillstub-user-x64.exe. --codec and --dict win over the project's\n"
         "  codec and dict. No environment variable protects a package unless --password-env names it.\n"
         "\n"
         "environment:\n"
         "  SOURCE_DATE_EPOCH         seconds since 1970 that replace every file's modification time,\n"
         "                            for the same bytes from any checkout\n"},
        {"list", "PACKAGE", "one line per packed file: attributes, unpacked and packed bytes, blocks, offset, name",
         {kHelpOption},
         "  A '!' behind the number of blocks marks a damaged chain.\n"},
        {"info", "PACKAGE", "the configuration, the archive header and every packed file", {kHelpOption}, nullptr},
        {"verify", "PACKAGE [options]", "decodes every file as the installer would and checks sizes",
         {{"--password-file", nullptr, "FILE", "the password of a protected package, on FILE's first line"},
          {"--password-env", nullptr, "NAME", "the password of a protected package, in environment variable NAME"},
          kContextOption,
          kHelpOption},
         nullptr},
        {"extract", "PACKAGE [-d FOLDER] [options]",
         "writes every packed file below FOLDER, as the installer does",
         {{"--dir", "-d", "FOLDER",
           "where to write; without it, into the complete folder stored with each file"},
          {"--password-file", nullptr, "FILE", "the password of a protected package, on FILE's first line"},
          {"--password-env", nullptr, "NAME", "the password of a protected package, in environment variable NAME"},
          kContextOption,
          kHelpOption},
         nullptr},
    };
    return commands;
}

// Printed after the overall help and after each single command's help.
constexpr const char* kExitCodes = R"(exit codes:
  0  ok
  1  usage error
  2  project or input error (syntax, missing source file, not a Quillset stub, text too long, ...)
  3  I/O error reading an input or writing the output
  4  not a package
  5  damaged package structure
  6  damaged file data
  7  enciphered package: its password (or --context) needed
  8  the password is incorrect
)";

// Lays out one command's help: usage, the one-line description, then one line per option, and the
// notes if any. Each option's left column is padded to 28 characters, or followed by two spaces
// when it is longer. '  -o, --output OUT.exe' is 22 characters and gets six spaces of padding.
std::string CommandHelp(const CommandRow& c) {
    std::string text = "usage: quillpack " + std::string(c.name) + " " + c.usage + "\n  " + c.what + "\n\noptions:\n";
    for (const OptionRow& o : c.options) {
        std::string left = "  ";
        if (o.alias) left += std::string(o.alias) + ", ";
        left += o.name;
        if (o.value) left += std::string(" ") + o.value;
        if (left.size() < 28) left.resize(28, ' ');
        else left += "  ";
        text += left + o.meaning + "\n";
    }
    if (c.notes) text += std::string("\n") + c.notes;
    return text;
}

std::string OverallHelp() {
    std::string text =
        "quillpack - builds and checks Quillset installer packages\n\n"
        "usage: quillpack COMMAND ...   (quillpack COMMAND --help: that command alone)\n\ncommands:\n";
    for (const CommandRow& c : Commands()) {
        std::string name = std::string("  ") + c.name;
        // Command names fill a 12-character column: '  verify' is 8 characters and gets four
        // spaces.
        name.resize(12, ' ');
        text += name + c.what + "\n";
    }
    text += "  --version   the version\n";
    for (const CommandRow& c : Commands()) text += "\n" + CommandHelp(c);
    return text + "\n" + kExitCodes;
}

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // by long name without "--"
    std::map<std::string, bool> flags;          // likewise
    // A key counts as given when it appears either as a value or as a flag.
    bool Has(const char* key) const { return values.count(key) || flags.count(key); }
};

// argv[1] is the command, so options start at argv[2]. An argument shorter than two characters or
// not starting with '-' is positional, so a lone '-' is a positional. Only long options take an
// inline '=value': '--output=a.exe' gives key output and value a.exe, while '-o=a.exe' is looked
// up whole and is unknown.
bool ParseArgs(int argc, char** argv, const CommandRow& entry, Args& args, Failure& failure) {
    const std::string seeHelp = std::string(" (see quillpack ") + entry.name + " --help)";
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() < 2 || a[0] != '-') {
            args.positional.push_back(a);
            continue;
        }
        std::string value;
        bool inlineValue = false;
        const size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inlineValue = true;
        }
        const OptionRow* option = nullptr;
        for (const OptionRow& o : entry.options)
            if (a == o.name || (o.alias && a == o.alias)) option = &o;
        if (!option) return failure.Set(kExitUsage, "unknown option '" + a + "'" + seeHelp);
        // The key is the long name with its two dashes dropped, so -o and --output fill the same
        // entry.
        const std::string key = option->name + 2;
        if (!option->value) {
            if (inlineValue) return failure.Set(kExitUsage, "option " + a + " takes no value");
            // A flag given twice is simply set again. A value given twice is an error below, even
            // when given once as -o and once as --output.
            args.flags[key] = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) return failure.Set(kExitUsage, "option " + a + " needs a value");
            value = argv[++i];
        }
        if (args.values.count(key)) return failure.Set(kExitUsage, "option " + a + " is given twice");
        args.values[key] = value;
    }
    return true;
}

// The key options of build, verify and extract: --context or a password.
struct KeyOptions {
    std::optional<CipherContext> context;
    std::unique_ptr<Password> password;
    KeySource Source() const { return KeySource{context ? &*context : nullptr, password.get()}; }
};

// At most one key option may be given. --context loads the cipher context from its file. Otherwise
// the password options present fill a PasswordSource for LoadPassword, which sets keys.password.
bool LoadKeys(const Args& args, KeyOptions& keys, Failure& failure) {
    const int given = static_cast<int>(args.values.count("context") + args.values.count("password-file") +
                                       args.values.count("password-env"));
    if (given > 1) return failure.Set(kExitUsage, "give one of --password-file, --password-env and --context");
    if (auto it = args.values.find("context"); it != args.values.end()) {
        keys.context.emplace();
        return LoadCipherContext(fs::path(it->second), *keys.context, failure);
    }
    PasswordSource source;
    if (auto it = args.values.find("password-file"); it != args.values.end()) source.file = fs::path(it->second);
    if (auto it = args.values.find("password-env"); it != args.values.end()) source.variable = it->second;
    return LoadPassword(source, keys.password, failure);
}

// The value must be all digits, at most ten of them, so the uint64_t sum cannot overflow before
// the range check. '600000' passes; '1e6', '+5' and an 11-digit number fail. Without the option
// the default stays.
bool ParseIterations(const Args& args, uint32_t& iterations, Failure& failure) {
    iterations = kDefaultKeyIterations;
    auto it = args.values.find("iterations");
    if (it == args.values.end()) return true;
    const std::string& text = it->second;
    uint64_t value = 0;
    bool digits = !text.empty() && text.size() <= 10;
    for (char c : text) {
        if (c < '0' || c > '9') digits = false;
        else value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!digits || value < kMinBuildIterations || value > kMaxKeyIterations)
        return failure.Set(kExitUsage, "--iterations takes a whole number from " + std::to_string(kMinBuildIterations) +
                                           " to " + std::to_string(kMaxKeyIterations));
    iterations = static_cast<uint32_t>(value);
    return true;
}

// Unset or empty leaves file times alone. The whole text must be a number: '12x' leaves end on the
// 'x' and fails. A value strtoll cannot hold sets errno and fails, and so does a negative count.
// strtoll accepts leading whitespace.
bool ParseSourceDate(BuildOptions& options, Failure& failure) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch) return true;
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || errno != 0 || seconds < 0 || seconds > 253402300799LL)
        return failure.Set(kExitInput, std::string("SOURCE_DATE_EPOCH='") + epoch +
                                           "' is not a whole number of seconds since 1970");
    options.sourceDate = static_cast<int64_t>(seconds);
    return true;
}

// The stub given with --stub, or the shipped one beside quillpack for the
// project's scope and codec (and --x64).
bool ChooseStub(const Args& args, const Project& project, PackCodec codec, const char* argv0, fs::path& stub,
                Failure& failure) {
    if (auto it = args.values.find("stub"); it != args.values.end()) {
        if (args.Has("x64")) return failure.Set(kExitUsage, "give either --stub or --x64, not both");
        stub = fs::path(it->second);
        return true;
    }
    const char* name =
        ShippedStubName(project.scope, codec, args.Has("x64") ? StubMachine::X86_64 : StubMachine::I686);
    const fs::path own = OwnFolder(argv0);
    if (own.empty()) return failure.Set(kExitInput, std::string("cannot find ") + name + "; give --stub STUB.exe");
    stub = own / name;
    std::error_code ec;
    if (!fs::exists(stub, ec))
        return failure.Set(kExitInput, std::string("no ") + name + " beside quillpack in '" + ShowPath(own) +
                                           "'; give --stub STUB.exe (a build tree has the stubs in "
                                           "build/win32/setup and build/win64/setup)");
    return true;
}

// Order matters here. Keys come first, since --iterations needs a password. The password becomes
// keyRecord and a cipher context and is then dropped. The project's codec and dictionary are read
// before the command line overrides them, and the codec is settled before the stub, whose name
// depends on it. The stub is checked before BuildPackage runs.
bool RunBuild(const char* argv0, const Args& args, std::ostream& out, Failure& failure) {
    if (args.positional.size() != 1)
        return failure.Set(kExitUsage, "build takes one project file (see quillpack build --help)");
    if (!args.values.count("output")) return failure.Set(kExitUsage, "build needs -o OUT.exe");
    if (args.values.at("output").empty()) return failure.Set(kExitUsage, "-o needs a file name");
    KeyOptions keys;
    if (!LoadKeys(args, keys, failure)) return false;
    uint32_t iterations = 0;
    if (!ParseIterations(args, iterations, failure)) return false;
    if (args.values.count("iterations") && !keys.password)
        return failure.Set(kExitUsage, "--iterations needs a password (--password-file or --password-env)");
    std::optional<CipherContext>& cipher = keys.context;
    KeyRecord keyRecord;
    if (keys.password) {
        cipher.emplace();
        if (!MakeBuildKey(*keys.password, iterations, keyRecord, *cipher, failure)) return false;
        keys.password.reset();  // not needed any longer
    }
    BuildOptions options;
    options.output = fs::path(args.values.at("output"));
    options.store = args.Has("store");
    options.fast = args.Has("fast");
    options.cipher = cipher ? &*cipher : nullptr;
    // keyRecord goes into the package only when a password made the cipher; a --context package
    // gets none.
    options.keyRecord = options.cipher && args.values.count("context") == 0 ? &keyRecord : nullptr;
    options.progress = StderrIsTerminal();
    if (!ParseSourceDate(options, failure)) return false;
    Project project;
    if (!LoadProject(fs::path(args.positional[0]), project, failure)) return false;
    // The command line's codec and dictionary win over the project's.
    options.codec = project.codec;
    options.dictionary = project.dictionary;
    std::string problem;
    if (args.values.count("codec") && !ParseCodecName(args.values.at("codec"), options.codec, problem))
        return failure.Set(kExitUsage, "--codec: " + problem);
    if (args.values.count("dict")) {
        if (!ParseDictionarySize(args.values.at("dict"), options.dictionary, problem))
            return failure.Set(kExitUsage, "--dict: " + problem);
        if (options.codec != PackCodec::Lzma)
            return failure.Set(kExitUsage, "--dict needs --codec lzma (the LZ codec's window is fixed)");
    }
    // Any codec but LZMA stores dictionary 0, whatever the project gave.
    if (options.codec != PackCodec::Lzma) options.dictionary = 0;
    if (!ChooseStub(args, project, options.codec, argv0, options.stub, failure)) return false;
    if (!CheckQuillsetStub(options.stub, failure)) return false;
    BuildSummary summary;
    if (!BuildPackage(project, options, summary, failure)) return false;

    // Whether the package is protected is said every time: a password that
    // came from a forgotten setting would otherwise go unnoticed.
    const std::string shown = "'" + ShowPath(options.output) + "'";
    if (options.keyRecord) {
        // Names the option the password came from: password-file when it was given, password-env
        // otherwise.
        const std::string from = args.values.count("password-file")
                                     ? "--password-file " + args.values.at("password-file")
                                     : "--password-env " + args.values.at("password-env");
        out << "protected: " << shown << " asks for its password before it installs (the password from " << from
            << ", " << iterations << " iterations)\n";
    } else if (options.cipher) {
        out << "enciphered: " << shown << " is enciphered with the cipher context from --context "
            << args.values.at("context") << "\n";
    } else if (const char* env = std::getenv(kPasswordVariable); env && *env) {
        out << "note: " << kPasswordVariable << " is set but not used, so " << shown
            << " is not protected; --password-env " << kPasswordVariable << " protects it with that password\n";
    }
    return true;
}

// '-h', '--help' and 'help' print the overall help. 'help NAME' prints one command's help, and an
// unknown NAME is a usage error. --help after a command is honoured only once ParseArgs succeeds,
// so 'build --bogus --help' fails on --bogus.
bool RunCommand(int argc, char** argv, std::ostream& out, Failure& failure) {
    if (argc < 2) return failure.Set(kExitUsage, "no command given (see quillpack --help)");
    std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        if (command == "help" && argc > 2) {
            for (const CommandRow& c : Commands())
                if (argv[2] == std::string(c.name)) {
                    out << CommandHelp(c) << "\n" << kExitCodes;
                    return true;
                }
            return failure.Set(kExitUsage, std::string("unknown command '") + argv[2] + "' (see quillpack --help)");
        }
        out << OverallHelp();
        return true;
    }
    if (command == "--version") {
        out << "quillpack 0.1\n";
        return true;
    }
    const CommandRow* entry = nullptr;
    for (const CommandRow& c : Commands())
        if (command == c.name) entry = &c;
    if (!entry) return failure.Set(kExitUsage, "unknown command '" + command + "' (see quillpack --help)");
    Args args;
    if (!ParseArgs(argc, argv, *entry, args, failure)) return false;
    if (args.Has("help")) {
        out << CommandHelp(*entry) << "\n" << kExitCodes;
        return true;
    }
    if (command == "init") {
        if (args.positional.size() != 1)
            return failure.Set(kExitUsage, "init takes one folder (see quillpack init --help)");
        InitOptions options;
        options.folder = fs::path(args.positional[0]);
        if (args.values.count("output")) options.project = fs::path(args.values.at("output"));
        if (args.values.count("main")) options.main = args.values.at("main");
        if (args.values.count("name")) options.name = args.values.at("name");
        return InitProject(options, out, failure);
    }
    if (command == "build") return RunBuild(argv[0], args, out, failure);
    // list, info, verify and extract each take exactly one package path.
    if (args.positional.size() != 1)
        return failure.Set(kExitUsage, command + " takes one package (see quillpack " + command + " --help)");
    const std::string& package = args.positional[0];
    if (command == "list") return ListPackage(package, out, failure);
    if (command == "info") return InfoPackage(package, out, failure);
    KeyOptions keys;
    if (command == "verify") {
        if (!LoadKeys(args, keys, failure)) return false;
        return VerifyPackage(package, keys.Source(), out, failure);
    }
    std::optional<fs::path> dir;
    // An empty -d is rejected; without -d, dir stays empty for ExtractPackage.
    if (args.values.count("dir")) {
        if (args.values.at("dir").empty()) return failure.Set(kExitUsage, "extract: -d needs a folder");
        dir = fs::path(args.values.at("dir"));
    }
    if (!LoadKeys(args, keys, failure)) return false;
    return ExtractPackage(package, dir, keys.Source(), out, failure);
}

}  // namespace

// Exceptions from any command become a Failure with kExitIo. out is flushed before err is written,
// so normal output comes first. A false result whose Failure kept kExitOk is turned into kExitIo,
// so a failed command never exits with kExitOk.
int RunQuillpack(int argc, char** argv, std::ostream& out, std::ostream& err) {
    StartFileLayer();
    Failure failure;
    bool ok = false;
    try {
        ok = RunCommand(argc, argv, out, failure);
    } catch (const std::bad_alloc&) {
        failure.Set(kExitIo, "out of memory");
    } catch (const std::exception& e) {
        failure.Set(kExitIo, std::string("unexpected failure: ") + e.what());
    }
    out.flush();
    if (ok) return kExitOk;
    if (failure.code == kExitOk) failure.code = kExitIo;
    err << "quillpack: " << failure.message << std::endl;
    return failure.code;
}

}  // namespace quill::pack
