#include "package/passwordkey.h"

#include "codecs/keyschedule.h"
#include "services/syscrypto.h"

namespace quill {

namespace {

// The derived bytes, wiped when they go out of scope.
struct DerivedKey {
    uint8_t bytes[kDerivedKeyBytes] = {};
    ~DerivedKey() { WipeBytes(bytes, sizeof bytes); }
    const uint8_t* CipherKey() const { return bytes; }
    const uint8_t* Verifier() const { return bytes + kCipherKeyBytes; }
};

bool Derive(const KeyRecord& record, const uint8_t* password, size_t passwordSize, DerivedKey& key) {
    return record.method == KeyMethod::Pbkdf2Sha256 &&
           Pbkdf2HmacSha256(password, passwordSize, record.salt.data(), record.salt.size(), record.iterations,
                            key.bytes, sizeof key.bytes);
}

}  // namespace

PasswordCheck DerivePackageKey(const KeyRecord& record, const uint8_t* password, size_t passwordSize,
                               CipherContext& context) {
    DerivedKey key;
    if (!Derive(record, password, passwordSize, key)) return PasswordCheck::SystemFailed;
    uint8_t difference = 0;
    for (size_t i = 0; i < kKeyVerifierBytes; ++i) difference |= key.Verifier()[i] ^ record.verifier[i];
    if (difference != 0) return PasswordCheck::Wrong;
    ExpandCipherKey(key.CipherKey(), kCipherKeyBytes, context);
    return PasswordCheck::Right;
}

bool MakePackageKey(KeyRecord& record, const uint8_t* password, size_t passwordSize, CipherContext& context) {
    DerivedKey key;
    if (!Derive(record, password, passwordSize, key)) return false;
    for (size_t i = 0; i < kKeyVerifierBytes; ++i) record.verifier[i] = key.Verifier()[i];
    ExpandCipherKey(key.CipherKey(), kCipherKeyBytes, context);
    return true;
}

}  // namespace quill
