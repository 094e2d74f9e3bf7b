#include <cerrno>
#include <cstring>

#include "services/syserror.h"

namespace quill {

Text LastErrorText() {
    Text text = std::strerror(errno);
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace quill
