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
#include "builder/readback.h"
#include "builder/outcome.h"
#include "builder/packwriter.h"
#include "builder/password.h"
#include "builder/project.h"
#include "services/binaryfile.h"

namespace quill::pack {
namespace fs = std::filesystem;

namespace {

constexpr const char* kHelp = R"(quillpack - builds and checks Quillset installer packages

usage:
  quillpack build PROJECT.qsp -o OUT.exe [--stub STUB.exe] [--codec lz|lzma] [--dict SIZE]
                  [--store] [--fast] [--password-file FILE [--iterations N] | --context KEY.bin]
  quillpack list PACKAGE
  quillpack info PACKAGE
  quillpack verify PACKAGE [--password-file FILE | --context KEY.bin]
  quillpack extract PACKAGE [-d FOLDER] [--password-file FILE | --context KEY.bin]

commands:
  build    packs the files a project file names behind the installer stub
  list     one line per packed file: attributes, unpacked and packed bytes,
           blocks ('!' marks a damaged chain), data offset, name
  info     the configuration, the archive header and every packed file
  verify   decodes every file as the installer would and checks sizes
  extract  writes every packed file below FOLDER, as the installer does; without
           -d, into the complete folder stored with each file

options:
  -o, --output OUT      the package to write (replaced only when the build succeeds)
  --stub STUB.exe       the installer program, a Windows GUI executable (default:
                        quillstub.exe beside quillpack; quillstub-lzma.exe for
                        --codec lzma; quillstub-user.exe (quillstub-user-lzma.exe)
                        for a project with 'scope = user'; a stub built for the
                        other scope is refused; quillstub-x64.exe is the 64-bit one)
  --codec lz|lzma       lz (default): the format's own LZ, each block on its own;
                        lzma: LZMA over the whole archive as one stream, with an
                        x86 filter for programs; much smaller, and the stub must
                        carry the decoder (overrides the project's `codec =`)
  --dict SIZE           lzma dictionary, 4K to 64M (default 64M, or the input's
                        size when smaller); extraction holds SIZE + 0.2 MiB
  --store               no compression: files are stored as they are
  --fast                quicker, weaker compression (lz only)
  --context KEY.bin     4168-byte cipher context (S0..S3 then P0..P17, little-endian);
                        build enciphers every block with it, verify/extract decipher
  -d, --dir FOLDER      where extract writes
  -h, --help            this text

environment:
  SOURCE_DATE_EPOCH     build: seconds since 1970 that replace every file's
                        modification time, for the same bytes from any checkout
  --version             the version

exit codes:
  0  ok
  1  usage error
  2  project or input error (syntax, missing source file, text too long, ...)
  3  I/O error reading an input or writing the output
  4  not a package
  5  damaged package structure
  6  damaged file data
  7  enciphered package: its password (or --context) needed
  8  the password is incorrect
)";

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
};

bool ParseArgs(int argc, char** argv, int first, const std::map<std::string, std::string>& valueOptions,
               const std::vector<std::string>& flagOptions, Args& args, Failure& failure) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-') {
            std::string value;
            bool inlineValue = false;
            const size_t eq = a.find('=');
            if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                inlineValue = true;
            }
            auto v = valueOptions.find(a);
            if (v != valueOptions.end()) {
                if (!inlineValue) {
                    if (i + 1 >= argc) return failure.Set(kExitUsage, "option " + a + " needs a value");
                    value = argv[++i];
                }
                if (args.values.count(v->second)) return failure.Set(kExitUsage, "option " + a + " is given twice");
                args.values[v->second] = value;
                continue;
            }
            for (const std::string& f : flagOptions)
                if (f == a && !inlineValue) {
                    args.flags[f] = true;
                    goto next;
                }
            return failure.Set(kExitUsage, "unknown option '" + a + "' (see quillpack --help)");
        }
        args.positional.push_back(a);
    next:;
    }
    return true;
}

bool LoadContext(const Args& args, std::optional<CipherContext>& cipher, Failure& failure) {
    auto it = args.values.find("context");
    if (it == args.values.end()) return true;
    cipher.emplace();
    return LoadCipherContext(fs::path(it->second), *cipher, failure);
}

// The key options of verify and extract: --context and the password.
struct KeyOptions {
    std::optional<CipherContext> context;
    std::unique_ptr<Password> password;
    KeySource Source() const { return KeySource{context ? &*context : nullptr, password.get()}; }
};

bool LoadKeys(const Args& args, KeyOptions& keys, Failure& failure) {
    if (!LoadContext(args, keys.context, failure)) return false;
    std::optional<fs::path> file;
    auto it = args.values.find("password-file");
    if (it != args.values.end()) file = fs::path(it->second);
    if (file && keys.context)
        return failure.Set(kExitUsage, "give either --password-file or --context, not both");
    // With a context the environment's password is not wanted.
    if (!file && keys.context) return true;
    return LoadPassword(file, keys.password, failure);
}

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

bool RunCommand(int argc, char** argv, std::ostream& out, Failure& failure) {
    if (argc < 2) return failure.Set(kExitUsage, "no command given (see quillpack --help)");
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        out << kHelp;
        return true;
    }
    if (command == "--version") {
        out << "quillpack 0.1\n";
        return true;
    }
    Args args;
    if (command == "build") {
        if (!ParseArgs(argc, argv, 2,
                       {{"-o", "output"}, {"--output", "output"}, {"--stub", "stub"}, {"--context", "context"},
                        {"--password-file", "password-file"}, {"--iterations", "iterations"},
                        {"--codec", "codec"}, {"--dict", "dict"}},
                       {"--store", "--fast"}, args, failure))
            return false;
        if (args.positional.size() != 1)
            return failure.Set(kExitUsage, "build takes one project file (see quillpack --help)");
        if (!args.values.count("output")) return failure.Set(kExitUsage, "build needs -o OUT.exe");
        if (args.values["output"].empty()) return failure.Set(kExitUsage, "-o needs a file name");
        KeyOptions keys;
        if (!LoadKeys(args, keys, failure)) return false;
        uint32_t iterations = 0;
        if (!ParseIterations(args, iterations, failure)) return false;
        if (args.values.count("iterations") && !keys.password)
            return failure.Set(kExitUsage, "--iterations needs a password (--password-file or QUILLPACK_PASSWORD)");
        std::optional<CipherContext>& cipher = keys.context;
        KeyRecord keyRecord;
        if (keys.password) {
            cipher.emplace();
            if (!MakeBuildKey(*keys.password, iterations, keyRecord, *cipher, failure)) return false;
            keys.password.reset();  // not needed any longer
        }
        BuildOptions options;
        options.output = fs::path(args.values["output"]);
        options.store = args.flags.count("--store") > 0;
        options.fast = args.flags.count("--fast") > 0;
        options.cipher = cipher ? &*cipher : nullptr;
        options.keyRecord = options.cipher && args.values.count("context") == 0 ? &keyRecord : nullptr;
        options.progress = StderrIsTerminal();
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
            char* end = nullptr;
            errno = 0;
            const long long seconds = std::strtoll(epoch, &end, 10);
            if (*end != '\0' || errno != 0 || seconds < 0 || seconds > 253402300799LL)
                return failure.Set(kExitInput, std::string("SOURCE_DATE_EPOCH='") + epoch +
                                                   "' is not a whole number of seconds since 1970");
            options.sourceDate = static_cast<int64_t>(seconds);
        }
        Project project;
        if (!LoadProject(fs::path(args.positional[0]), project, failure)) return false;
        // The command line's codec and dictionary win over the project's.
        options.codec = project.codec;
        options.dictionary = project.dictionary;
        std::string problem;
        if (args.values.count("codec") && !ParseCodecName(args.values["codec"], options.codec, problem))
            return failure.Set(kExitUsage, "--codec: " + problem);
        if (args.values.count("dict")) {
            if (!ParseDictionarySize(args.values["dict"], options.dictionary, problem))
                return failure.Set(kExitUsage, "--dict: " + problem);
            if (options.codec != PackCodec::Lzma)
                return failure.Set(kExitUsage, "--dict needs --codec lzma (the LZ codec's window is fixed)");
        }
        if (options.codec != PackCodec::Lzma) options.dictionary = 0;
        if (args.values.count("stub")) {
            options.stub = fs::path(args.values["stub"]);
        } else {
            // The stub for the project's scope, beside quillpack. The default
            // 32-bit stubs leave the LZMA decoder out to stay small; their
            // twins quillstub-lzma.exe and quillstub-user-lzma.exe carry it.
            const bool user = project.scope == InstallScope::User;
            const char* stubName = options.codec == PackCodec::Lzma
                                       ? (user ? "quillstub-user-lzma.exe" : "quillstub-lzma.exe")
                                       : (user ? "quillstub-user.exe" : "quillstub.exe");
            const fs::path own = OwnFolder(argv[0]);
            if (own.empty()) return failure.Set(kExitInput, std::string("cannot find ") + stubName + "; give --stub STUB.exe");
            options.stub = own / stubName;
            std::error_code ec;
            if (!fs::exists(options.stub, ec))
                return failure.Set(kExitInput, std::string("no ") + stubName + " beside quillpack; give --stub STUB.exe");
        }
        BuildSummary summary;
        if (!BuildPackage(project, options, summary, failure)) return false;
        return true;
    }
    if (command == "list" || command == "info") {
        if (!ParseArgs(argc, argv, 2, {}, {}, args, failure)) return false;
        if (args.positional.size() != 1)
            return failure.Set(kExitUsage, command + " takes one package (see quillpack --help)");
        return command == "list" ? ListPackage(args.positional[0], out, failure)
                                 : InfoPackage(args.positional[0], out, failure);
    }
    if (command == "verify") {
        if (!ParseArgs(argc, argv, 2, {{"--context", "context"}, {"--password-file", "password-file"}}, {}, args,
                       failure))
            return false;
        if (args.positional.size() != 1)
            return failure.Set(kExitUsage, "verify takes one package (see quillpack --help)");
        KeyOptions keys;
        if (!LoadKeys(args, keys, failure)) return false;
        return VerifyPackage(args.positional[0], keys.Source(), out, failure);
    }
    if (command == "extract") {
        if (!ParseArgs(argc, argv, 2,
                       {{"-d", "dir"}, {"--dir", "dir"}, {"--context", "context"}, {"--password-file", "password-file"}},
                       {}, args, failure))
            return false;
        if (args.positional.size() != 1)
            return failure.Set(kExitUsage, "extract takes one package (see quillpack --help)");
        std::optional<fs::path> dir;
        if (args.values.count("dir")) {
            if (args.values["dir"].empty()) return failure.Set(kExitUsage, "extract: -d needs a folder");
            dir = fs::path(args.values["dir"]);
        }
        KeyOptions keys;
        if (!LoadKeys(args, keys, failure)) return false;
        return ExtractPackage(args.positional[0], dir, keys.Source(), out, failure);
    }
    return failure.Set(kExitUsage, "unknown command '" + command + "' (see quillpack --help)");
}

}  // namespace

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
