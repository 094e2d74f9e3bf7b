#include "services/syserror.h"

#include "services/pathtext.h"

namespace quill {

Text CouldNot(const char* verb, const Text& what) { return CouldNot(verb, what, LastErrorText()); }

Text CouldNot(const char* verb, const Text& what, const Text& reason) {
    return Concat({"Could not ", verb, " ", what, ": ", reason, "."});
}

}  // namespace quill
