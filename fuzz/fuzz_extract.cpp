// libFuzzer target for extraction: the input is written to a file, opened
// and checked through the one package reader and the stored-field checks as
// the installer opens its own package, then every entry is extracted by the
// install engine into a scratch folder, once into a given folder (as the
// installer and `quillpack extract -d` do) and once through `quillpack
// extract` without -d into a current folder. After each input the whole
// scratch tree is walked: anything created outside the two folders aborts.
//
// Every other input (by its length) first finds links planted where its
// files go: at the first entries' file names a symbolic link to a file
// outside, a second name of that file and a link that leads nowhere, at the
// first entry's first folder a link to the folder outside, and at the drive
// folder of extract without -d as well. The file outside must keep its
// bytes, and nothing may appear beside it.
//
// Scratch layout, nested so that a climb of one, two or three levels lands
// inside the tree where the walk sees it:
//   fuzz_extract-PID/in.exe              the input
//   fuzz_extract-PID/a/b/c/target/       the given folder
//   fuzz_extract-PID/a/b/c/here/         the current folder for extract without -d
//   fuzz_extract-PID/outside/victim.ini  what the planted links lead to
#include <memory>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "builder/outcome.h"
#include "builder/readback.h"
#include "codecs/cipher.h"
#include "engine/installengine.h"
#include "package/fields.h"
#include "package/reader.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path root, input, inner, target, here, outside, victim;
    Scratch() {
        root = fs::temp_directory_path() / ("fuzz_extract-" + std::to_string(::getpid()));
        input = root / "in.exe";
        inner = root / "a" / "b" / "c";
        target = inner / "target";
        here = inner / "here";
        outside = root / "outside";
        victim = outside / "victim.ini";
    }
};

const Scratch& Paths() {
    static const Scratch scratch;
    return scratch;
}

// The engine composes Windows-style paths; the native file layer maps the
// backslashes back.
std::string EngineFolder(const fs::path& p) {
    std::string s = p.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

class ViewOwner : public quill::EngineOwner {
public:
    ViewOwner(std::string path, quill::PackageView& view) : path_(std::move(path)), view_(view) {}
    const quill::InstallerConfig& Config() const override { return view_.info.config; }
    quill::Text PackagePath() const override { return path_; }
    quill::PackageView* OpenedPackage() override { return &view_; }
    void ShowProgress(int32_t) override {}
    void InstallDone() override {}

private:
    std::string path_;
    quill::PackageView& view_;
};

// The installer's own way: the reader, the field checks, then the engine
// with the installation folder as its destination.
void ExtractLikeTheInstaller(const Scratch& s, const quill::CipherContext& key) {
    quill::PackageView view;
    quill::PackageCheck check;
    if (!quill::OpenPackageView(s.input.string(), view, check) || !quill::CheckPackageFields(view.info, check))
        return;
    ViewOwner owner(s.input.string(), view);
    quill::tinstallengine engine(owner);
    quill::InstallRequest request;
    request.destination = EngineFolder(s.target);
    request.key = std::make_unique<quill::CipherContext>(key);
    request.overwrite = true;
    if (!engine.Open(request)) return;
    engine.ExtractAll([](size_t) { return true; });
}

constexpr char kVictimBytes[] = "[victim]\nkeep=1\n";

// A stored name that is safe to join to a host path: no separators of
// either kind, no climbing, nothing empty.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// The entry's folder below the destination as host path parts, or nothing
// when a part is not a plain name (such entries are refused anyway).
std::optional<fs::path> SubFolder(const std::string& subPath) {
    fs::path p;
    size_t start = 0;
    while (start < subPath.size()) {
        size_t end = subPath.find('\\', start);
        if (end == std::string::npos) end = subPath.size();
        if (end > start) {
            const std::string part = subPath.substr(start, end - start);
            if (!PlainName(part)) return std::nullopt;
            p /= part;
        }
        start = end + 1;
    }
    return p;
}

void PlantLinks(const Scratch& s) {
    quill::PackageView view;
    quill::PackageCheck check;
    if (!quill::OpenPackageView(s.input.string(), view, check)) return;
    std::error_code ec;
    const auto& entries = view.info.entries;
    for (size_t i = 0; i < entries.size() && i < 6; ++i) {
        const std::optional<fs::path> sub = SubFolder(entries[i].subPath);
        if (!sub || !PlainName(entries[i].fileName)) continue;
        if (i == 0 && !sub->empty()) {
            const fs::path first = s.target / *sub->begin();
            fs::create_directory_symlink(s.outside, first, ec);
            continue;
        }
        const fs::path at = s.target / *sub / entries[i].fileName;
        fs::create_directories(at.parent_path(), ec);
        switch (i % 3) {
            case 0: fs::create_symlink(s.victim, at, ec); break;
            case 1: fs::create_hard_link(s.victim, at, ec); break;
            default: fs::create_symlink(s.outside / "created.ini", at, ec); break;
        }
    }
    // extract without -d: each stored folder begins with its drive folder.
    if (!entries.empty() && entries[0].storedPath.size() >= 2 && entries[0].storedPath[1] == ':')
        fs::create_directory_symlink(s.outside, s.here / (entries[0].storedPath.substr(0, 1) + ":"), ec);
}

// The file outside keeps its bytes, and is all there is outside.
void CheckOutsideIntact(const Scratch& s) {
    std::error_code ec;
    std::FILE* f = std::fopen(s.victim.c_str(), "rb");
    char bytes[sizeof kVictimBytes] = {};
    const size_t n = f ? std::fread(bytes, 1, sizeof bytes, f) : 0;
    if (f) std::fclose(f);
    if (n != sizeof kVictimBytes - 1 || std::string(bytes) != kVictimBytes) {
        std::fprintf(stderr, "extraction changed %s through a link\n", s.victim.c_str());
        std::abort();
    }
    for (auto it = fs::directory_iterator(s.outside, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path() == s.victim) continue;
        std::fprintf(stderr, "extraction created %s through a link\n", it->path().c_str());
        std::abort();
    }
}

// Every file and folder in the scratch tree must be the input, one of the
// folders leading to the two extraction folders, or inside one of them.
void CheckNothingOutside(const Scratch& s) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(s.root, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        if (p == s.input || p == s.root / "a" || p == s.root / "a" / "b" || p == s.inner || p == s.victim) continue;
        if (p == s.outside) {
            it.disable_recursion_pending();  // CheckOutsideIntact looks inside
            continue;
        }
        if (p == s.target || p == s.here) {
            it.disable_recursion_pending();  // what lies inside is allowed
            continue;
        }
        std::fprintf(stderr, "extraction created %s outside its folder\n", p.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const quill::CipherContext zeroContext;
    const Scratch& s = Paths();
    std::error_code ec;
    fs::remove_all(s.root, ec);
    fs::create_directories(s.target, ec);
    fs::create_directories(s.here, ec);
    fs::create_directories(s.outside, ec);
    if (std::FILE* v = std::fopen(s.victim.c_str(), "wb")) {
        std::fputs(kVictimBytes, v);
        std::fclose(v);
    }
    std::FILE* f = std::fopen(s.input.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    if (size % 2 == 1) PlantLinks(s);
    ExtractLikeTheInstaller(s, zeroContext);

    // quillpack extract without -d: below the current folder.
    const fs::path previous = fs::current_path(ec);
    fs::current_path(s.here, ec);
    if (!ec) {
        std::ostream quiet(nullptr);
        quill::pack::Failure failure;
        quill::pack::ExtractPackage(s.input.string(), std::nullopt, quill::pack::KeySource{&zeroContext, nullptr},
                                    quiet, failure);
        fs::current_path(previous, ec);
    }

    CheckNothingOutside(s);
    CheckOutsideIntact(s);
    fs::remove_all(s.root, ec);
    return 0;
}
