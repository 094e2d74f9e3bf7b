// The Windows-1252 code page that stored texts use, and its UTF-8 form for
// native hosts, whose file names are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

// The character of a stored byte; 0 for the five bytes without one.
char32_t AnsiCodePoint(uint8_t byte);
// Appends the UTF-8 form of a code point (below U+10000).
void AppendUtf8(std::string& out, char32_t cp);
// A stored text in UTF-8. Bytes without a character keep their value as a
// code point (U+0081 for 0x81), so every text converts and stays distinct.
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace quill
