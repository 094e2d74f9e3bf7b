// The text type of the portable core: 8-bit strings in the system's ANSI code
// page, lengths in bytes. Core code uses only a small, plain subset of it
// (size, indexing, +, substr, find, c_str), so the Windows builds, which make
// the installer stub, take the lighter LightText (services/lighttext.h):
// every copy, join and release is one call there instead of the standard
// string's inlined short-text branches. Elsewhere it is std::string.
#pragma once
#include <string>

#ifdef _WIN32
#include "services/lighttext.h"
#endif

namespace quill {
#ifdef _WIN32
using Text = LightText;
#else
using Text = std::string;
#endif
}
