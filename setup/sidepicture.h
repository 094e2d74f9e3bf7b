// The wizard's side picture: a compressed resource expanded into a bitmap.
#pragma once
#include <windows.h>

namespace quill::forms {

// Expands the "SIDEPICTURE" resource of `instance` into a 24-bit DIB
// section. Null when the resource is missing or does not expand to exactly
// the picture it describes. The caller owns the bitmap.
HBITMAP DecodeSidePicture(HINSTANCE instance);

}  // namespace quill::forms
