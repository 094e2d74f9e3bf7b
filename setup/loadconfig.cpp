// The program's load-configuration directory. Its one setting of ours is
// DependentLoadFlags: the DLLs in the import table are looked for in the
// system folder only, before any of the program's own code runs (Windows 10
// version 1607 and later read it; older systems ignore it). The linker keeps
// the record (setup/CMakeLists.txt) and tools/setloadconfig.py points the
// image's data directory at it after the link.
#include <windows.h>

namespace {

constexpr WORD kSearchSystem32 = 0x0800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// Every field keeps the system's default (zero) but the size and the field
// after CSDVersion, which older headers call Reserved1: DependentLoadFlags.
constexpr IMAGE_LOAD_CONFIG_DIRECTORY LoadConfig() {
    IMAGE_LOAD_CONFIG_DIRECTORY config{};
    config.Size = sizeof config;
    config.Reserved1 = kSearchSystem32;
    return config;
}

}  // namespace

extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = LoadConfig();
