// The cipher context of a password-protected package, from its password and
// its key record: PBKDF2-HMAC-SHA256 (the system's own), a check of the
// verifier, then the key schedule. Every intermediate secret is wiped
// before these functions return; the caller wipes the password.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/cipher.h"
#include "package/keyrecord.h"

namespace quill {

enum class PasswordCheck {
    Right,
    Wrong,         // the verifier does not match: nothing may be written
    SystemFailed,  // the system could not derive the key
};

// Derives the context for `password` (its UTF-8 bytes). `context` is set
// only when the password is right.
PasswordCheck DerivePackageKey(const KeyRecord& record, const uint8_t* password, size_t passwordSize,
                               CipherContext& context);

// The password as typed into a window (UTF-16 code units): its UTF-8 bytes
// are derived from, as the builder takes them from a UTF-8 file. A lone
// surrogate stands for U+FFFD. The UTF-8 copy is wiped before returning.
PasswordCheck DeriveTypedPassword(const KeyRecord& record, const uint16_t* text, size_t length,
                                  CipherContext& context);

// For the builder: fills the verifier of `record` (whose salt, method and
// iterations are set) and the context for `password`.
bool MakePackageKey(KeyRecord& record, const uint8_t* password, size_t passwordSize, CipherContext& context);

}  // namespace quill
