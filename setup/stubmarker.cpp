// The stub marker (package/stubmarker.h) in the stub's read-only data. No
// code reads it; the link keeps it with --undefined (setup/CMakeLists.txt).
#include "package/stubmarker.h"

extern "C" {
extern const char QuillsetStubMarker[];
__attribute__((used)) constexpr char QuillsetStubMarker[] = "QuillsetStub/1";
}

static_assert(quill::kStubMarker == QuillsetStubMarker);
