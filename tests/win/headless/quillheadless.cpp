// quillheadless: drives the install engine without the wizard, for the
// end-to-end tests under Wine.
//
//   quillheadless PACKAGE.exe DESTINATION   install the package completely
//   quillheadless readlink FILE.lnk         print a shortcut's fields
//   quillheadless attrs FILE                print a file's attribute bits
//
// The install mode does what the wizard does on leaving its destination page:
// it reads the configuration block from the end of the package, creates the
// engine, gives it the archive position, loads the directory, sets the
// destination and resumes it; then it waits, serving the engine's calls onto
// this thread, and prints what the engine reported. Output lines are
// `key=value`, so a script can pick them apart with plain text tools.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/installengine.h"
#include "package/package.h"
#include "services/binaryfile.h"
#include "services/thread.h"
#include "services/win32util.h"

namespace {

using quill::ComRef;
using quill::Text;

// ------------------------------------------------------------------ install

class HeadlessOwner : public quill::EngineOwner {
public:
    HeadlessOwner(const quill::InstallerConfig& config, Text packagePath)
        : config_(config), packagePath_(std::move(packagePath)) {}

    const quill::InstallerConfig& Config() const override { return config_; }
    Text PackagePath() const override { return packagePath_; }

    void ShowProgress(int32_t progress) override {
        std::printf("progress=%ld\n", static_cast<long>(progress));
        std::fflush(stdout);
    }

    void InstallDone() override { ++doneCalls; }

    int doneCalls = 0;

private:
    const quill::InstallerConfig& config_;
    Text packagePath_;
};

int Install(const Text& package, const Text& destination) {
    quill::StartFileLayer();
    quill::WorkerThread::StartMainThreadCalls();

    quill::PackageInfo info;
    {
        quill::BinaryFile file;
        if (!quill::OpenForRead(file, package)) {
            std::printf("error=cannot open %s\n", package.c_str());
            return 2;
        }
        const quill::PackageStatus read = quill::ReadPackage(file, info);
        // Like the wizard, only a missing configuration block stops here; a
        // damaged archive is left for the engine to meet.
        if (read == quill::PackageStatus::NoConfig || read == quill::PackageStatus::NoMarker) {
            std::printf("error=%s\n", quill::PackageStatusText(read));
            return 2;
        }
    }

    HeadlessOwner owner(info.config, package);
    quill::tinstallengine engine(owner);
    quill::InstallRequest request;
    request.destination = destination;
    const bool loaded = engine.Open(request);
    std::printf("loaded=%d\n", loaded ? 1 : 0);
    if (!engine.Resume()) {
        std::printf("error=the engine thread did not start\n");
        return 2;
    }
    engine.WaitFor(INFINITE);

    std::printf("status=%s\n", engine.Status());
    std::printf("failed=%d\n", engine.Failed() ? 1 : 0);
    std::printf("done=%d\n", owner.doneCalls);
    std::printf("finished=%d\n", engine.Completed() ? 1 : 0);
    return (owner.doneCalls == 1 && !engine.Failed() && engine.Completed()) ? 0 : 1;
}

// ------------------------------------------------------------------ readlink

class ComScope {
public:
    ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComScope() {
        if (ok_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool ok_;
};

int ReadLink(const Text& linkFile) {
    ComScope com;
    ComRef<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(link.Out())))) {
        std::printf("error=no shell link object\n");
        return 2;
    }
    ComRef<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out())))) {
        std::printf("error=no IPersistFile\n");
        return 2;
    }
    if (FAILED(file->Load(quill::WideFromAnsi(linkFile).c_str(), STGM_READ))) {
        std::printf("error=cannot load %s\n", linkFile.c_str());
        return 1;
    }
    char text[INFOTIPSIZE + 1];
    auto print = [&](const char* key, HRESULT hr) {
        if (FAILED(hr)) text[0] = '\0';
        text[sizeof text - 1] = '\0';
        std::printf("%s=%s\n", key, text);
    };
    text[0] = '\0';
    print("target", link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH));
    text[0] = '\0';
    print("arguments", link->GetArguments(text, INFOTIPSIZE));
    text[0] = '\0';
    print("description", link->GetDescription(text, INFOTIPSIZE));
    text[0] = '\0';
    print("workdir", link->GetWorkingDirectory(text, MAX_PATH));
    return 0;
}

// ------------------------------------------------------------------ attrs

// Prints the attribute word in hex, then its four DOS bits as in
// `quillpack list`: R, H, S, A, or '-' for a bit that is clear.
int PrintAttributes(const Text& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        std::printf("error=no such file %s\n", path.c_str());
        return 1;
    }
    const char letters[5] = {
        (a & FILE_ATTRIBUTE_READONLY) ? 'R' : '-',
        (a & FILE_ATTRIBUTE_HIDDEN) ? 'H' : '-',
        (a & FILE_ATTRIBUTE_SYSTEM) ? 'S' : '-',
        (a & FILE_ATTRIBUTE_ARCHIVE) ? 'A' : '-',
        '\0',
    };
    std::printf("attributes=0x%08lX %s\n", static_cast<unsigned long>(a), letters);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: quillheadless PACKAGE.exe DESTINATION\n"
                 "       quillheadless readlink FILE.lnk\n"
                 "       quillheadless attrs FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    const Text first = argv[1];
    const Text second = argv[2];
    if (first == "readlink") return ReadLink(second);
    if (first == "attrs") return PrintAttributes(second);
    return Install(first, second);
}
