// The stub's own resolver for the DLLs its link loads on first use
// (setup/CMakeLists.txt lists them; for now shell32, whose own imports some
// systems would otherwise look for beside the program before WinMain has
// limited the search). The linker's delay-load thunks call it the first time
// each function is called; it loads the DLL from the system folder
// (services/systemlibrary.h), looks the function up and puts it in the
// import slot, so later calls go there directly. Two threads that meet here
// at once write the same values.
#include <windows.h>

#include <delayimp.h>

#include "services/systemlibrary.h"
#include "setup/exitcode.h"

extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot) {
    // The addresses are relative to the program's own image.
    const auto* base = reinterpret_cast<const char*>(GetModuleHandleA(nullptr));
    auto* module = reinterpret_cast<HMODULE*>(const_cast<char*>(base) + descriptor->rvaHmod);
    if (*module == nullptr) *module = quill::LoadSystemLibrary(base + descriptor->rvaDLLName);
    // The slot's place in the import address table is the function's place
    // in the name table.
    const auto* slots = reinterpret_cast<const FARPROC*>(base + descriptor->rvaIAT);
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->rvaINT) + (slot - slots);
    const char* name = IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)
                           ? MAKEINTRESOURCEA(IMAGE_ORDINAL(names->u1.Ordinal))
                           : reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
    const FARPROC function = *module != nullptr ? GetProcAddress(*module, name) : nullptr;
    // A system DLL or function that is not there: nothing can go on.
    if (function == nullptr) ExitProcess(static_cast<UINT>(quill::ExitCode::Failed));
    *slot = function;
    return function;
}
