// The installer stubs that ship beside quillpack: their file names, the one
// `build` takes when no --stub is given, and the check that a stub given is
// one of them.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "builder/outcome.h"
#include "builder/project.h"
#include "package/installscope.h"

namespace quill::pack {

enum class StubMachine { I686, X86_64 };

// The shipped stub for a scope, codec and machine: quillstub.exe,
// quillstub-lzma.exe, quillstub-user.exe, quillstub-user-lzma.exe (i686;
// the default ones leave the LZMA decoder out to stay small), and
// quillstub-x64.exe, quillstub-user-x64.exe (x86_64, always with it).
const char* ShippedStubName(InstallScope scope, PackCodec codec, StubMachine machine);

// Every shipped stub's name, for messages.
std::string ShippedStubList();

// True when `image` holds the stub marker (package/stubmarker.h).
bool HasStubMarker(std::string_view image);

// Refuses a Windows GUI program that does not carry the stub marker. Anything
// else (a missing or unreadable file, a file that is not a GUI program) is
// left to the package writer's stub checks, which say what is wrong with it.
bool CheckQuillsetStub(const std::filesystem::path& stub, Failure& failure);

}  // namespace quill::pack
