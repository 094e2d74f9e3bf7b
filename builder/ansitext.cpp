#include "builder/ansitext.h"

#include <cstdint>
#include <cstdio>

namespace quill::pack {
namespace {

// Code points of the bytes 0x80..0x9F; 0 marks a byte without a character.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

int AnsiByteFor(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] != 0 && kHighControls[i] == cp) return 0x80 + i;
    return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::string* bad) {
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
            return false;
        }
        if (i + len > utf8.size()) {
            if (bad) *bad = "invalid UTF-8";
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            const uint8_t c = static_cast<uint8_t>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) {
                if (bad) *bad = "invalid UTF-8";
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (bad) *bad = "invalid UTF-8";
            return false;
        }
        const int byte = AnsiByteFor(cp);
        if (byte < 0) {
            if (bad) {
                char text[32];
                std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
                *bad = std::string("character ") + text + " has no Windows-1252 form";
            }
            return false;
        }
        ansi += static_cast<char>(byte);
        i += len;
    }
    return true;
}

std::string AnsiToDisplay(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        const uint8_t b = static_cast<uint8_t>(ch);
        char32_t cp = b;
        if (b >= 0x80 && b < 0xA0) cp = kHighControls[b - 0x80];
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
