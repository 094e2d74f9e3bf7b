#include "services/syserror.h"

namespace quill {

Text CouldNot(const char* verb, const Text& what) {
    const Text reason = LastErrorText();
    return Text("Could not ") + verb + " " + what + ": " + reason + ".";
}

}  // namespace quill
