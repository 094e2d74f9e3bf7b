// The marker every installer stub carries in its read-only data. quillpack
// packs only behind a program that holds it, so that another Windows program
// given as the stub is refused instead of turning into a "setup.exe" that
// merely starts that program. The number is the marker's own version.
#pragma once
#include <string_view>

namespace quill {

inline constexpr std::string_view kStubMarker = "QuillsetStub/1";

}  // namespace quill
