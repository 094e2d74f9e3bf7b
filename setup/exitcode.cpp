#include "setup/exitcode.h"

namespace quill {

const char* ExitCodeText(ExitCode code) {
    switch (code) {
        case ExitCode::Success: return "success";
        case ExitCode::Cancelled: return "cancelled by the user";
        case ExitCode::Failed: return "installation or removal failed";
        case ExitCode::PackageDamaged: return "the package is missing or damaged";
        case ExitCode::BadCommandLine: return "bad command line";
        case ExitCode::NothingToUninstall: return "nothing recorded to uninstall";
    }
    return "unknown";
}

}  // namespace quill
