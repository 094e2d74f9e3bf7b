// Text operations on Windows paths and names. Texts are 8-bit; positions are
// 1-based; the empty text is valid everywhere. Pure functions, no state.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "services/text.h"

namespace quill {

Text AddTrailingBackslash(const Text& path);     // empty stays empty
Text RemoveTrailingBackslash(const Text& path);  // removes one backslash only
// AddTrailingBackslash(folder) followed by `name`, in one text.
Text InFolder(const Text& folder, std::string_view name);
Text LeftChars(const Text& text, int count);     // count <= 0: empty
Text CharsFrom(const Text& text, int position);  // position < 1 counts as 1
// 1-based position of the first occurrence at or after `start`, 0 if none.
// An empty substring is never found.
int PosFrom(const Text& sub, const Text& text, int start);
// 1-based position of the last (possibly overlapping) occurrence, 0 if none.
int LastPos(const Text& sub, const Text& text);
// Drops the nine characters \ / : * ? " < > | and keeps all others.
Text CleanFileName(const Text& text);
// Removes leading spaces, trailing spaces, leading CRs, trailing CRs, in that order.
Text TrimSpacesAndReturns(const Text& text);
// COM1-COM4, LPT1-LPT9 and AUX, as the whole name or as the last path part.
bool IsDeviceName(const Text& name);
// True when one name (a path component, no separator in it) is one that
// Windows reserves for a device in every folder: CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9, COM and LPT with a superscript 1, 2 or 3 (as the one
// Windows-1252 byte B9, B2, B3 and as its two UTF-8 bytes C2 B9, C2 B2,
// C2 B3), CONIN$ and CONOUT$. In any letter case, with any extension, and
// with blanks or dots behind the name or before the extension: "nul.",
// "NUL ", "con.txt", "Com1 .log". Opening such a name opens the device.
bool IsReservedDeviceName(std::string_view name);
// True when any component of `path`, split at backslashes and slashes, is a
// reserved device name.
bool HasReservedDeviceComponent(std::string_view path);
// False for a path the file layers refuse before the system sees it: an
// empty one, or one with a NUL inside, which would reach the system cut short
// and name another file. Paths are passed whole otherwise: one too long for
// the system makes the call fail rather than reach a shorter name.
bool IsUsablePath(const Text& path);
// The folder that holds `path` (a final backslash ignored): C:\a\b gives
// C:\a, C:\a gives C:; empty when there is no backslash before the name.
Text ParentFolder(const Text& path);

// Equal but for the letter case of ASCII letters.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The file extension of a shell shortcut.
inline constexpr char kShortcutExtension[] = ".lnk";

// The parts joined into one text. Messages and log lines are built with it
// rather than with a chain of `+`, whose temporaries cost the stub code at
// every call site.
Text Concat(std::initializer_list<std::string_view> parts);
// The value in decimal digits, with a minus sign when negative.
Text DecimalText(int64_t value);

}  // namespace quill
