#include <cerrno>
#include <cstring>

#include "services/syserror.h"

namespace quill {

uint32_t LastErrorCode() { return static_cast<uint32_t>(errno); }

void SetLastErrorFileExists() { errno = EEXIST; }

Text LastErrorText() { return ErrorText(LastErrorCode()); }

Text ErrorText(uint32_t code) {
    Text text = std::strerror(static_cast<int>(code));
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace quill
