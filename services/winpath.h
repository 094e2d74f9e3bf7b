// The canonical form of a Windows path: the one spelling every other
// spelling of the same place resolves to, so that two paths can be compared
// as texts. Every guard and every "is this inside that" check compares paths
// only in this form.
//
// What it does, as Windows itself does when it resolves a path:
//   - slashes become backslashes, repeated backslashes fold into one;
//   - the prefixes \\?\, \\.\ and \??\ are removed (\\?\UNC\ becomes \\);
//   - trailing dots and blanks are dropped from every component;
//   - "." is dropped and ".." removes the component before it (never the
//     drive or the \\server\share root);
//   - letters are folded to upper case (ASCII and the Western European
//     letters of code page 1252);
//   - on Windows, 8.3 short names are expanded where the path exists.
//
// Spellings it refuses (the function returns false) because they cannot be
// compared safely: relative paths, "\rooted" paths without a drive, "C:x"
// (relative to the drive's current folder), device and volume paths
// (\\.\pipe\..., \\?\Volume{...}), administrative shares (\\host\C$\...,
// another name of a local drive), a colon inside a component (an NTFS stream
// such as "Program Files::$INDEX_ALLOCATION" names the folder itself), the
// wildcard and reserved characters * ? " < > | and control characters, and a
// component other than the last that is made of dots and blanks only ("...",
// ". ."), which Windows versions resolve differently.
#pragma once
#include "services/text.h"

namespace quill {

// Fills `canonical` with the canonical form of an absolute path: "C:\" for a
// drive root, "C:\A\B" below it (no final backslash), "\\SERVER\SHARE\A".
// False (and `canonical` empty) for the spellings refused above.
bool CanonicalWindowsPath(const Text& path, Text& canonical);

// True when `path` lies strictly below `base`: both are canonical and `path`
// continues `base` with at least one more component. False when either
// cannot be made canonical.
bool IsStrictlyBelow(const Text& path, const Text& base);

// The same test for two texts already in canonical form.
bool CanonicalIsStrictlyBelow(const Text& path, const Text& base);

// True for a canonical drive root ("C:\") or network share root
// ("\\SERVER\SHARE").
bool IsCanonicalRoot(const Text& canonical);

// Expands 8.3 short names in an absolute path as far as the path exists
// (the rest is kept as it stands). Windows only; elsewhere the path comes
// back unchanged.
Text ExpandShortNames(const Text& path);

}  // namespace quill
