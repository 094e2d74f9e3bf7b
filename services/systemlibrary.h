// DLLs that the stub loads while it runs rather than through its import
// table: only from the system folder, never from the folder the program was
// started from or the current one, where a planted copy could wait. The
// import table itself names only DLLs that Windows always takes from the
// system folder (the known DLLs; tests/win/check-stub.sh checks the list).
// Windows only.
#pragma once
#include <windows.h>

namespace quill {

inline constexpr char kKernel32Dll[] = "kernel32.dll";

// Loads `fileName` (such as "comctl32.dll", no folder) from the system
// folder; it stays loaded for the life of the process. Null when it cannot
// be loaded. The name, not the full path, is what is passed, with the search
// limited to the system folder: the manifest's side-by-side redirection
// (common controls 6) applies to names only. A system without that search
// limit gets the full path in the system folder instead.
// Visible outside the stub's optimised whole: its delay-load resolver, built
// apart from that, calls it.
__attribute__((externally_visible)) HMODULE LoadSystemLibrary(const char* fileName);

// A function of a loaded module by name, as the caller's pointer type; null
// when the module is null or lacks it.
template <class Fn>
Fn SystemFunction(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    // Through the generic function pointer type, which converts to any other
    // without a warning about incompatible signatures.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace quill
