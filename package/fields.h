// The names and folders a package stores, checked before any of them is
// used: each must lead to a place below its base once Windows has resolved
// it (services/winpath.h), whatever the base turns out to be.
//
//   defaultSubfolder  below the Program Files folder (a folder of its own)
//   startMenuFolder   below the Start menu's Programs folder, or that folder
//                     itself (empty: the shortcuts go straight into it)
//   appDataFolder     below the application-data folder, or empty
//   mainExeName       a file below the installation folder
//   shortcutTargets   files below the installation folder (the used slots)
//   fileName/subPath  every entry's file below the installation folder, in
//                     a folder at or below it; the name names a file, and in
//                     user scope not the uninstaller's (kUninstallerName)
//
// The kinds of input refused: "..", a folder part that is not a sub-folder
// ("Notes" where "\Notes" belongs, which would extend the base's own name),
// names that Windows reduces to nothing (".", "...", " "), drives, streams,
// wildcards, control characters and zero bytes; a device name (CON, NUL,
// COM1, "nul.txt", ...: IsReservedDeviceName) as any component of any field;
// and two entries that name the same file once Windows has resolved their
// paths (letter case, trailing dots and blanks ignored).
#pragma once
#include "package/package.h"
#include "package/reader.h"

namespace quill {

// True when every field passes; otherwise `check` names the first field
// that fails (fault Field) and what is wrong with it.
bool CheckPackageFields(const PackageInfo& info, PackageCheck& check);

}  // namespace quill
