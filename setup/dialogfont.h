// The dialogs' font for a DPI: 11 pixels high at 96 DPI, scaled with the
// DPI. "MS Sans Serif" at 96 DPI where that face exists (it is a bitmap face
// that does not scale); otherwise, and at every other DPI, the system's own
// dialog font, the face of its message boxes. Header-only, so that the test
// driver measures texts in exactly the font the wizard uses.
#pragma once
#include <windows.h>

#include "setup/wizardlogic.h"

namespace quill::forms {

inline int CALLBACK NoteFontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

inline bool FontFaceExists(const char* face) {
    LOGFONTA want = {};
    want.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(want.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExA(dc, &want, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

inline HFONT CreateDialogFont(int dpi, bool bold) {
    const char* face = "MS Sans Serif";
    NONCLIENTMETRICSA metrics = {};
    if (dpi != kDesignDpi || !FontFaceExists(face)) {
        metrics.cbSize = sizeof metrics;
        const bool known = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != FALSE;
        metrics.lfMessageFont.lfFaceName[LF_FACESIZE - 1] = '\0';
        face = known && metrics.lfMessageFont.lfFaceName[0] != '\0' ? metrics.lfMessageFont.lfFaceName : "Tahoma";
    }
    return CreateFontA(-ScaleForDpi(11, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace quill::forms
