/*
 * Converts between UTF-8 and single-byte Windows-1252 text. ConvertUtf8ToAnsi decodes one sequence
 * at a time, rejects malformed, overlong, surrogate and out-of-range code points, and maps each
 * character through AnsiByteFor. AnsiToDisplay goes the other way through AnsiCodePoint.
 */
#include "builder/ansitext.h"

#include <cstdint>
#include <cstdio>

#include "services/ansi.h"

namespace quill::pack {
namespace {

// Below 0x80 and from 0xA0 to 0xFF the code point is its own byte. Other characters are searched
// among bytes 0x80 to 0x9F, where a zero from AnsiCodePoint counts as no character. Returns -1
// when nothing matches.
int AnsiByteFor(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (AnsiCodePoint(static_cast<uint8_t>(0x80 + i)) == cp && cp != 0) return 0x80 + i;
    return -1;
}

}  // namespace

Utf8Fault ConvertUtf8ToAnsi(std::string_view utf8, std::string& ansi, std::string* bad) {
    // ansi is cleared first; on failure it keeps the bytes converted before the fault.
    ansi.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const uint8_t b = static_cast<uint8_t>(utf8[i]);
        char32_t cp = 0;
        size_t len = 0;
        if (b < 0x80) { cp = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; }
        else {
            if (bad) *bad = "invalid UTF-8";
            return Utf8Fault::Invalid;
        }
        if (i + len > utf8.size()) {
            if (bad) *bad = "invalid UTF-8";
            return Utf8Fault::Invalid;
        }
        for (size_t k = 1; k < len; ++k) {
            const uint8_t c = static_cast<uint8_t>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) {
                if (bad) *bad = "invalid UTF-8";
                return Utf8Fault::Invalid;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point for each sequence length, so overlong forms fail. C0 80 decodes to
        // 0, which is below 0x80, and is Invalid. C3 A9 decodes to 0xE9 and becomes byte 0xE9.
        const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (bad) *bad = "invalid UTF-8";
            return Utf8Fault::Invalid;
        }
        const int byte = AnsiByteFor(cp);
        if (byte < 0) {
            if (bad) {
                char text[32];
                std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
                *bad = std::string("character ") + text + " has no Windows-1252 form";
            }
            return Utf8Fault::NoAnsiForm;
        }
        ansi += static_cast<char>(byte);
        i += len;
    }
    return Utf8Fault::None;
}

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::string* bad) {
    return ConvertUtf8ToAnsi(utf8, ansi, bad) == Utf8Fault::None;
}

std::string AnsiToDisplay(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        const uint8_t b = static_cast<uint8_t>(ch);
        const char32_t cp = AnsiCodePoint(b);
        // Bytes below 0x20, 0x7F and bytes with no character become \xNN escapes, so the output
        // holds no raw control bytes.
        if (b < 0x20 || b == 0x7F || cp == 0) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", b);
            out += esc;
        } else {
            AppendUtf8(out, cp);
        }
    }
    return out;
}

bool HasControlChar(std::string_view text) {
    for (char ch : text) {
        const uint8_t b = static_cast<uint8_t>(ch);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

}  // namespace quill::pack
