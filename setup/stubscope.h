// The scope this installer program is built for. The machine-scope stub asks
// for administrator rights in its manifest; the user-scope stub runs as the
// user (quillstub-user.exe). The two differ only in their manifest and in
// this one constant, which tells the uninstaller where its program was
// registered and lets the installer refuse a package of the other scope.
#pragma once
#include "package/installscope.h"

namespace quill {

InstallScope StubScope();

}  // namespace quill
