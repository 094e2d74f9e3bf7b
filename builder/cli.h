// The quillpack command line: parses the arguments, runs one command and
// turns its outcome into an exit code and at most one line on stderr.
#pragma once
#include <ostream>

namespace quill::pack {

int RunQuillpack(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace quill::pack
