/*
 * Names the installer stubs that ship beside the packer and checks whether a given stub file is
 * one of them. CheckQuillsetStub returns true for any file it cannot read, cannot parse as a PE
 * image, or finds not to be a GUI executable. It sets a failure only for a GUI Windows program
 * whose image lacks the stub marker.
 */
#include "builder/stubfiles.h"

#include "builder/fileio.h"
#include "builder/packwriter.h"
#include "package/peimage.h"
#include "package/stubmarker.h"
#include "services/binaryfile.h"

namespace quill::pack {
namespace fs = std::filesystem;

// The x86-64 machine has no LZMA variant, so for it the codec is ignored and the scope alone picks
// the name.
const char* ShippedStubName(InstallScope scope, PackCodec codec, StubMachine machine) {
    const bool user = scope == InstallScope::User;
    if (machine == StubMachine::X86_64) return user ? "quillstub-user-x64.exe" : "quillstub-x64.exe";
    if (codec == PackCodec::Lzma) return user ? "quillstub-user-lzma.exe" : "quillstub-lzma.exe";
    return user ? "quillstub-user.exe" : "quillstub.exe";
}

std::string ShippedStubList() {
    std::string list;
    for (StubMachine machine : {StubMachine::I686, StubMachine::X86_64})
        for (InstallScope scope : {InstallScope::Machine, InstallScope::User})
            for (PackCodec codec : {PackCodec::Lz, PackCodec::Lzma}) {
                // ShippedStubName has no distinct name for this pair, so the list holds six names:
                // four for I686 and two for X86_64.
                if (machine == StubMachine::X86_64 && codec == PackCodec::Lzma) continue;
                if (!list.empty()) list += ", ";
                list += ShippedStubName(scope, codec, machine);
            }
    return list;
}

// The view takes one byte past kStubMarker.size(), so the marker's storage must end in a zero
// byte.
bool HasStubMarker(std::string_view image) {
    // The marker with its terminating zero, so that a longer word does not count.
    const std::string_view marker(kStubMarker.data(), kStubMarker.size() + 1);
    return image.find(marker) != std::string_view::npos;
}

bool CheckQuillsetStub(const fs::path& stub, Failure& failure) {
    std::string data, problem;
    int code = kExitOk;
    // A read failure passes the check, and `code` and `problem` are dropped unread.
    if (!ReadWholeFile(stub, data, static_cast<uint64_t>(kMaxPackageBody), code, problem)) return true;
    BinaryFile file;
    PeImage pe;
    if (!OpenForRead(file, stub.string()) || !ReadPeImage(file, static_cast<int64_t>(data.size()), pe) ||
        !pe.IsGuiExecutable())
        return true;
    // Only the program's own image counts, not bytes appended behind it.
    const size_t imageEnd = pe.imageEnd < static_cast<int64_t>(data.size()) ? static_cast<size_t>(pe.imageEnd)
                                                                            : data.size();
    // imageEnd is clamped to the bytes read, so a header claiming a larger image searches the
    // whole file.
    if (HasStubMarker(std::string_view(data).substr(0, imageEnd))) return true;
    // The message lists every shipped stub name so the user can pick a replacement.
    return failure.Set(kExitInput, "stub '" + ShowPath(stub) +
                                       "' is a Windows program but not a Quillset installer stub; give one of "
                                       "the stubs that ship beside quillpack: " +
                                       ShippedStubList());
}

}  // namespace quill::pack
