// The text type of the portable core: 8-bit strings in the system's ANSI code
// page, lengths in bytes. Core code uses only a small, plain subset of it
// (size, indexing, +, substr, find, c_str) so the stub can swap it for a
// lighter type without touching the callers.
#pragma once
#include <string>

namespace quill {
using Text = std::string;
}
