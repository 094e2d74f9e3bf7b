// quillpack init: a commented project file for a folder of program files,
// ready for `quillpack build`. The main program is the folder's single .exe
// (or --main); a licence and a readme found at the top of the folder become
// the licence page and a Start menu shortcut.
#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "builder/outcome.h"

namespace quill::pack {

struct InitOptions {
    std::filesystem::path folder;                  // the program's files
    std::optional<std::filesystem::path> project;  // default: FOLDER.qsp beside FOLDER
    std::optional<std::string> main;               // UTF-8, relative to the folder
    std::optional<std::string> name;               // UTF-8 display name
};

// Writes the project file (never over an existing one) and says on `out`
// what it chose and how to build.
bool InitProject(const InitOptions& options, std::ostream& out, Failure& failure);

}  // namespace quill::pack
