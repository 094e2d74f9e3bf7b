// Conversions between the UTF-8 text of project files and terminals and the
// 8-bit Windows-1252 text stored in packages.
#pragma once
#include <string>
#include <string_view>

namespace quill::pack {

// Converts UTF-8 to Windows-1252. False when the text is not valid UTF-8 or
// holds a character that Windows-1252 cannot store; `bad` then receives a
// short description of the first offending character.
bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::string* bad = nullptr);

// What stopped a conversion: bytes that are not UTF-8, or a character
// Windows-1252 lacks.
enum class Utf8Fault { None, Invalid, NoAnsiForm };
// Utf8ToAnsi, telling which fault stopped it.
Utf8Fault ConvertUtf8ToAnsi(std::string_view utf8, std::string& ansi, std::string* bad = nullptr);

// Converts stored Windows-1252 text to UTF-8 for display. Control characters
// and bytes without a character come out as \xNN escapes.
std::string AnsiToDisplay(std::string_view ansi);

// True when `text` holds a byte below 0x20 or 0x7F.
bool HasControlChar(std::string_view text);

}  // namespace quill::pack
