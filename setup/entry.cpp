// The stub's process entry, in place of the C runtime's start-up code (which
// brings TLS callbacks, pseudo-relocation and floating-point set-up, console
// handling and its own unwind tables: about 9 KB the stub needs none of).
// It does what of that start-up the stub relies on: runs the constructors of
// the global objects, calls WinMain and ends through exit(), which runs what
// was registered with atexit. The stub reads its command line whole
// (GetCommandLineA), so nothing splits it into __argc and __argv.
//
// The stub is linked with -nostartfiles and this function as the entry. Its
// link must need none of the start-up's relocation fix-ups (data imported
// from a DLL without its import declaration): tests/win/check-stub.sh reads
// the link map and fails otherwise.
#include <windows.h>

#include <cstdlib>

namespace {

using GlobalInit = void (*)();

}  // namespace

extern "C" {

// Made by the linker: -1, the .ctors entries, 0.
extern GlobalInit __CTOR_LIST__[];

_onexit_t __cdecl _onexit(_onexit_t function);

// Registered exit functions (global objects' destructors) go to the system
// C library's table, which exit() runs.
int __cdecl atexit(void (*function)()) {
    return _onexit(reinterpret_cast<_onexit_t>(function)) != nullptr ? 0 : -1;
}

// The entry may be reached with the stack aligned to 4 bytes only.
__attribute__((force_align_arg_pointer, used)) void __stdcall QuillEntry() {
    // Constructors run from the last entry to the first, as the start-up
    // code runs them.
    size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    for (size_t i = count; i > 0; --i) __CTOR_LIST__[i]();

    // WinMain reads neither its command line nor the show state: the stub
    // reads its command line whole (GetCommandLineA), and the wizard decides
    // how its windows show. Neither is worked out here.
    exit(WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWDEFAULT));
}

}  // extern "C"
