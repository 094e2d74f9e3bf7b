#include <windows.h>

#include "services/pathtext.h"
#include "services/syserror.h"

namespace quill {

uint32_t LastErrorCode() { return GetLastError(); }

void SetLastErrorFileExists() { SetLastError(ERROR_FILE_EXISTS); }

Text LastErrorText() { return ErrorText(GetLastError()); }

Text ErrorText(uint32_t code) {
    char buffer[512];
    // One line: the message's own line breaks become blanks.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             nullptr, code, 0, buffer, sizeof buffer, nullptr);
    while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '.' || buffer[n - 1] == '\r' || buffer[n - 1] == '\n'))
        --n;
    if (n == 0) return "system error " + DecimalText(code);
    // "Access is denied" reads as a clause after a colon; "DNS ..." keeps its capitals.
    if (n > 1 && buffer[0] >= 'A' && buffer[0] <= 'Z' && !(buffer[1] >= 'A' && buffer[1] <= 'Z'))
        buffer[0] = static_cast<char>(buffer[0] - 'A' + 'a');
    return Text(buffer, n);
}

}  // namespace quill
