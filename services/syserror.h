// The system's own words for why the last call failed, as one lower-case
// clause without a final full stop ("access is denied"), for messages such as
// "Could not create C:\x.dll: access is denied.". Call it right after the
// failing call, on the same thread.
#pragma once
#include <cstdint>

#include "services/text.h"

namespace quill {

Text LastErrorText();

// The code behind LastErrorText (GetLastError on Windows, errno elsewhere),
// kept to compose the sentence later, and the words for such a code.
uint32_t LastErrorCode();
Text ErrorText(uint32_t code);
// Makes the last error "the file exists" (ERROR_FILE_EXISTS, EEXIST), for a
// step that fails without a system call of its own failing: every name it
// could take is taken.
void SetLastErrorFileExists();

// "Could not <verb> <what>: <reason>." with the reason from LastErrorText(),
// or the one given.
Text CouldNot(const char* verb, const Text& what);
Text CouldNot(const char* verb, const Text& what, const Text& reason);

}  // namespace quill
