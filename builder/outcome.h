// Exit codes of quillpack and the one-line failure every command reports.
#pragma once
#include <string>

namespace quill::pack {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,         // bad command line
    kExitInput = 2,         // project file or input problem
    kExitIo = 3,            // reading an input or writing the output failed
    kExitNotPackage = 4,    // no configuration block with the install marker
    kExitStructure = 5,     // damaged package structure
    kExitData = 6,          // damaged file data
    kExitNeedsContext = 7,  // enciphered package and neither its password nor a context given
    kExitWrongPassword = 8, // the password does not match the package's key record
};

// The first failure of a command: its exit code and one line of text
// (without the "quillpack: " prefix the command line puts in front).
struct Failure {
    int code = kExitOk;
    std::string message;

    bool Set(int c, std::string text) {
        code = c;
        message = std::move(text);
        return false;
    }
};

}  // namespace quill::pack
