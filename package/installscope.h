// The install scope, recorded in the configuration block as an extension
// record (package/extrecords.h). A package without the record installs for
// the whole machine, as every package did before scopes existed.
//
//   record kInstallScope, version 1, body 1 byte: 0 machine, 1 user
//
// Machine: Program Files, HKEY_LOCAL_MACHINE, the all-users Start menu, the
// uninstaller in the Windows folder; needs administrator rights.
// User: the user's local programs folder, HKEY_CURRENT_USER, the user's own
// Start menu, the uninstaller in the program folder; no administrator rights.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

enum class InstallScope : uint8_t { Machine = 0, User = 1 };

// The uninstaller's file name; in user scope it sits in the program folder,
// beside the program's own files, so no package file may take that name there.
inline constexpr char kUninstallerName[] = "quillui.exe";

struct InstallScopeLayout {
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t scope = 0;  // u8: 0 machine, 1 user
    static constexpr size_t kSize = 1;
};

enum class ScopeStatus : uint8_t {
    Ok,
    Damaged,  // the configuration block's extension records are malformed
    Unknown,  // a scope record of another version, or a scope this installer does not know
};

// The scope the configuration block's extension area records; Machine when it
// records none. On any status but Ok, `scope` is Machine and must not be
// acted on.
ScopeStatus ReadInstallScope(const uint8_t* area, size_t size, InstallScope& scope);
// Adds the scope record to the extension area; Machine adds nothing, so a
// machine-wide package keeps its reserved bytes zero. False when the area is
// malformed, full or holds a scope record already.
bool WriteInstallScope(InstallScope scope, uint8_t* area, size_t size);

const char* InstallScopeName(InstallScope scope);  // "machine" or "user"

}  // namespace quill
