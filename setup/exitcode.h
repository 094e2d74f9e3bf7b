// The process exit codes, one table for installing and uninstalling, silent
// and interactive alike.
#pragma once

namespace quill {

enum class ExitCode : int {
    Success = 0,
    Cancelled = 1,           // the user cancelled
    Failed = 2,              // installation or removal failed
    PackageDamaged = 3,      // the package is missing or damaged
    BadCommandLine = 4,      // unknown switch, or the log cannot be created or is refused
    NothingToUninstall = 5,  // no installation is recorded under that name
};

inline constexpr ExitCode kAllExitCodes[] = {ExitCode::Success,        ExitCode::Cancelled,
                                             ExitCode::Failed,         ExitCode::PackageDamaged,
                                             ExitCode::BadCommandLine, ExitCode::NothingToUninstall};

// The code's meaning in a few words, for the usage text and the log.
const char* ExitCodeText(ExitCode code);

}  // namespace quill
