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

PasswordCheck DeriveTypedPassword(const KeyRecord& record, const uint16_t* text, size_t length,
                                  CipherContext& context) {
    // At most 3 bytes for every code unit (a surrogate pair, 2 units, gives 4).
    uint8_t* utf8 = new uint8_t[3 * length + 1];
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            utf8[n++] = static_cast<uint8_t>(c);
        } else if (c < 0x800) {
            utf8[n++] = static_cast<uint8_t>(0xC0 | (c >> 6));
            utf8[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8[n++] = static_cast<uint8_t>(0xE0 | (c >> 12));
            utf8[n++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            utf8[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else {
            utf8[n++] = static_cast<uint8_t>(0xF0 | (c >> 18));
            utf8[n++] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
            utf8[n++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            utf8[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
    }
    const PasswordCheck result = DerivePackageKey(record, utf8, n, context);
    WipeBytes(utf8, 3 * length + 1);
    delete[] utf8;
    return result;
}

bool MakePackageKey(KeyRecord& record, const uint8_t* password, size_t passwordSize, CipherContext& context) {
    DerivedKey key;
    if (!Derive(record, password, passwordSize, key)) return false;
    for (size_t i = 0; i < kKeyVerifierBytes; ++i) record.verifier[i] = key.Verifier()[i];
    ExpandCipherKey(key.CipherKey(), kCipherKeyBytes, context);
    return true;
}

}  // namespace quill
