// The text type of the portable core: 8-bit strings in the system's ANSI code
// page, lengths in bytes. Core code uses only a small, plain subset of it
// (size, indexing, +, substr, find, c_str), so the stub's own build of the
// core (QUILL_LIGHT_TEXT, the <library>-stub targets) takes the lighter
// LightText (services/lighttext.h): every copy, join and release is one call
// there instead of the standard string's inlined short-text branches. The
// builder, the tests and everything else use std::string.
#pragma once
#include <string>

#ifdef QUILL_LIGHT_TEXT
#include "services/lighttext.h"
#endif

namespace quill {
#ifdef QUILL_LIGHT_TEXT
using Text = LightText;
#else
using Text = std::string;
#endif
}
